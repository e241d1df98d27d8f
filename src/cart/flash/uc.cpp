// Universal Cartridges 1, 1.5 and 2. ROM bank b is at b * 8 KiB of the
// core's ROML and ROMH bank buffers; RAM bank b is 16 KiB at b * 16 KiB, its
// lower half for ROML, its upper half for ROMH. UC1 takes its bank from the
// control register and has two RAM banks, kept from one attach to the next. With RAM writes on the CPU sees
// Ultimax, so that every write reaches the cartridge, while the VIC-II sees
// the register's mode.
#include "cart/flash/uc.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "c64/bus/c64io.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "framework/core/log.h"
#include "framework/machine/ram.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/util.h"
#include "monitor/monitor.h"
#include "video/vicii/vicii.h"

namespace {

// Emulates three related cartridges with one set of handlers, told apart by flavour. Register
// writes end in apply_control or in the bank number, and the flags derived there decide on each
// memory access whether ROM, cartridge RAM, the computer's memory or the open bus answers. Entry
// points must set flavour before they call the shared loaders, since cur_ram, rom_bank and
// ram_bank depend on it. Successful loads and snapshot restores finish in common_attach, which
// provides the RAM, applies the control byte and registers the matching port; uc2_detach takes
// that port away again.
constexpr uint32_t kRamSize = 0x80000;
constexpr uint32_t kHalf = 0x40000;  // 32 banks of 8 KiB
constexpr unsigned int kBankLimit = 32;
constexpr const char *kSnapName = "CARTUC2";

// The register's port modes by bits 7-6: 16K, 8K, Ultimax, off.
constexpr uint8_t kModes[4] = {CMODE_16KGAME, CMODE_8KGAME, CMODE_ULTIMAX, CMODE_RAM};

uint8_t control = 0;
uint8_t bank = 0;
// The number of 16 KiB banks minus one, so that it works as an AND mask: a raw image of 0x40000
// bytes has 16 banks and gives 15.
uint8_t size_mask = 31;
std::vector<uint8_t> ram;
// These flags follow from control and are recomputed by apply_control, so the snapshots store the
// control byte and leave them out.
bool roml_mapped = false, romh_mapped = false, ram_selected = false, writes = false,
     ultimax_emulation = false;
enum Flavour { kUc1, kUc15, kUc2 };
Flavour flavour = kUc2;
std::vector<uint8_t> uc1_ram;  // kept after a detach, as the hardware's

constexpr uint32_t kUc1RamSize = 0x8000;
constexpr uint32_t kUc1Half = 0x10000;
constexpr unsigned int kUc1BankLimit = 8;

// Returns a reference, so alloc_ram can fill whichever vector belongs to the current flavour.
std::vector<uint8_t> &cur_ram(void)
{
    return flavour == kUc1 ? uc1_ram : ram;
}

uint32_t rom_bank(void)
{
    // For UC1 the image size folds the number: control 0x05 with a mask of 3 gives bank 1.
    return flavour == kUc1 ? (uint32_t)(control & 7 & size_mask) : bank;
}

uint32_t ram_bank(void)
{
    // The 32 KiB of UC1 are two banks of 16 KiB, so bit 0 is enough. For the others the highest
    // bank, 31, ends exactly at 31 * 0x4000 + 0x4000 = 0x80000, the size of the RAM.
    return flavour == kUc1 ? rom_bank() & 1 : bank;
}

void uc2_io1_store(uint16_t addr, uint8_t value);
uint8_t uc2_io1_peek(uint16_t addr);
uint8_t uc1_io1_peek(uint16_t addr)
{
    (void)addr;
    return control;
}

uint8_t uc15_io1_peek(uint16_t addr);
int uc2_dump(void *context, uint16_t addr);
uint8_t uc1_io1_peek(uint16_t addr);
int uc1_dump(void *context, uint16_t addr);

// The three devices share the store handler, which checks flavour at the time of the write; they
// differ in name, peek handler, id and, for UC1, the dump.
io_source_t uc2_device = {"Universal Cartridge 2", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff,
                          0, uc2_io1_store, nullptr, uc2_io1_peek, uc2_dump, 82, IO_PRIO_NORMAL,
                          0, IO_MIRROR_NONE};
io_source_t uc15_device = {"Universal Cartridge 1.5", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff,
                           0, uc2_io1_store, nullptr, uc15_io1_peek, uc2_dump, 81, IO_PRIO_NORMAL,
                           0, IO_MIRROR_NONE};
io_source_t uc1_device = {"Universal Cartridge 1", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff,
                          0, uc2_io1_store, nullptr, uc1_io1_peek, uc1_dump, 80, IO_PRIO_NORMAL,
                          0, IO_MIRROR_NONE};
export_t uc1_entry = {"Universal Cartridge 1", 0, 1, &uc1_device, nullptr, 80};
CartPort uc1_port = {&uc1_entry, &uc1_device};
export_t uc2_entry = {"Universal Cartridge 2", 0, 1, &uc2_device, nullptr, 82};
export_t uc15_entry = {"Universal Cartridge 1.5", 0, 1, &uc15_device, nullptr, 81};
CartPort uc2_port = {&uc2_entry, &uc2_device};
CartPort uc15_port = {&uc15_entry, &uc15_device};
CartPort *port = nullptr;  // the flavour registered

uint8_t mode_of(uint8_t value)
{
    // Shifting an 8-bit value by six leaves 0 to 3, so the index cannot leave the table: 0x80
    // gives entry 2, Ultimax.
    return kModes[value >> 6];
}

void set_banks(void)
{
    cart_roml_bank = cart_romh_bank = (int)(rom_bank() & size_mask);
}

void apply_control(uint8_t value, unsigned int flags)
{
    control = value;
    uint8_t mode = mode_of(value);
    roml_mapped = mode != CMODE_RAM;
    romh_mapped = mode == CMODE_16KGAME || mode == CMODE_ULTIMAX;
    // Bit 4 asks for RAM writes, but values from 0xc0 up mean the cartridge is off: 0x10 enables
    // them, 0xd0 does not. The emptiness test protects the memory handlers, which index the RAM
    // without checking it themselves.
    writes = value < 0xc0 && (value & 0x10) && !cur_ram().empty();
    ram_selected = (value & 0x20) && !cur_ram().empty();
    unsigned int f = writes ? (flags | CMODE_EXPORT_RAM) : ram_selected ? CMODE_EXPORT_RAM : 0;
    // The first mode is what the VIC-II sees, the second what the CPU sees. Control 0x30 therefore
    // keeps 16K for the VIC-II and gives the CPU Ultimax.
    cart_set_main_config(mode, writes ? CMODE_ULTIMAX : mode, f);
    // Must come after control has been assigned, because the UC1 bank is taken from it.
    set_banks();
    if (mode == CMODE_RAM) {
        cart_set_main_lines(0, 0);
        ultimax_emulation = false;
    } else {
        ultimax_emulation = writes;
    }
    cart_export_ram_enabled = (writes || ram_selected) ? 1 : 0;
}

void uc2_io1_store(uint16_t addr, uint8_t value)
{
    // Bit 3 locks the register against further writes. powerup and the config functions call
    // apply_control directly, which passes by this test and so releases the lock.
    if (control & 0x08) {
        return;
    }
    if (flavour == kUc1) {
        apply_control(value, CMODE_WRITE);
        return;
    }
    // Two address bits are decoded, so the registers repeat through the page: $DE07 acts as $DE03.
    // Offsets 0 and 1 ignore the write.
    switch (addr & 3) {
        case 3:
            apply_control(value, CMODE_WRITE);
            break;
        case 2:
            bank = value & 0x1f;
            // The mode flags do not depend on the bank, so updating the core's bank numbers is
            // enough and apply_control need not run.
            set_banks();
            break;
        default:
            break;
    }
}

uint8_t uc2_io1_peek(uint16_t addr)
{
    if (control & 0x08) {
        return 0xff;
    }
    switch (addr & 3) {
        case 3:
            return control;
        case 2:
            return bank;
        default:
            return 0xff;
    }
}

uint8_t uc15_io1_peek(uint16_t addr)
{
    (void)addr;
    return 0xff;
}

void dump(const char *name, uint8_t reg, int shown_bank)
{
    static const char *const modes[4] = {"16KB", "8KB", "Ultimax", "DISABLED"};
    monitor_out("%s reg: %02x (bank: %d (%d banks), %s, %s, %s, %s, %s, %s)\n", name, reg, shown_bank,
                size_mask + 1, (control & 0x80) ? "EXROM" : "/EXROM", (control & 0x40) ? "GAME" : "/GAME",
                modes[control >> 6], (control & 0x20) ? "RAM" : "ROM",
                (control & 0x10) ? "write enabled" : "write disabled",
                (control & 0x08) ? "IO disabled" : "IO enabled");
}

int uc2_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    dump("UC2", bank, bank & size_mask);
    return 0;
}

