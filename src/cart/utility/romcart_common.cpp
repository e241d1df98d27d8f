// The shared steps of the fixed-ROM utility cartridges.
#include "cart/utility/romcart_common.h"

#include <cstring>
#include <vector>

#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "monitor/monitor.h"

namespace {

// The cartridge whose sources are registered (one main-slot cartridge at a
// time), for the shared handlers.
RomCart *attached = nullptr;

// Zero entries are padding and are skipped, so a packet of size 0 is never accepted.
bool fits(const std::array<uint16_t, 3> &sizes, uint16_t size)
{
    for (uint16_t s : sizes) {
        if (s != 0 && s == size) {
            return true;
        }
    }
    return false;
}

// The handler signature carries no page number, so the page is a template argument and each page
// gets its own instance.
template <unsigned int N>
void page_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
    attached->set(attached->pages[N].store);
}

template <unsigned int N>
uint8_t page_read(uint16_t addr)
{
    const RomCartPage &p = attached->pages[N];
    // The switch comes first, but the byte is taken straight from the ROML buffer, so a read that
    // maps the ROM out still returns ROM data.
    attached->set(p.read);
    return p.answers ? romcart_page_byte(N, addr) : 0;
}

template <unsigned int N>
uint8_t page_peek(uint16_t addr)
{
    // Unless the record asks for it, a peek changes no state. A page's own_read is not consulted
    // here, so such a page peeks as 0 unless it also answers.
    const RomCartPage &p = attached->pages[N];
    if (p.peek_switches) {
        return page_read<N>(addr);
    }
    return p.answers ? romcart_page_byte(N, addr) : 0;
}

int page_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    const RomCartDump &d = attached->dump;
    if (d.head != nullptr) {
        monitor_out("%s", d.head);
    }
    if (d.size) {
        monitor_out("ROM Size: %dKiB\n", attached->size_kib);
    }
    const char *state = attached->enabled ? (d.capital ? "Enabled" : "enabled")
                                          : (d.capital ? "Disabled" : "disabled");
    monitor_out("%s: %s\n", d.label, state);
    return 0;
}

// Indexed by page, 0 for $DE00 and 1 for $DF00, so that add() can pick the right instance inside
// its loop.
constexpr void (*kStores[2])(uint16_t, uint8_t) = {page_store<0>, page_store<1>};
constexpr uint8_t (*kReads[2])(uint16_t) = {page_read<0>, page_read<1>};
constexpr uint8_t (*kPeeks[2])(uint16_t) = {page_peek<0>, page_peek<1>};

}  // namespace

void RomCart::set(const RomCartSwitch &sw)
{
    // A negative flag leaves both the enabled state and the port mode as they are. That lets the
    // shared handlers pass a default switch here without testing it first.
    if (sw.enabled >= 0) {
        enabled = sw.enabled;
        cart_set_main_config(sw.mode, sw.mode, sw.flags);
    }
}

