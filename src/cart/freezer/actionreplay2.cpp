// Action Replay MK2: 16 KiB of ROM in two banks and no register: the ROM is
// switched on by the 65th I/O-1 access and off by the 162nd I/O-2 access
// in a row, and the freeze releases its NMI at once.
#include "cart/freezer/actionreplay.h"

#include <cstring>
#include <vector>

#include "c64/memory/mem.h"
#include "cart/freezer/actionreplay_common.h"
#include "cart/core/cartridge.h"
#include "cart/core/gamecart_common.h"

namespace {

// Emulates a cartridge that is switched by counting accesses. The I/O-1 handlers feed io1_access,
// which turns the ROM on, and the I/O-2 handlers feed io2_access, which turns it off; each resets
// the other's count at the point where a new sequence has to begin. Peeks leave the counts alone.
// Reset, freeze and actionreplay2_config_init start both counts from zero, and the snapshot
// carries them so that a half-finished sequence continues.
constexpr int kId = 50;
constexpr uint32_t kRomSize = 0x4000;
constexpr const char *kName = "Action Replay MK2";
constexpr const char *kSnapName = "CARTAR2";

uint32_t io1_count;
uint32_t io2_count;
uint8_t on;

// Counts one access; the count before it. The count stops at its top
// (a restored snapshot may hold any value).
uint32_t count(uint32_t *counter)
{
    uint32_t before = *counter;
    // Stopping at the top matters because the callers compare for equality: a counter that wrapped
    // would pass the trigger value a second time.
    if (before != UINT32_MAX) {
        *counter = before + 1;
    }
    return before;
}

void io1_access(void)
{
    // The value is the count before this access, so 64 means the 65th. Later accesses do not
    // trigger again until the count has been reset.
    if (count(&io1_count) == 64) {
        cart_roml_bank = 1;
        on = 1;
        ar_config_bank1();
    }
    // Any I/O-1 access breaks a run of I/O-2 accesses: 161 of them followed by one here means
    // counting all 162 anew.
    io2_count = 0;
}

void io2_access(void)
{
    if (count(&io2_count) == 161) {
        on = 0;
        // Without this a count already past 64 could not meet the trigger again, and the ROM could
        // not be switched back on through I/O-1.
        io1_count = 0;
        // The current bank number is kept; the mode alone changes.
        uint8_t mode = ar_mode(CMODE_RAM, (unsigned int)cart_roml_bank & 0x3f);
        cart_set_main_config(mode, mode, 0);
    }
}

void io1_store(uint16_t addr, uint8_t value)
{
    io1_access();
}

uint8_t io1_read(uint16_t addr)
{
    io1_access();
    // There is no register to return, but the read has been counted like a store.
    return 0;
}

uint8_t io1_peek(uint16_t addr)
{
    return 0;
}

void io2_store(uint16_t addr, uint8_t value)
{
    io2_access();
}

uint8_t io2_read(uint16_t addr)
{
    io2_access();
    // Offset 0x3f00 is the last page of the second 8 KiB bank, whichever bank is selected: $DF20
    // reads 0x3f20.
    return cart_roml_banks[0x3f00 + (addr & 0xff)];
}

uint8_t io2_peek(uint16_t addr)
{
    return cart_roml_banks[0x3f00 + (addr & 0xff)];
}

io_source_t io1_device = {kName, IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0, io1_store, io1_read,
                          io1_peek, nullptr, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t io2_device = {kName, IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 1, io2_store, io2_read,
                          io2_peek, nullptr, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {kName, 1, 1, &io1_device, &io2_device, kId};
CartPort2 port = {&entry, &io1_device, &io2_device};

// The last page of ROML is not decoded: the computer's RAM shows there.
uint8_t roml_read(uint16_t addr)
{
    return addr > 0x9eff ? mem_ram_read(addr) : ar_bank_byte(addr);
}

void reset(void)
{
    cart_roml_bank = 1;
    on = 1;
    io1_count = io2_count = 0;
}

void freeze(void)
{
    // Bank 0 is selected before Ultimax mode is set, in which a C64 fetches its NMI vector from
    // the cartridge's ROMH area.
    cart_roml_bank = 0;
    on = 1;
    io1_count = io2_count = 0;
    cart_set_main_config(CMODE_ULTIMAX, CMODE_ULTIMAX, 0);
    cart_nmi_release();
}

}  // namespace

const cart_extra_hooks_t actionreplay2_extra_hooks = {
    .roml_read = roml_read,
    .romh_read = ar_bank_byte,
    .reset = reset,
    .freeze = freeze};

int actionreplay2_bin_attach(const char *filename, uint8_t *rawcart)
{
    return ar_bin_attach(filename, rawcart, kRomSize, port);
}

int actionreplay2_crt_attach(FILE *fd, uint8_t *rawcart)
{
    return ar_crt_attach(fd, rawcart, 2, port);
}

void actionreplay2_attach_setup(const uint8_t *rawcart)
{
    // Both 8 KiB banks go into the ROML buffer alone; the I/O-2 page and the snapshot use that
    // same buffer.
    std::memcpy(cart_roml_banks, rawcart, kRomSize);
}

void actionreplay2_config_init(void)
{
    on = 1;
    io1_count = io2_count = 0;
    ar_config_bank1();
}

void actionreplay2_detach(void)
{
    port.remove();
}

int actionreplay2_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, 0, 0);
    if (m == nullptr) {
        return -1;
    }
    // The chain stops at the first failed write, and the module is closed on that path too. The
    // reader must follow the same order: flag, two counts, ROM.
    if (snapshot_module_write_byte(m, on) < 0 || snapshot_module_write_dword(m, io1_count) < 0
        || snapshot_module_write_dword(m, io2_count) < 0
        || snapshot_module_write_byte_array(m, cart_roml_banks, kRomSize) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int actionreplay2_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 0, false);
    if (m == nullptr) {
        return -1;
    }
    uint8_t b = 0;
    uint32_t c1 = 0, c2 = 0;
    std::vector<uint8_t> rom(kRomSize);
    // Reads into locals, so a truncated module leaves the flag, the counts and the ROM untouched.
    int bad = (snapshot_module_read_byte(m, &b) < 0 || snapshot_module_read_dword(m, &c1) < 0
               || snapshot_module_read_dword(m, &c2) < 0
               || snapshot_module_read_byte_array(m, rom.data(), kRomSize) < 0)
                  ? -1
                  : 0;
    snapshot_module_close(m);
    if (bad < 0) {
        return -1;
    }
    on = b ? 1 : 0;
    // The counts are taken without a range check, which count() allows for by stopping at its top.
    io1_count = c1;
    io2_count = c2;
    std::memcpy(cart_roml_banks, rom.data(), kRomSize);
    return port.add();
}