int uc1_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    dump("UC1", control, (int)rom_bank());
    return 0;
}

void alloc_ram(void)
{
    std::vector<uint8_t> &r = cur_ram();
    // Existing contents are left alone. This keeps the UC1 RAM across attaches and stops
    // common_attach from wiping RAM that a snapshot restore has just moved in.
    if (r.empty()) {
        uint32_t size = flavour == kUc1 ? kUc1RamSize : kRamSize;
        r.assign(size, 0);
        const ram_init_param_t pattern = {0xff, 2, 1, 256, 0xff, 0, 0, 0};
        ram_init_with_pattern(r.data(), size, &pattern);
    }
}

uint8_t open_bus(void)
{
    return vicii_read_phi1();
}

/* ------------------------------------------------------------------------ */
/* Memory */

uint32_t ram_at(uint16_t addr, bool upper)
{
    // Bank 3 at $A010 with upper set gives 0xC000 + 0x2000 + 0x10 = 0xE010.
    return ram_bank() * 0x4000 + (upper ? 0x2000 : 0) + (addr & 0x1fff);
}

uint8_t high_byte(uint16_t addr)
{
    // The mask keeps 13 address bits, so the same byte serves $A000 in 16K mode and $E000 in
    // Ultimax mode.
    return ram_selected ? cur_ram()[ram_at(addr, true)] : cart_romh_banks[rom_bank() * 0x2000 + (addr & 0x1fff)];
}

