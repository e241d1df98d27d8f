// Freeze Frame: 8 KiB of ROM, the same bytes for ROML and ROMH. A read of
// $DE00 selects 16k game (the ROM at $8000 and $A000), a read of $DF00
// switches the cartridge off, the freeze maps the ROM in Ultimax mode.
#include <cstring>
#include <vector>

#include "cart/core/crt.h"
#include "cart/freezer/freezers.h"
#include "cart/core/gamecart_common.h"
#include "monitor/monitor.h"

namespace {

// Makes an 8 KiB ROM appear and disappear through the side effects of I/O reads: the read
// handlers, the freeze hook and the start-up configuration each call cart_set_main_config. The two
// image loaders fill a raw buffer and register the cartridge; the set-up function must follow
// them, as it copies that buffer into the live ROM areas and sets the first mapping. rom_8000 and
// rom_e000 do not control the mapping, they only record it for the monitor dump and the snapshot.
constexpr int kId = 45;
constexpr uint32_t kRom = 0x2000;
constexpr const char *kSnapName = "CARTFREEZEF";

int rom_8000 = 0;
int rom_e000 = 0;

// Only the low address byte is tested, so $DE00 switches while $DE01-$DEFF change nothing.
uint8_t io1_read(uint16_t addr)
{
    if ((addr & 0xff) == 0) {
        cart_set_main_config(CMODE_RAM, CMODE_16KGAME, 0);
        rom_8000 = 1;
    }
    return 0;
}

uint8_t io2_read(uint16_t addr)
{
    if ((addr & 0xff) == 0) {
        cart_set_main_config(CMODE_RAM, CMODE_RAM, 0);
        rom_8000 = rom_e000 = 0;
    }
    return 0;
}

// Has none of the side effects of io1_read and io2_read, so looking at the range does not remap
// the ROM.
uint8_t io_peek(uint16_t addr)
{
    (void)addr;
    return 0;
}

void io_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
}

int io_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    monitor_out("$8000-$9FFF ROM: %s\n", rom_8000 ? "enabled" : "disabled");
    monitor_out("$E000-$FFFF ROM: %s\n", rom_e000 ? "enabled" : "disabled");
    return 0;
}

// Reads switch the mapping and leave the open bus: the answered flag stays clear.
io_source_t io1 = {"Freeze Frame", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0, io_store,
                   io1_read, io_peek, io_dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t io2 = {"Freeze Frame", IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 0, io_store,
                   io2_read, io_peek, io_dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Freeze Frame", 1, 1, &io1, &io2, kId};
io_source_list_t *io1_item = nullptr;
io_source_list_t *io2_item = nullptr;

int attach(void)
{
    // The export entry comes first: if it is refused, no I/O source has been registered yet and
    // nothing needs undoing.
    if (export_add(&entry) < 0) {
        return -1;
    }
    io1_item = io_source_register(&io1);
    io2_item = io_source_register(&io2);
    return 0;
}

void freeze(void)
{
    cart_set_main_config(CMODE_RAM, CMODE_ULTIMAX, CMODE_RELEASE_FREEZE);
    rom_8000 = rom_e000 = 1;
}

}  // namespace

const cart_extra_hooks_t freezeframe_extra_hooks = {
    .freeze = freeze};

int freezeframe_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, kRom) < 0 ? -1 : attach();
}

int freezeframe_crt_attach(FILE *fd, uint8_t *rawcart)
{
    crt_chip_header_t chip;
    // The header is checked before the data is read, so a packet of another bank or size never
    // reaches rawcart.
    if (crt_read_chip_header(&chip, fd) != 0 || chip.bank != 0 || chip.size != kRom
        || crt_read_chip(rawcart, 0, &chip, fd) != 0) {
        return -1;
    }
    return attach();
}

void freezeframe_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, kRom);
    // ROMH gets the same bytes, so offset $0123 shows up at $8123 and also at $A123 in 16k game or
    // $E123 in Ultimax mode.
    memcpy(cart_romh_banks, rawcart, kRom);
    freezeframe_config_init();
}

void freezeframe_config_init(void)
{
    cart_set_main_config(CMODE_RAM, CMODE_8KGAME, 0);
    rom_8000 = 1;
    rom_e000 = 0;
}

void freezeframe_detach(void)
{
    export_remove(&entry);
    if (io1_item != nullptr) {
        io_source_unregister(io1_item);
    }
    if (io2_item != nullptr) {
        io_source_unregister(io2_item);
    }
    // Cleared handles keep a second detach from unregistering the same sources again.
    io1_item = io2_item = nullptr;
}

int freezeframe_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, kSnapName, 0, 1, {(uint8_t)rom_8000, (uint8_t)rom_e000},
                             {{cart_roml_banks, kRom}});
}

int freezeframe_snapshot_read_module(snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 1, false, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    uint8_t flags[2] = {0, 0};
    std::vector<std::vector<uint8_t>> rom(1, std::vector<uint8_t>(kRom));
    // Minor version 0 holds no flag bytes; both flags then keep the zeros set above.
    int bad = cart_read_module_fields(m, flags, minor >= 1 ? 2 : 0, rom);
    snapshot_module_close(m);
    // attach() stands last, so a module that fails a check registers nothing, and the live ROM and
    // flags are still untouched.
    if (bad < 0 || flags[0] > 1 || flags[1] > 1 || attach() < 0) {
        return -1;
    }
    rom_8000 = flags[0];
    rom_e000 = flags[1];
    memcpy(cart_roml_banks, rom[0].data(), kRom);
    memcpy(cart_romh_banks, rom[0].data(), kRom);
    return 0;
}
