// Magic Formel: 64, 96 or 128 KiB of ROM in 8 KiB banks at $E000-$FFFF and
// 8 KiB of RAM seen through I/O-1 in pages of 256 bytes, run by a 6821 PIA
// in I/O-2. Port A picks the ROM bank (bits 0-3) and hides the RAM page
// (bit 4); port B picks the page (bits 0-4, wired out of order) and holds
// the Ultimax mode (bit 7); CB2 high drops the Ultimax enable until the next
// freeze or memory set-up. A store to the PIA takes its byte from the
// address lines: bits 0-5 from A0-A5 and bit 7 from data bit 1.
#include <cstring>
#include <vector>

#include "c64/memory/mem.h"
#include "cart/core/crt.h"
#include "cart/freezer/formel.h"
#include "cart/core/gamecart_common.h"
#include "chips/io/mc6821core.h"
#include "monitor/monitor.h"

namespace {

constexpr int kId = 14;
constexpr const char *kName = "Magic Formel";
constexpr const char *kSnapName = "CARTMF";
constexpr uint32_t kRom = 0x20000;
constexpr uint32_t kRam = 0x2000;

mc6821_state_t pia;
int ram_page;
int io1_ram_on;
int ultimax_hold;
int ultimax_enable;
uint8_t reserved = 1;  // carried by the snapshot only
int size_code = 2;     // 0: 64 KiB, 1: 96 KiB, 2: 128 KiB

uint32_t ram_offset(uint16_t addr)
{
    return (uint32_t)ram_page * 0x100 + (addr & 0xff);
}

uint8_t rom_byte(uint16_t addr)
{
    return cart_romh_banks[(uint32_t)cart_romh_bank * 0x2000 + (addr & 0x1fff)];
}

// CB2 high cancels the enable for good; the hold bit keeps Ultimax anyway.
void ultimax_decision(void)
{
    if (pia.cb2_state) {
        ultimax_enable = 0;
    }
    uint8_t mode = (ultimax_hold || ultimax_enable) ? CMODE_ULTIMAX : CMODE_RAM;
    cart_set_main_config(CMODE_RAM, (uint8_t)(mode | (cart_romh_bank << CMODE_BANK_SHIFT)), CMODE_PHI2_RAM);
}

void store_pa(mc6821_state_t *st)
{
    cart_romh_bank = st->data_a & (size_code != 0 ? 15 : 7);
    io1_ram_on = (st->data_a & 0x10) ? 0 : 1;
    ultimax_decision();
}

void store_pb(mc6821_state_t *st)
{
    uint8_t b = st->data_b;
    ram_page = ((b >> 4) & 1) * 16 + ((b >> 1) & 1) * 8 + (b & 1) * 4 + ((b >> 2) & 1) * 2 + ((b >> 3) & 1);
    ultimax_hold = (b >> 7) & 1;
    ultimax_decision();
}

void set_cb2(mc6821_state_t *)
{
    ultimax_decision();
}

void wire_pia(void)
{
    pia.store_pa = store_pa;
    pia.store_pb = store_pb;
    pia.set_cb2 = set_cb2;
}

void io1_store(uint16_t addr, uint8_t value)
{
    if (io1_ram_on) {
        cart_export_ram[ram_offset(addr)] = value;
    }
}

uint8_t io1_peek(uint16_t addr)
{
    return cart_export_ram[ram_offset(addr)];
}

uint8_t io1_read(uint16_t addr);

// RS1 is A7, RS0 is A6.
int pia_port(uint16_t addr)
{
    return (addr >> 7) & 1;
}

int pia_reg(uint16_t addr)
{
    return (addr >> 6) & 1;
}

void io2_store(uint16_t addr, uint8_t value)
{
    uint8_t byte = (uint8_t)((addr & 0x3f) | ((value & 2) << 6));
    mc6821_store(&pia, pia_port(addr), pia_reg(addr), byte);
}

uint8_t io2_read(uint16_t addr)
{
    return mc6821_read(&pia, pia_port(addr), pia_reg(addr));
}

uint8_t io2_peek(uint16_t addr)
{
    return mc6821_peek(&pia, pia_port(addr), pia_reg(addr));
}

int dump(void *, uint16_t)
{
    monitor_out("ROM bank: %d of %d, Ultimax hold: %d, enable: %d\n", cart_romh_bank,
                size_code == 0 ? 8 : size_code == 1 ? 12 : 16, ultimax_hold, ultimax_enable);
    monitor_out("I/O-1 RAM: %s, page: %d\n", io1_ram_on ? "on" : "off", ram_page);
    return mc6821_dump(&pia);
}

io_source_t io1 = {kName, IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0, io1_store,
                   io1_read, io1_peek, dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t io2 = {kName, IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 1, io2_store,
                   io2_read, io2_peek, dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {kName, 1, 1, &io1, &io2, kId};
CartPort2 port = {&entry, &io1, &io2};

// Answers only while the RAM is on.
uint8_t io1_read(uint16_t addr)
{
    io1.io_source_valid = 0;
    if (!io1_ram_on) {
        return 0;
    }
    io1.io_source_valid = 1;
    return cart_export_ram[ram_offset(addr)];
}

// The ROM at $E000 only while the Ultimax enable counts; the peek sees it always.
uint8_t romh_read(uint16_t addr)
{
    return (addr >= 0xe000 && ultimax_enable) ? rom_byte(addr) : mem_read_without_cart(addr);
}

uint8_t romh_peek(uint16_t addr)
{
    return addr >= 0xe000 ? rom_byte(addr) : mem_read_without_cart(addr);
}

int peek_mem(uint16_t addr, uint8_t *value)
{
    *value = addr >= 0xe000 ? rom_byte(addr) : mem_ram[addr];
    return 1;
}

void powerup(void)
{
    cart_ram_powerup(cart_export_ram, kRam);
}

void reset(void)
{
    cart_romh_bank = 0;
    io1_ram_on = 0;
    ram_page = 0;
    ultimax_hold = 0;
    mc6821_reset(&pia);
}

void freeze(void)
{
    ultimax_hold = 1;
    cart_romh_bank = 1;
    io1_ram_on = 1;
    ultimax_enable = pia.cb2_state ? 0 : 1;
    cart_set_main_config(CMODE_RAM, (uint8_t)(CMODE_ULTIMAX | (1 << CMODE_BANK_SHIFT)), CMODE_RELEASE_FREEZE);
}

// Banks 12-15 of the smaller boards repeat banks 8-11.
void mirror_high_banks(uint8_t *rawcart)
{
    memmove(rawcart + 0x18000, rawcart + 0x10000, 0x8000);
}

}  // namespace

const cart_extra_hooks_t magicformel_extra_hooks = {
    .roml_read = mem_read_without_cart,
    .romh_read = romh_read,
    .romh_peek = romh_peek,
    .peek_mem = peek_mem,
    .ultimax_fetch = cart_ultimax_fetch_none,
    .powerup = powerup,
    .reset = reset,
    .freeze = freeze};

int magicformel_bin_attach(const char *filename, uint8_t *rawcart)
{
    long got = cart_load_raw_sizes(filename, rawcart, {0x20000, 0x18000, 0x10000});
    if (got < 0) {
        return -1;
    }
    size_code = got == 0x20000 ? 2 : got == 0x18000 ? 1 : 0;
    if (size_code != 2) {
        mirror_high_banks(rawcart);
    }
    return port.add();
}

int magicformel_crt_attach(FILE *fd, uint8_t *rawcart)
{
    int count = 0;
    crt_chip_header_t chip;
    while (crt_read_chip_header(&chip, fd) == 0) {
        if (count == 16 || chip.bank > 15 || chip.size != 0x2000
            || crt_read_chip(rawcart, chip.bank * 0x2000u, &chip, fd) != 0) {
            return -1;
        }
        count++;
    }
    if (count != 8 && count != 12 && count != 16) {
        return -1;
    }
    size_code = count == 16 ? 2 : count == 12 ? 1 : 0;
    if (size_code != 2) {
        mirror_high_banks(rawcart);
    }
    return port.add();
}

void magicformel_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, kRom);
    memcpy(cart_romh_banks, rawcart, kRom);
}