uint8_t roml_read(uint16_t addr)
{
    return ram_selected ? cur_ram()[ram_at(addr, false)] : cart_roml_banks[rom_bank() * 0x2000 + (addr & 0x1fff)];
}

uint8_t romh_read(uint16_t addr)
{
    return romh_mapped ? high_byte(addr) : mem_read_without_cart(addr);
}

void roml_store(uint16_t addr, uint8_t value)
{
    // The store does not depend on ram_selected: with control 0x10 writes land in RAM while reads
    // of the same address still return ROM.
    if (writes) {
        cur_ram()[ram_at(addr, false)] = value;
    }
}

void romh_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
}

int peek_mem(uint16_t addr, uint8_t *value)
{
    // Goes by the register's mode and not by the CPU's: with writes on in 16K mode the CPU runs in
    // Ultimax, yet $A000-$BFFF still has to show the cartridge. Returning 0 leaves the address
    // unclaimed.
    uint8_t mode = mode_of(control);
    if (addr >= 0x8000 && addr <= 0x9fff && roml_mapped) {
        *value = roml_read(addr);
        return 1;
    }
    if (romh_mapped && ((addr >= 0xa000 && addr <= 0xbfff && mode == CMODE_16KGAME)
                        || (addr >= 0xe000 && mode == CMODE_ULTIMAX))) {
        *value = high_byte(addr);
        return 1;
    }
    return 0;
}

int ultimax_fetch(uint16_t addr, uint8_t *value)
{
    *value = romh_mapped ? high_byte(addr) : open_bus();
    return 1;
}

void mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit)
{
    (void)addr;
    *base = nullptr;
    *start = 0;
    *limit = 0;
}

