// Super Explode V5.0: two 8 KiB banks at $8000 (bit 7 of a $DF00 store picks
// one) and a counter standing for a capacitor: every access of the ROM or of
// $DE00 takes 3 from it, and from ten cycles after the last access it rises
// by one at every alarm step. Once it passes 265 the ROM leaves the map; it
// comes back when accesses have brought the counter down to 4 or below.
#include <algorithm>
#include <cstring>

#include "c64/cpu/maincpu.h"
#include "cart/utility/bankcarts.h"
#include "cart/utility/cart_rom_alarm.h"
#include "cart/utility/fastloaders.h"
#include "cart/core/gamecart_common.h"
#include "framework/core/alarm.h"
#include "monitor/monitor.h"
#include "video/vicii/vicii.h"

namespace {

constexpr int kId = 48;
constexpr uint32_t kBank = 0x2000;
constexpr int kTop = 270;
constexpr int kOffAbove = 265;
constexpr int kOnAtOrBelow = 4;
constexpr uint64_t kQuietCycles = 10;

int counter = 0;
uint64_t quiet_until = 0;
uint8_t enabled = 1;
int bank = 0;
alarm_t *rom_alarm = nullptr;

// Sets the port mode and bank; the memory map is rebuilt only when they change.
void set_config(uint8_t mode)
{
    uint8_t exrom = mode == CMODE_RAM ? 0 : 1;
    if (cart_main_lines.exrom != exrom || cart_main_lines.game != 0 || cart_roml_bank != bank
        || cart_romh_bank != bank || cart_main_lines.ultimax_phi1 || cart_main_lines.ultimax_phi2
        || cart_export_ram_enabled) {
        uint8_t value = (uint8_t)(mode | (bank << CMODE_BANK_SHIFT));
        cart_set_main_config(value, value, 0);
    }
}

void apply(void)
{
    if (counter <= kOnAtOrBelow) {
        enabled = 1;
    } else if (counter > kOffAbove) {
        enabled = 0;
    }
    set_config(enabled ? CMODE_8KGAME : CMODE_RAM);
}

void rearm(void)
{
    if (rom_alarm == nullptr) {
        return;
    }
    if (counter < kTop) {
        alarm_set(rom_alarm, maincpu_clock + 1);
    } else {
        alarm_unset(rom_alarm);
    }
}

void access(void)
{
    counter = counter < 4 ? 0 : counter - 3;
    quiet_until = maincpu_clock + kQuietCycles;
    apply();
    rearm();
}

void rom_alarm_handler(uint64_t offset, void *data)
{
    (void)offset;
    (void)data;
    if (maincpu_clock >= quiet_until) {
        counter = std::min(counter, kTop - 1) + 1;
        apply();
    }
    rearm();
}

void io1_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
    access();
}

uint8_t io1_read(uint16_t addr)
{
    (void)addr;
    access();
    return vicii_read_phi1();
}

void io2_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    bank = (value >> 7) & 1;
    apply();
}

uint8_t io2_read(uint16_t addr)
{
    return cart_roml_banks[bank * kBank + 0x1f00 + (addr & 0xff)];
}

io_source_t io1_device = {"Super Explode V5.0", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0x01, 1,
                          io1_store, io1_read, bankcart_peek_zero,
                          bankcart_io_dump<superexplode5_dump>, kId, IO_PRIO_NORMAL, 0,
                          IO_MIRROR_NONE};
io_source_t io2_device = {"Super Explode V5.0", IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 1,
                          io2_store, io2_read, io2_read, bankcart_io_dump<superexplode5_dump>, kId,
                          IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Super Explode V5.0", 1, 1, &io1_device, &io2_device, kId};
CartPort2 port = {&entry, &io1_device, &io2_device};

int add(void)
{
    if (port.add() < 0) {
        return -1;
    }
    cart_rom_alarm_create(&rom_alarm, "SE5RomAlarm", rom_alarm_handler);
    return 0;
}

uint8_t roml_read(uint16_t addr)
{
    access();
    return cart_roml_banks[bank * kBank + (addr & 0x1fff)];
}

// The monitor sees the ROM where it is mapped without touching the counter.
int peek_mem(uint16_t addr, uint8_t *value)
{
    if (addr >= 0x8000 && addr <= 0x9fff && cart_main_lines.exrom) {
        *value = cart_roml_banks[cart_roml_bank * kBank + (addr & 0x1fff)];
        return 1;
    }
    return 0;
}

void reset(void)
{
    counter = 0;
    quiet_until = maincpu_clock + kQuietCycles;
    enabled = 1;
    set_config(CMODE_8KGAME);
    rearm();
}

}  // namespace

const cart_extra_hooks_t superexplode5_extra_hooks = {
    .roml_read = roml_read,
    .peek_mem = peek_mem,
    .reset = reset,
};

int superexplode5_dump(void)
{
    monitor_out("Bank: %d\n", bank);
    monitor_out("ROM is %s\n", enabled ? "enabled" : "disabled");
    return 0;
}

int superexplode5_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, 2 * kBank) < 0 ? -1 : add();
}

// Up to two 8 KiB packets, each at its bank's place; none is accepted too.
int superexplode5_crt_attach(FILE *fd, uint8_t *rawcart)
{
    return bankcart_read_packets(fd, rawcart, {kBank, 32, BankPacketRule::ANY}, 2) < 0 ? -1 : add();
}

void superexplode5_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, 2 * kBank);
    superexplode5_config_init();
}

void superexplode5_config_init(void)
{
    bank = 0;
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
}

void superexplode5_detach(void)
{
    port.remove();
    cart_rom_alarm_destroy(&rom_alarm);
}

int superexplode5_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, "CARTSE5", 0, 1, {(uint8_t)bank}, {{cart_roml_banks, 2 * kBank}});
}

int superexplode5_snapshot_read_module(snapshot_t *s)
{
    uint8_t major, minor;
    snapshot_module_t *m = cart_snapshot_open(s, "CARTSE5", 0, 1, false, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    bool with_bank = !snapshot_version_is_smaller(major, minor, 0, 1);
    uint8_t b = 0;
    std::vector<std::vector<uint8_t>> bufs{std::vector<uint8_t>(2 * kBank)};
    int bad = cart_read_module_fields(m, &b, with_bank ? 1 : 0, bufs);
    snapshot_module_close(m);
    if (bad < 0 || b > 1) {
        return -1;
    }
    if (add() < 0) {
        return -1;
    }
    memcpy(cart_roml_banks, bufs[0].data(), 2 * kBank);
    bank = b;
    return 0;
}
