// StarDOS: 8 KiB at $8000 and a replacement KERNAL at $E000, both in an
// Ultimax configuration for the CPU (the VIC-II sees the machine's RAM). The
// $8000 ROM follows the charge of a capacitor: each $DE00 access adds to it,
// each $DF00 access takes from it, and it drifts up towards 2000000 by 2 at
// every alarm step; below 1400000 the ROM is off, above 2700000 on, between
// the two it keeps its state.
#include <algorithm>
#include <cstring>

#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "cart/utility/bankcarts.h"
#include "cart/core/crt.h"
#include "cart/utility/cart_rom_alarm.h"
#include "cart/utility/fastloaders.h"
#include "cart/core/gamecart_common.h"
#include "framework/core/alarm.h"
#include "monitor/monitor.h"

namespace {

constexpr int kId = 31;
constexpr uint32_t kHalf = 0x2000;
constexpr int kStep = 78125;
constexpr int kMaxCharge = 5000000;
constexpr int kOff = 1400000;
constexpr int kOn = 2700000;
constexpr int kRest = 2000000;

// Survives attach, detach and reset: the capacitor keeps its charge.
int charge = 0;
int enabled;
alarm_t *rom_alarm = nullptr;
uint64_t alarm_clk = ALARM_CLOCK_NEVER;

// The CPU's fetch window over the $8000 ROM follows the flag.
void set_enabled(int on)
{
    if (enabled != on) {
        enabled = on;
        maincpu_resync_fetch_window();
    }
}

// Below the lower threshold the ROM is off, above the upper one on; between
// the two it keeps its state.
void follow_charge(void)
{
    if (charge < kOff) {
        set_enabled(0);
    } else if (charge > kOn) {
        set_enabled(1);
    }
}

void rearm(void)
{
    alarm_clk = ALARM_CLOCK_NEVER;
    if (rom_alarm == nullptr) {
        return;
    }
    if (charge < kRest) {
        alarm_clk = maincpu_clock + 1;
        alarm_set(rom_alarm, alarm_clk);
    } else {
        alarm_unset(rom_alarm);
    }
}

// The drift stops at kRest, between the thresholds: it never switches the
// ROM on.
static_assert(kOff <= kRest && kRest <= kOn);

// Moves the charge by delta, no further than limit; the ROM and the alarm
// follow it.
void move_charge(int delta, int limit)
{
    charge = delta > 0 ? std::min(charge + delta, limit) : std::max(charge + delta, limit);
    follow_charge();
    rearm();
}

void charge_up(void)
{
    move_charge(kStep, kMaxCharge);
}

void discharge(void)
{
    move_charge(-kStep, 0);
}

void rom_alarm_handler(uint64_t offset, void *data)
{
    (void)offset;
    (void)data;
    move_charge(2, kRest);
}

uint8_t io1_read(uint16_t addr)
{
    (void)addr;
    charge_up();
    return 0;
}

void io1_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
    charge_up();
}

uint8_t io2_read(uint16_t addr)
{
    (void)addr;
    discharge();
    return 0;
}

void io2_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
    discharge();
}

uint8_t io_peek(uint16_t addr)
{
    (void)addr;
    return (uint8_t)enabled;
}

io_source_t io1_device = {"Stardos", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0,
                          io1_store, io1_read, io_peek, bankcart_io_dump<stardos_dump>, kId,
                          IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t io2_device = {"Stardos", IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 0,
                          io2_store, io2_read, io_peek, bankcart_io_dump<stardos_dump>, kId,
                          IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Stardos", 1, 1, &io1_device, &io2_device, kId};
CartPort2 port = {&entry, &io1_device, &io2_device};

int add(void)
{
    if (port.add() < 0) {
        return -1;
    }
    alarm_clk = ALARM_CLOCK_NEVER;
    cart_rom_alarm_create(&rom_alarm, "StardosRomAlarm", rom_alarm_handler);
    return 0;
}

// The CPU port's LORAM bit gates the ROM at $8000, HIRAM the one at $E000;
// where they are low the machine's own map shows.
uint8_t roml_read(uint16_t addr)
{
    if (enabled && (pport.data & 1)) {
        return cart_roml_banks[addr & 0x1fff];
    }
    return mem_read_without_cart(addr);
}

uint8_t romh_read(uint16_t addr)
{
    if (pport.data & 2) {
        return cart_romh_banks[addr & 0x1fff];
    }
    return mem_read_without_cart(addr);
}

// The CPU fetches directly from the ROMs where the read hooks above would give
// their bytes (the CPU port's stores and the flag resynchronise the window),
// and from the RAM the machine's own map always shows around them.
void mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit)
{
    // The pointers are indexed by the full address, so they point below the
    // buffers; they are computed as integers to stay well defined.
    auto window = [&](uint8_t *buffer, unsigned int first, unsigned int last) {
        *base = reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(buffer) - first);
        *start = first;
        *limit = last;
    };
    if (addr >= 0x8000 && addr <= 0x9fff && enabled && (pport.data & 1)) {
        window(cart_roml_banks, 0x8000, 0x9ffd);
    } else if (addr >= 0xe000 && (pport.data & 2)) {
        window(cart_romh_banks, 0xe000, 0xfffd);
    } else if (addr >= 0x1000 && addr <= 0x7fff) {
        window(mem_ram + 0x1000, 0x1000, 0x7ffd);  // RAM in every configuration
    } else if (addr >= 0xc000 && addr <= 0xcfff) {
        window(mem_ram + 0xc000, 0xc000, 0xcffd);
    } else {
        *base = nullptr;
        *start = 0;
        *limit = 0;
    }
}

