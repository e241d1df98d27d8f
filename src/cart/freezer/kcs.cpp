// KCS Power Cartridge: 8 KiB ROML, 8 KiB ROMH and 128 bytes of RAM. Address
// line 1 of an I/O-1 access selects the mode: a store picks 16k game (A1
// clear) or Ultimax (A1 set), a read 8k game or off. I/O-1 reads show the
// ROML page $1E00; $DF00-$DF7F is the RAM and $DF80-$DFFF reads the EXROM and
// GAME lines in bits 7 and 6.
#include <cstring>
#include <vector>

#include "cart/core/cartridge.h"
#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "cart/freezer/smallfreezers.h"
#include "monitor/monitor.h"
#include "video/vicii/vicii.h"

namespace {

constexpr int kId = 2;
constexpr uint32_t kHalf = 0x2000;
constexpr uint32_t kRam = 0x80;
constexpr uint32_t kOldRam = 0x2000;
constexpr const char *kSnapName = "CARTKCS";
constexpr uint8_t kSnapMinor = 3;

uint8_t mode = CMODE_16KGAME;

void set_mode(uint8_t m, unsigned int flags)
{
    mode = m;
    cart_set_main_config(m, m, flags);
}

void io1_store(uint16_t addr, uint8_t value)
{
    (void)value;
    set_mode((addr & 2) ? CMODE_ULTIMAX : CMODE_16KGAME, CMODE_WRITE);
}

uint8_t io1_peek(uint16_t addr)
{
    return cart_roml_banks[0x1e00 + (addr & 0xff)];
}

uint8_t io1_read(uint16_t addr)
{
    set_mode((addr & 2) ? CMODE_RAM : CMODE_8KGAME, 0);
    return io1_peek(addr);
}

// Bit 7: EXROM inactive, bit 6: GAME inactive.
uint8_t lines_bits(void)
{
    return (uint8_t)(((mode & 2) ? 0x80 : 0) | ((mode & 1) ? 0 : 0x40));
}

void io2_store(uint16_t addr, uint8_t value)
{
    if ((addr & 0x80) == 0) {
        cart_export_ram[addr & 0x7f] = value;
    }
}

uint8_t io2_read(uint16_t addr)
{
    if ((addr & 0x80) == 0) {
        return cart_export_ram[addr & 0x7f];
    }
    return (uint8_t)(lines_bits() | (vicii_read_phi1() & 0x3f));
}

uint8_t io2_peek(uint16_t addr)
{
    return (addr & 0x80) == 0 ? cart_export_ram[addr & 0x7f] : lines_bits();
}

int io1_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    monitor_out("EXROM: %d GAME: %d (%s)\n", (mode >> 1) & 1, (mode & 1) ^ 1, cart_config_string(mode));
    return 0;
}

io_source_t io1 = {"KCS Power Cartridge", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 1, io1_store,
                   io1_read, io1_peek, io1_dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t io2 = {"KCS Power Cartridge", IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 1, io2_store,
                   io2_read, io2_peek, nullptr, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"KCS Power Cartridge", 1, 1, &io1, &io2, kId};
CartPort2 port = {&entry, &io1, &io2};

void freeze(void)
{
    set_mode(CMODE_ULTIMAX, CMODE_RELEASE_FREEZE);
}

void powerup(void)
{
    cart_ram_powerup(cart_export_ram, kRam);
}

}  // namespace

const cart_extra_hooks_t kcs_extra_hooks = {
    .powerup = powerup,
    .freeze = freeze};

int kcs_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, 2 * kHalf) < 0 ? -1 : port.add();
}

// Two packets, one at $8000 and one at $A000, in either order.
int kcs_crt_attach(FILE *fd, uint8_t *rawcart)
{
    bool seen[2] = {false, false};
    crt_chip_header_t chip;
    for (int i = 0; i < 2; i++) {
        if (crt_read_chip_header(&chip, fd) != 0 || chip.size != kHalf
            || (chip.start != 0x8000 && chip.start != 0xa000)) {
            return -1;
        }
        unsigned int half = chip.start == 0xa000 ? 1 : 0;
        if (seen[half] || crt_read_chip(rawcart, chip.start - 0x8000u, &chip, fd) != 0) {
            return -1;
        }
        seen[half] = true;
    }
    return port.add();
}

void kcs_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, kHalf);
    memcpy(cart_romh_banks, rawcart + kHalf, kHalf);
    kcs_config_init();
}

void kcs_config_init(void)
{
    set_mode(CMODE_16KGAME, 0);
}

void kcs_detach(void)
{
    port.remove();
}

int kcs_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, kSnapName, 0, kSnapMinor, {mode},
                             {{cart_roml_banks, kHalf}, {cart_romh_banks, kHalf}, {cart_export_ram, kRam}});
}

// 0.0: ROML, ROMH, 8 KiB RAM; 0.1: a byte before them; 0.2: that byte and
// the mode; 0.3: the mode and 128 bytes of RAM.
int kcs_snapshot_read_module(snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, kSnapMinor, false, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    uint8_t b[2] = {0, 0};
    unsigned int skip = (minor == 1 || minor == 2) ? 1 : 0;
    unsigned int count = skip + (minor >= 2 ? 1 : 0);
    std::vector<std::vector<uint8_t>> bufs{std::vector<uint8_t>(kHalf), std::vector<uint8_t>(kHalf),
                                           std::vector<uint8_t>(minor >= 3 ? kRam : kOldRam)};
    int bad = cart_read_module_fields(m, b, count, bufs);
    snapshot_module_close(m);
    uint8_t stored_mode = minor >= 2 ? b[skip] : 0;
    if (bad < 0 || stored_mode > 3 || port.add() < 0) {
        return -1;
    }
    mode = stored_mode;
    memcpy(cart_roml_banks, bufs[0].data(), kHalf);
    memcpy(cart_romh_banks, bufs[1].data(), kHalf);
    memcpy(cart_export_ram, bufs[2].data(), bufs[2].size());
    return 0;
}
