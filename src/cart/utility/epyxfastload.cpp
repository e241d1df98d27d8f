// Epyx FastLoad: 8 KiB at $8000 kept on by a capacitor that every read of the
// ROM or of $DE00 charges; 512 cycles without such a read and the ROM leaves
// the map until the next $DE00 read or reset. $DF00-$DFFF always shows the
// last page of the ROM.
#include <cstring>

#include "c64/cpu/maincpu.h"
#include "cart/utility/bankcarts.h"
#include "cart/core/crt.h"
#include "cart/utility/cart_rom_alarm.h"
#include "cart/utility/fastloaders.h"
#include "cart/core/gamecart_common.h"
#include "framework/core/alarm.h"
#include "monitor/monitor.h"

namespace {

constexpr int kId = 10;
constexpr uint32_t kRom = 0x2000;
constexpr uint64_t kOnCycles = 512;

int enabled;
alarm_t *rom_alarm = nullptr;
// Copy of the time the alarm is set to, kept because the snapshot stores it; ALARM_CLOCK_NEVER
// while no switch-off is pending.
uint64_t alarm_clk = ALARM_CLOCK_NEVER;

// Maps the ROM in or out; the memory map is rebuilt only when that changes it.
void map(uint8_t mode)
{
    uint8_t exrom = mode == CMODE_RAM ? 0 : 1;
    // trigger comes through here on every ROM read, so a map that is already right must cost
    // little. The terms after EXROM catch a map left in another state, such as Ultimax or another
    // bank, which EXROM alone would not show.
    if (cart_main_lines.exrom != exrom || cart_main_lines.game != 0 || cart_roml_bank != 0
        || cart_main_lines.ultimax_phi1 || cart_main_lines.ultimax_phi2 || cart_export_ram_enabled) {
        cart_set_main_config(mode, mode, 0);
    }
}

void trigger(void)
{
    // Each charge replaces the pending switch-off: a read at clock 1000 sets it to 1512, and
    // another at 1400 moves it to 1912. Without an alarm the ROM is still mapped in but has no
    // timeout.
    if (rom_alarm != nullptr) {
        alarm_unset(rom_alarm);
        alarm_clk = maincpu_clock + kOnCycles;
        alarm_set(rom_alarm, alarm_clk);
    }
    map(CMODE_8KGAME);
    enabled = 1;
}

void rom_alarm_handler(uint64_t offset, void *data)
{
    (void)offset;
    (void)data;
    // The alarm is one-shot: it is unset here and set again only by the next trigger. Clearing
    // alarm_clk keeps a past time out of a snapshot.
    alarm_unset(rom_alarm);
    alarm_clk = ALARM_CLOCK_NEVER;
    map(CMODE_RAM);
    enabled = 0;
}

uint8_t io1_read(uint16_t addr)
{
    (void)addr;
    // Any address in the page charges, and the value read is 0. The device's peek is a separate
    // function, so that the monitor does not charge as well.
    trigger();
    return 0;
}

uint8_t io2_read(uint16_t addr)
{
    // $DF10 shows the byte at ROM offset 0x1f10. It neither charges nor depends on enabled, which
    // is why the same function serves as read and peek.
    return cart_roml_banks[0x1f00 + (addr & 0xff)];
}

io_source_t io1_device = {"Epyx FastLoad", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0,
                          nullptr, io1_read, bankcart_peek_zero, bankcart_io_dump<epyxfastload_dump>,
                          kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t io2_device = {"Epyx FastLoad", IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 1,
                          nullptr, io2_read, io2_read, bankcart_io_dump<epyxfastload_dump>, kId,
                          IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Epyx FastLoad", 0, 1, &io1_device, &io2_device, kId};
CartPort2 port = {&entry, &io1_device, &io2_device};

int add(void)
{
    // The port entry comes first, so a refused cartridge leaves no alarm behind. The alarm is
    // created but not set; the first trigger starts the count.
    if (port.add() < 0) {
        return -1;
    }
    alarm_clk = ALARM_CLOCK_NEVER;
    cart_rom_alarm_create(&rom_alarm, "EPYXCartRomAlarm", rom_alarm_handler);
    return 0;
}

uint8_t roml_read(uint16_t addr)
{
    trigger();
    return cart_roml_banks[addr & 0x1fff];
}

// The monitor sees the ROM where it is mapped without charging the capacitor.
int peek_mem(uint16_t addr, uint8_t *value)
{
    // EXROM tells whether the ROM is in the map. Returning 0 leaves the address unanswered here,
    // also once the timeout has switched the ROM off.
    if (addr >= 0x8000 && addr <= 0x9fff && cart_main_lines.exrom) {
        *value = cart_roml_banks[addr & 0x1fff];
        return 1;
    }
    return 0;
}

}  // namespace

// The read hook lets ROM reads recharge the timer, and a reset acts as a charge too: the ROM comes
// back with a full 512 cycles.
const cart_extra_hooks_t epyxfastload_extra_hooks = {
    .roml_read = roml_read,
    .peek_mem = peek_mem,
    .reset = trigger,
};

int epyxfastload_dump(void)
{
    monitor_out("ROM at $8000-$9FFF: %s\n", enabled ? "enabled" : "disabled");
    return 0;
}

int epyxfastload_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, kRom) < 0 ? -1 : add();
}

