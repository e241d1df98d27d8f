// Super Snapshot V4: 32 KiB of ROM in two 16 KiB banks and 8 KiB of RAM.
// I/O-1 is the RAM's page $1E00; $DF00 picks the port mode, the bank and
// the RAM and releases the NMI with bit 1; $DF01 is a counter that maps the
// RAM in when it counts down by one and out again when it counts up by one.
#include <cstring>

#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "cart/freezer/supersnapshot.h"
#include "framework/snapshot/snapshot.h"

namespace {

constexpr int kId = 40;
constexpr const char *kName = "Super Snapshot V4";
constexpr uint32_t kRam = 0x2000;
const CartRomRamModule kModule = {"CARTSS4", 0x4000, kRam};

uint8_t counter = 0xff;
uint8_t mode_byte = 9;

// Only bank bit 0 exists: the mode byte before the first $DF00 store (9)
// would otherwise name bank 2, past the end of the ROM.
void apply(unsigned int flags)
{
    cart_set_main_config((uint8_t)(mode_byte & 3), (uint8_t)(mode_byte & 7), flags);
}

void io1_store(uint16_t addr, uint8_t value)
{
    cart_export_ram[0x1e00 + (addr & 0xff)] = value;
}

uint8_t io1_read(uint16_t addr)
{
    return cart_export_ram[0x1e00 + (addr & 0xff)];
}

void mode_store(uint8_t value)
{
    bool maps = (value & 0x83) != 0;
    uint8_t mode = CMODE_ULTIMAX;
    if (value & 0x08) {
        mode = CMODE_RAM;
    } else if (maps) {
        mode = (value & 1) ? CMODE_8KGAME : CMODE_16KGAME;
    }
    mode_byte = (uint8_t)(mode | (value & 0x04));  // bit 2: bank 1
    unsigned int flags = CMODE_WRITE | ((value & 2) ? CMODE_RELEASE_FREEZE : 0)
                         | ((!maps || counter == 0) ? CMODE_EXPORT_RAM : 0);
    apply(flags);
}

void count_store(uint8_t value)
{
    unsigned int flags = CMODE_WRITE;
    if (value == (uint8_t)(counter - 1)) {
        counter = value;
        mode_byte |= 3;
        flags |= CMODE_EXPORT_RAM;
    } else if (value == (uint8_t)(counter + 1)) {
        counter = value;
        mode_byte &= (uint8_t)~2;
    }
    apply(flags);
}

void io2_store(uint16_t addr, uint8_t value)
{
    switch (addr & 0xff) {
        case 0:
            mode_store(value);
            break;
        case 1:
            count_store(value);
            break;
        default:
            break;
    }
}

uint8_t io2_read(uint16_t addr)
{
    if ((addr & 0xff) == 1) {
        return counter;
    }
    return cart_roml_banks[cart_roml_bank * 0x2000 + 0x1f00 + (addr & 0xff)];
}

io_source_t io1 = {kName, IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 1, io1_store, io1_read, nullptr,
                   nullptr, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t io2 = {kName, IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 1, io2_store, io2_read, nullptr,
                   nullptr, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {kName, 1, 1, &io1, &io2, kId};
CartPort2 port = {&entry, &io1, &io2};

void powerup(void)
{
    cart_ram_powerup(cart_export_ram, kRam);
}

void freeze(void)
{
    cart_set_main_config(CMODE_ULTIMAX, CMODE_ULTIMAX, CMODE_EXPORT_RAM);
}

void start_mapping(void)
{
    cart_set_main_config(CMODE_16KGAME, (uint8_t)(CMODE_16KGAME | (1 << CMODE_BANK_SHIFT)), 0);
}

// Where a packet goes in the raw image for each accepted layout; -1 for a
// layout that is not one.
struct Layout {
    unsigned int count;
    int highest;
};

long packet_offset(const Layout &l, const crt_chip_header_t &c)
{
    if (l.count == 2) {
        return c.size == 0x4000 && c.start == 0x8000 && l.highest == 1 ? (long)c.bank * 0x4000 : -1;
    }
    if (c.size != 0x2000) {
        return -1;
    }
    if (l.highest == 3 && c.start == 0x8000) {
        return (long)c.bank * 0x2000;
    }
    if (l.highest == 1 && (c.start == 0x8000 || c.start == 0xa000)) {
        return (long)c.bank * 0x4000 + (c.start == 0xa000 ? 0x2000 : 0);
    }
    return -1;
}

}  // namespace

const cart_extra_hooks_t ss4_extra_hooks = {
    .ultimax_roml_store = generic_roml_store,
    .powerup = powerup,
    .freeze = freeze};

int ss4_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, 0x8000) < 0 ? -1 : port.add();
}

int ss4_crt_attach(FILE *fd, uint8_t *rawcart)
{
    long first = ftell(fd);
    crt_chip_header_t chips[4];
    Layout l = {0, -1};
    // two packets, or four when there is a third
    while (l.count < 4 && crt_read_chip_header(&chips[l.count], fd) == 0) {
        const crt_chip_header_t &c = chips[l.count];
        if (fseek(fd, (long)c.size + (long)c.skip, SEEK_CUR) != 0) {
            return -1;
        }
        l.highest = c.bank > l.highest ? c.bank : l.highest;
        l.count++;
    }
    if ((l.count != 2 && l.count != 4) || first < 0 || fseek(fd, first, SEEK_SET) != 0) {
        return -1;
    }
    for (unsigned int i = 0; i < l.count; i++) {
        crt_chip_header_t c;
        if (crt_read_chip_header(&c, fd) != 0) {
            return -1;
        }
        long at = packet_offset(l, c);
        if (at < 0 || crt_read_chip(rawcart, (uint32_t)at, &c, fd) != 0) {
            return -1;
        }
    }
    return port.add();
}

// A newly attached cartridge starts with its counter and mode byte as at
// power-on; resets leave them alone.
void ss4_attach_setup(const uint8_t *rawcart)
{
    counter = 0xff;
    mode_byte = 9;
    cart_split_16k(rawcart, 2);
    start_mapping();
}

void ss4_config_init(void)
{
    start_mapping();
}

void ss4_detach(void)
{
    port.remove();
}

int ss4_snapshot_write_module(snapshot_t *s)
{
    return kModule.write(s, {counter, mode_byte});
}

int ss4_snapshot_read_module(snapshot_t *s)
{
    uint8_t b[2];
    if (kModule.read(s, b, 2) < 0) {
        return -1;
    }
    counter = b[0];
    mode_byte = b[1];
    return port.add();
}