int RomCart::add(void)
{
    // The shared handlers reach their record through this pointer, so it has to be set before any
    // source is registered.
    attached = this;
    // Rebuilt on every call with both I/O pointers null; the loop fills in only the pages that
    // have a handler.
    entry = {name, game, 1, nullptr, nullptr, id};
    io_source_t **slots[2] = {&entry.io1, &entry.io2};
    for (unsigned int n = 0; n < 2; n++) {
        const RomCartPage &p = pages[n];
        // A handler of the module's own wins over the shared one. A page that neither switches nor
        // answers ends up with null, and with both null it gets no source at all.
        auto store = p.own_store != nullptr ? p.own_store : p.store.enabled >= 0 ? kStores[n] : nullptr;
        auto read = p.own_read != nullptr ? p.own_read
                    : p.read.enabled >= 0 || p.answers ? kReads[n] : nullptr;
        if (store == nullptr && read == nullptr) {
            continue;
        }
        uint16_t first = (uint16_t)(0xde00 + n * 0x100);
        io[n] = {name, IO_DETACH_CART, nullptr, first, (uint16_t)(first | 0xff), 0xff, p.answers ? 1 : 0,
                 store, read, read != nullptr ? kPeeks[n] : nullptr,
                 dump.label != nullptr ? page_dump : nullptr, id, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
        *slots[n] = &io[n];
    }
    if (export_add(&entry) < 0) {
        return -1;
    }
    // A page without a source leaves a null item, which detach() checks before unregistering.
    items[0] = entry.io1 != nullptr ? io_source_register(entry.io1) : nullptr;
    items[1] = entry.io2 != nullptr ? io_source_register(entry.io2) : nullptr;
    return 0;
}

int RomCart::bin_attach(const char *filename, uint8_t *rawcart)
{
    // The first size that loads wins, and it is kept for attach_setup(). With sizes $2000 and
    // $1000, a 4 KiB image is tried as 8 KiB first.
    for (uint32_t s : raw_sizes) {
        if (s != 0 && cart_load_raw(filename, rawcart, s) == 0) {
            size = s;
            return add();
        }
    }
    return -1;
}

int RomCart::crt_attach(FILE *fd, uint8_t *rawcart)
{
    uint32_t got = 0;
    for (unsigned int n = 0; n < crt.packets; n++) {
        crt_chip_header_t chip;
        // The size must always match the list, while bank -1 and start 0 in the rule switch those
        // two tests off.
        if (crt_read_chip_header(&chip, fd) < 0 || !fits(crt.sizes, chip.size)
            || (crt.bank >= 0 && chip.bank != crt.bank) || (crt.start != 0 && chip.start != crt.start)) {
            return -1;
        }
        uint32_t offset = 0;
        if (crt.at_start) {
            if (chip.start != 0x8000 && chip.start != 0xa000) {
                return -1;
            }
            // A packet for $8000 goes to offset 0, one for $A000 to offset $2000.
            offset = chip.start - 0x8000u;
        }
        if (crt_read_chip(rawcart, offset, &chip, fd) < 0) {
            return -1;
        }
        got += chip.size;
    }
    size = got;
    return add();
}

void RomCart::attach_setup(const uint8_t *rawcart)
{
    size_kib = (int)(size / 1024);
    if (split_16k) {
        cart_split_16k(rawcart, 1);
    } else {
        // A $1000 image is copied to 0 and $1000, so its last two pages also land at $1E00 and
        // $1F00, where the I/O windows read. Size 0 falls back to a full bank, since a zero step
        // would never end the loop.
        uint32_t unit = size != 0 && size < 0x2000 ? size : 0x2000;
        for (uint32_t at = 0; at < 0x2000; at += unit) {
            memcpy(cart_roml_banks + at, rawcart, unit);
        }
    }
    config_init();
}

void RomCart::config_init(void)
{
    if (on_init != nullptr) {
        on_init();
    }
    set(initial);
}

void RomCart::detach(void)
{
    export_remove(&entry);
    // Iterates by reference so that the null is stored back into items, and a repeated detach does
    // not unregister a source twice.
    for (io_source_list_t *&item : items) {
        if (item != nullptr) {
            io_source_unregister(item);
        }
        item = nullptr;
    }
}

int RomCart::snapshot_write(snapshot_t *s) const
{
    snapshot_module_t *m = snapshot_module_create(s, module.name, module.major, module.minor);
    if (m == nullptr) {
        return -1;
    }
    bool bad = false;
    for (unsigned int i = 0; i < module.bytes; i++) {
        // Byte 0 is the enabled flag, byte 1 the size in KiB. The short-circuit on bad stops
        // further writes after the first failure.
        bad = bad || snapshot_module_write_byte(m, (uint8_t)(i == 0 ? enabled : size_kib)) < 0;
    }
    bad = bad || snapshot_module_write_byte_array(m, cart_roml_banks, module.roml) < 0;
    bad = bad || (module.romh != 0 && snapshot_module_write_byte_array(m, cart_romh_banks, module.romh) < 0);
    if (bad) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int RomCart::snapshot_read(snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = cart_snapshot_open(s, module.name, module.major, module.minor, false, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    bool older = major != module.major || minor != module.minor;
    // For an older module without register bytes nothing is read for them, and the zeros set below
    // stand, so the cartridge comes back disabled.
    unsigned int count = older && module.older_without_bytes ? 0 : module.bytes;
    uint8_t bytes[2] = {0, 0};
    // The images go into temporary buffers first, so a module that fails to read or has a bad size
    // byte leaves the bank buffers and registers untouched.
    std::vector<std::vector<uint8_t>> buffers{std::vector<uint8_t>(module.roml)};
    if (module.romh != 0) {
        buffers.emplace_back(module.romh);
    }
    int bad = cart_read_module_fields(m, bytes, count, buffers);
    snapshot_module_close(m);
    if (bad < 0 || (module.bytes > 1 && bytes[1] != 2 && bytes[1] != 4 && bytes[1] != 8)) {
        return -1;
    }
    enabled = bytes[0] != 0;
    if (module.bytes > 1) {
        size_kib = bytes[1];
    }
    memcpy(cart_roml_banks, buffers[0].data(), module.roml);
    if (module.romh != 0) {
        memcpy(cart_romh_banks, buffers[1].data(), module.romh);
    }
    // Registers the I/O sources last, after flag and ROM are in place, and its result becomes the
    // result of the restore.
    return add();
}