void powerup(void)
{
    // apply_control calls set_banks again once control is 0, which UC1 needs since its bank lives
    // there. The RAM is not touched, so its contents survive; the same function also serves as the
    // reset hook.
    bank = 0;
    set_banks();
    apply_control(0, 0);
}

uint8_t low_read(uint16_t addr)
{
    // When Ultimax is there just to catch writes, the program must still see the computer's memory
    // here; in an Ultimax mode without writes the area is open bus.
    return ultimax_emulation ? mem_read_without_cart(addr) : open_bus();
}

void low_store(uint16_t addr, uint8_t value)
{
    if (!writes) {
        return;
    }
    // The computer's memory gets the byte first, then $4000-$7FFF is also copied into cartridge
    // RAM: $6123 goes to offset 0x2123 of the current RAM bank.
    mem_store_without_cart(addr, value);
    if (addr >= 0x4000 && addr <= 0x5fff) {
        cur_ram()[ram_at(addr, false)] = value;
    } else if (addr >= 0x6000 && addr <= 0x7fff) {
        cur_ram()[ram_at(addr, true)] = value;
    }
}

uint8_t a000_read(uint16_t addr)
{
    // The CPU reaches this handler in Ultimax, so the register's own mode has to decide what would
    // be visible: the computer's memory in 8K, the upper half of the bank in 16K.
    switch (mode_of(control)) {
        case CMODE_8KGAME:
            return mem_read_without_cart(addr);
        case CMODE_16KGAME:
            return high_byte(addr);
        default:
            return open_bus();
    }
}

void a000_store(uint16_t addr, uint8_t value)
{
    if (writes) {
        cur_ram()[ram_at(addr, true)] = value;
    }
}

int common_attach(void)
{
    bank &= 0x1f;
    set_banks();
    // The RAM has to exist before apply_control, which tests it for emptiness. In the other order
    // a restored control byte of 0x30 would come out with RAM neither selected nor writable.
    alloc_ram();
    apply_control(control, 0);
    CartPort *p = flavour == kUc1 ? &uc1_port : flavour == kUc15 ? &uc15_port : &uc2_port;
    if (p->add() < 0) {
        return -1;
    }
    // Recorded after registration has succeeded, so uc2_detach never removes a port that failed to
    // register.
    port = p;
    return 0;
}

int bin_attach(const char *filename, uint8_t *rawcart)
{
    // Each pair is an image size and its bank mask, size / 0x4000 - 1: 0x20000 bytes are 8 banks,
    // mask 7. The file must match one of the sizes exactly, otherwise the attach fails.
    const std::pair<size_t, uint8_t> uc2_sizes[] = {{0x80000, 31}, {0x40000, 15}, {0x20000, 7}};
    const std::pair<size_t, uint8_t> uc1_sizes[] = {{0x20000, 7}, {0x10000, 3}, {0x8000, 1}};
    for (auto [size, mask] : flavour == kUc1 ? uc1_sizes : uc2_sizes) {
        if (cart_file_size(filename) == (long)size && util_file_load(filename, rawcart, size, 0) == 0) {
            // banks above a smaller image read as erased ROM
            memset(rawcart + size, 0xff, kRamSize - size);
            size_mask = mask;
            return common_attach();
        }
    }
    return -1;
}