int peek_mem(uint16_t addr, uint8_t *value)
{
    if (addr >= 0x8000 && addr <= 0x9fff && enabled) {
        *value = cart_roml_banks[addr & 0x1fff];
        return 1;
    }
    if (addr >= 0xe000) {
        *value = cart_romh_banks[addr & 0x1fff];
        return 1;
    }
    return 0;
}

}  // namespace

const cart_extra_hooks_t stardos_extra_hooks = {
    .roml_read = roml_read,
    .romh_read = romh_read,
    .peek_mem = peek_mem,
    .ultimax_fetch = cart_ultimax_fetch_none,
    .mmu_translate = mmu_translate,
};

int stardos_dump(void)
{
    monitor_out("$8000-$9FFF ROM: %s\n", enabled ? "enabled" : "disabled");
    return 0;
}

int stardos_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, 2 * kHalf) < 0 ? -1 : add();
}

// Two 8 KiB packets, the one at $8000 and the KERNAL at $E000.
int stardos_crt_attach(FILE *fd, uint8_t *rawcart)
{
    memset(rawcart, 0xff, 2 * kHalf);
    for (int i = 0; i < 2; i++) {
        crt_chip_header_t chip;
        if (crt_read_chip_header(&chip, fd) < 0 || chip.size != kHalf
            || (chip.start != 0x8000 && chip.start != 0xe000)
            || crt_read_chip(rawcart, chip.start == 0x8000 ? 0 : kHalf, &chip, fd) < 0) {
            return -1;
        }
    }
    return add();
}

void stardos_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, kHalf);
    memcpy(cart_romh_banks, rawcart + kHalf, kHalf);
    stardos_config_init();
}

void stardos_config_init(void)
{
    follow_charge();
    rearm();
    cart_set_main_config(CMODE_RAM, CMODE_ULTIMAX, 0);
}

void stardos_detach(void)
{
    port.remove();
    cart_rom_alarm_destroy(&rom_alarm);
    alarm_clk = ALARM_CLOCK_NEVER;
}

int stardos_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, "CARTSTARDOS", 0, 1);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_write_qword(m, alarm_clk) < 0
        || snapshot_module_write_dword(m, (uint32_t)charge) < 0
        || snapshot_module_write_byte(m, (uint8_t)enabled) < 0
        || snapshot_module_write_byte_array(m, cart_roml_banks, kHalf) < 0
        || snapshot_module_write_byte_array(m, cart_romh_banks, kHalf) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int stardos_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, "CARTSTARDOS", 0, 1, true);
    if (m == nullptr) {
        return -1;
    }
    uint64_t clk = ALARM_CLOCK_NEVER;
    uint32_t stored = 0;
    uint8_t on = 0;
    std::vector<uint8_t> rom(2 * kHalf);
    bool bad = snapshot_module_read_qword(m, &clk) < 0 || snapshot_module_read_dword(m, &stored) < 0
               || snapshot_module_read_byte(m, &on) < 0
               || snapshot_module_read_byte_array(m, rom.data(), 2 * kHalf) < 0;
    snapshot_module_close(m);
    int level = (int32_t)stored;
    if (bad || on > 1 || level < 0 || level > kMaxCharge) {
        return -1;
    }
    if (add() < 0) {
        return -1;
    }
    memcpy(cart_roml_banks, rom.data(), kHalf);
    memcpy(cart_romh_banks, rom.data() + kHalf, kHalf);
    charge = level;
    set_enabled(on);
    cart_rom_alarm_restore(rom_alarm, clk, &alarm_clk);
    return 0;
}