int epyxfastload_crt_attach(FILE *fd, uint8_t *rawcart)
{
    crt_chip_header_t chip;
    if (crt_read_chip_header(&chip, fd) < 0 || chip.size != kRom
        || crt_read_chip(rawcart, 0, &chip, fd) < 0) {
        return -1;
    }
    return add();
}

void epyxfastload_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, kRom);
    epyxfastload_config_init();
}

void epyxfastload_config_init(void)
{
    // Maps the ROM in without setting the alarm, so no timeout runs until the next trigger.
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
    enabled = 1;
}

void epyxfastload_detach(void)
{
    port.remove();
    // Destroying also clears the pointer, which lets the next attach create a new alarm.
    cart_rom_alarm_destroy(&rom_alarm);
    alarm_clk = ALARM_CLOCK_NEVER;
}

int epyxfastload_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, "CARTEPYX", 0, 1);
    if (m == nullptr) {
        return -1;
    }
    // Flag, clock, ROM: the reader takes them in this same order, so a change here needs a new
    // version and a matching reader.
    if (snapshot_module_write_byte(m, (uint8_t)enabled) < 0
        || snapshot_module_write_qword(m, alarm_clk) < 0
        || snapshot_module_write_byte_array(m, cart_roml_banks, kRom) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int epyxfastload_snapshot_read_module(snapshot_t *s)
{
    uint8_t major, minor;
    snapshot_module_t *m = cart_snapshot_open(s, "CARTEPYX", 0, 1, false, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    uint8_t on = 0;
    uint64_t clk = ALARM_CLOCK_NEVER;
    // The ROM is read into a buffer first, so a truncated module leaves the present ROM bytes
    // alone. Modules older than 0.1 have no flag byte, and enabled then becomes 0.
    std::vector<uint8_t> rom(kRom);
    bool bad = (!snapshot_version_is_smaller(major, minor, 0, 1) && snapshot_module_read_byte(m, &on) < 0)
               || snapshot_module_read_qword(m, &clk) < 0
               || snapshot_module_read_byte_array(m, rom.data(), kRom) < 0;
    snapshot_module_close(m);
    if (bad || on > 1) {
        return -1;
    }
    // Must come before the restore: add resets alarm_clk and creates the alarm that the saved
    // clock is set on.
    if (add() < 0) {
        return -1;
    }
    memcpy(cart_roml_banks, rom.data(), kRom);
    enabled = on;
    cart_rom_alarm_restore(rom_alarm, clk, &alarm_clk);
    return 0;
}