// Packets of 16 KiB at $8000, or of 8 KiB at $8000 (lower half) or at $A000
// or $E000 (upper half), banks below 32. Banks the file leaves out read $FF.
int crt_attach(FILE *fd, uint8_t *rawcart)
{
    const unsigned int limit = flavour == kUc1 ? kUc1BankLimit : kBankLimit;
    if (flavour == kUc1) {
        control = 0;
    }
    // kRamSize doubles as the size of the raw image, since 32 banks of 16 KiB are also 0x80000
    // bytes.
    memset(rawcart, 0xff, kRamSize);
    struct stat st;
    off_t end = fstat(fileno(fd), &st) == 0 ? st.st_size : 0;
    for (;;) {
        // The position is taken before the header is read, so that a failed read can be told apart
        // from a normal end: at the end of the file at equals end, while leftover bytes make it
        // smaller. Those bring a warning, and the packets read so far are kept. If fstat fails,
        // end is 0 and no warning appears.
        off_t at = ftello(fd);
        crt_chip_header_t chip;
        if (crt_read_chip_header(&chip, fd) < 0) {
            if (at >= 0 && at < end) {
                log_warning(LOG_DEFAULT, "Universal Cartridge: the image ends in a damaged packet header.");
            }
            break;
        }
        // This check bounds the offset below: bank 31 starts at 0x7C000, and its upper half ends
        // at 0x80000, the end of the buffer.
        if (chip.bank >= limit) {
            return -1;
        }
        uint32_t offset = (uint32_t)chip.bank * 0x4000;
        // The first two branches are empty on purpose: both shapes are accepted and start at the
        // beginning of the bank. An 8 KiB packet of bank 2 at $E000 instead goes to 0x8000 +
        // 0x2000 = 0xA000.
        if (chip.size == 0x4000 && chip.start == 0x8000) {
        } else if (chip.size == 0x2000 && chip.start == 0x8000) {
        } else if (chip.size == 0x2000 && (chip.start == 0xa000 || chip.start == 0xe000)) {
            offset += 0x2000;
        } else {
            return -1;
        }
        if (crt_read_chip(rawcart, offset, &chip, fd) < 0) {
            return -1;
        }
    }
    // The full mask is used whatever the file holds, because absent banks were filled with $FF and
    // are not mirrors of present ones.
    size_mask = flavour == kUc1 ? 7 : 31;
    return common_attach();
}

}  // namespace

const cart_extra_hooks_t uc2_extra_hooks = {
    .roml_read = roml_read,
    .romh_read = romh_read,
    .ultimax_roml_store = roml_store,
    .ultimax_romh_store = romh_store,
    .peek_mem = peek_mem,
    .ultimax_fetch = ultimax_fetch,
    .mmu_translate = mmu_translate,
    .powerup = powerup,
    .reset = powerup,
    .ultimax_1000_7fff_read = low_read,
    .ultimax_1000_7fff_store = low_store,
    .ultimax_a000_bfff_read = a000_read,
    .ultimax_a000_bfff_store = a000_store};

int uc2_bin_attach(const char *filename, uint8_t *rawcart)
{
    flavour = kUc2;
    return bin_attach(filename, rawcart);
}

int uc15_bin_attach(const char *filename, uint8_t *rawcart)
{
    flavour = kUc15;
    return bin_attach(filename, rawcart);
}

int uc2_crt_attach(FILE *fd, uint8_t *rawcart)
{
    flavour = kUc2;
    return crt_attach(fd, rawcart);
}

int uc15_crt_attach(FILE *fd, uint8_t *rawcart)
{
    flavour = kUc15;
    return crt_attach(fd, rawcart);
}

void uc2_config_setup(const uint8_t *rawcart)
{
    cart_split_16k(rawcart, kBankLimit);
    cart_set_main_config(CMODE_16KGAME, CMODE_16KGAME, 0);
}

void uc2_config_init(void)
{
    cart_set_main_config(CMODE_16KGAME, CMODE_16KGAME, 0);
    bank = 0;
    set_banks();
    apply_control(0, 0);
}

void uc2_detach(void)
{
    if (flavour != kUc1) {
        // Swapping with a temporary gives the memory back, which clear() would not guarantee. The
        // emptied vector also makes apply_control refuse RAM until the next attach.
        std::vector<uint8_t>().swap(ram);
    }
    if (port != nullptr) {
        port->remove();
        port = nullptr;
    }
}

/* ------------------------------------------------------------------------ */
/* Snapshot "CARTUC2" */

int uc2_snapshot_write_module(snapshot_t *s)
{
    // Without this check the write below would read kRamSize bytes from a vector that may be
    // empty.
    if (ram.size() != kRamSize) {
        return -1;
    }
    return cart_write_module(s, kSnapName, 0, 2, {bank, control, size_mask},
                             {{cart_roml_banks, kHalf}, {cart_romh_banks, kHalf}, {ram.data(), kRamSize}});
}