void magicformel_config_init(void)
{
    wire_pia();
    ultimax_hold = 1;
    ultimax_enable = 1;
    cart_set_main_config(CMODE_RAM, (uint8_t)(CMODE_ULTIMAX | (cart_romh_bank << CMODE_BANK_SHIFT)), 0);
}

void magicformel_detach(void)
{
    port.remove();
}

int magicformel_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, 0, 0);
    if (m == nullptr) {
        return -1;
    }
    const uint8_t bytes[6] = {(uint8_t)ram_page, (uint8_t)io1_ram_on, (uint8_t)ultimax_hold,
                              (uint8_t)ultimax_enable, reserved, (uint8_t)size_code};
    if (snapshot_module_write_byte_array(m, bytes, 6) < 0
        || snapshot_module_write_byte_array(m, cart_roml_banks, kRom) < 0
        || snapshot_module_write_byte_array(m, cart_export_ram, kRam) < 0
        || mc6821_snapshot_write_data(&pia, m) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int magicformel_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 0, false);
    if (m == nullptr) {
        return -1;
    }
    // RAM page, I/O-1 RAM on, hold, enable, reserved, size code
    uint8_t b[6];
    std::vector<std::vector<uint8_t>> bufs = {std::vector<uint8_t>(kRom), std::vector<uint8_t>(kRam)};
    mc6821_state_t chip = pia;
    int bad = cart_read_module_fields(m, b, 6, bufs) < 0 || mc6821_snapshot_read_data(&chip, m) < 0;
    snapshot_module_close(m);
    if (bad || b[0] > 31 || b[1] > 1 || b[2] > 1 || b[3] > 1 || b[5] > 2 || port.add() < 0) {
        return -1;
    }
    memcpy(cart_roml_banks, bufs[0].data(), kRom);
    memcpy(cart_romh_banks, bufs[0].data(), kRom);
    memcpy(cart_export_ram, bufs[1].data(), kRam);
    ram_page = b[0];
    io1_ram_on = b[1];
    ultimax_hold = b[2];
    ultimax_enable = b[3];
    reserved = b[4];
    size_code = b[5];
    pia = chip;
    wire_pia();
    return 0;
}