namespace {

int snapshot_read(snapshot_t *s, bool uc15)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 2, true);
    if (m == nullptr) {
        return -1;
    }
    uint8_t b[3];
    std::vector<std::vector<uint8_t>> bufs{std::vector<uint8_t>(kHalf), std::vector<uint8_t>(kHalf),
                                           std::vector<uint8_t>(kRamSize)};
    int bad = cart_read_module_fields(m, b, 3, bufs);
    snapshot_module_close(m);
    // Checked before any live state changes. The control byte needs no test, since each of its
    // values decodes to a valid mode.
    if (bad < 0 || b[0] > 31 || (b[2] != 31 && b[2] != 15 && b[2] != 7)) {
        return -1;
    }
    memcpy(cart_roml_banks, bufs[0].data(), kHalf);
    memcpy(cart_romh_banks, bufs[1].data(), kHalf);
    ram = std::move(bufs[2]);
    bank = b[0];
    control = b[1];
    size_mask = b[2];
    // The old port must go while the pointer still names it: common_attach overwrites the pointer,
    // and the earlier device would stay registered.
    if (port != nullptr) {
        port->remove();
        port = nullptr;
    }
    flavour = uc15 ? kUc15 : kUc2;
    return common_attach();
}

}  // namespace

int uc2_snapshot_read_module(snapshot_t *s)
{
    return snapshot_read(s, false);
}

int uc15_snapshot_read_module(snapshot_t *s)
{
    return snapshot_read(s, true);
}

/* ------------------------------------------------------------------------ */
/* Universal Cartridge 1 */

int uc1_bin_attach(const char *filename, uint8_t *rawcart)
{
    flavour = kUc1;
    return bin_attach(filename, rawcart);
}

int uc1_crt_attach(FILE *fd, uint8_t *rawcart)
{
    flavour = kUc1;
    return crt_attach(fd, rawcart);
}

void uc1_config_setup(const uint8_t *rawcart)
{
    cart_split_16k(rawcart, kUc1BankLimit);
    cart_set_main_config(CMODE_16KGAME, CMODE_16KGAME, 0);
}

void uc1_config_init(void)
{
    // No bank is reset separately here, because clearing the control byte also selects bank 0 for
    // UC1.
    cart_set_main_config(CMODE_16KGAME, CMODE_16KGAME, 0);
    apply_control(0, 0);
}

int uc1_snapshot_write_module(snapshot_t *s)
{
    if (uc1_ram.size() != kUc1RamSize) {
        return -1;
    }
    // The control byte comes first here, while the CARTUC2 module begins with the bank; the
    // reader's indexes depend on this order.
    return cart_write_module(s, "CARTUC1", 0, 2, {control, size_mask},
                             {{cart_roml_banks, kUc1Half}, {cart_romh_banks, kUc1Half},
                              {uc1_ram.data(), kUc1RamSize}});
}

int uc1_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, "CARTUC1", 0, 2, true);
    if (m == nullptr) {
        return -1;
    }
    uint8_t b[2];
    std::vector<std::vector<uint8_t>> bufs{std::vector<uint8_t>(kUc1Half), std::vector<uint8_t>(kUc1Half),
                                           std::vector<uint8_t>(kUc1RamSize)};
    int bad = cart_read_module_fields(m, b, 2, bufs);
    snapshot_module_close(m);
    // The masks 7, 3 and 1 stand for 8, 4 and 2 banks, the sizes bin_attach accepts for UC1.
    if (bad < 0 || (b[1] != 7 && b[1] != 3 && b[1] != 1)) {
        return -1;
    }
    memcpy(cart_roml_banks, bufs[0].data(), kUc1Half);
    memcpy(cart_romh_banks, bufs[1].data(), kUc1Half);
    // Moved in before common_attach, whose alloc_ram then finds the vector filled and keeps the
    // restored contents.
    uc1_ram = std::move(bufs[2]);
    size_mask = b[1];
    if (port != nullptr) {
        port->remove();
        port = nullptr;
    }
    flavour = kUc1;
    control = b[0];
    return common_attach();
}
