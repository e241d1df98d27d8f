// MMC Replay: the registers at $DE00/$DE01 and $DF10-$DF13, the windows in
// I/O-1 and I/O-2, the clock port, the mapping logic and the memory handlers
// that re-create the machine's own map while the CPU is held in Ultimax.
#include "cart/flash/mmcreplay.h"

#include "c64/bus/c64io.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/flash/mmcreplay_internal.h"
#include "chips/memory/i2c_eeprom.h"
#include "chips/storage/sdcard.h"
#include "framework/machine/ram.h"
#include "monitor/monitor.h"
#include "video/vicii/vicii.h"

namespace mmcr {

// The store handlers change the raw bits and must then call config_changed, because the memory
// handlers work mostly from the derived fields; a bit changed alone leaves the old map in force.
Regs regs;
flash040_context_t flash;
bool flash_ready = false;
std::vector<uint8_t> ram;
flashcart_image_t image = {kName, kId};
log_t mmcr_log = LOG_DEFAULT;
// set_flag stores this setting without recomputing anything, so the map follows at the next
// config_changed, for instance at reset.
int rescue_mode = 0;
int clockport_id = 0;
clockport_device_t *clockport = nullptr;

namespace {

// Bank 57 and address $9E05 give 57 * 0x2000 + 0x1E05 = 0x73E05. The masks keep every result below
// 0x80000, the size of the flash and of the RAM, so callers need no range check.
uint32_t at(int bank, uint16_t addr)
{
    return uint32_t(bank & 63) * 0x2000 + (addr & 0x1fff);
}

uint8_t flash_read(uint32_t addr)
{
    return flashcart_chip_read(&flash, flash_ready, addr);
}

void flash_store(uint32_t addr, uint8_t value)
{
    flashcart_chip_store(&flash, flash_ready, addr, value);
}

uint8_t &ram_at(int bank, uint16_t addr)
{
    static uint8_t none = 0xff;
    return ram.empty() ? none : ram[at(bank, addr)];
}

// Bit 0 or bit 1 of the CPU port's data register is 0.
bool port_low(void)
{
    return (pport.data & 3) != 3;
}

// ROMH needs HIRAM alone on a C64, as the KERNAL does, while port_low serves the areas that need
// LORAM too.
bool port_hiram_low(void)
{
    return (pport.data & 2) == 0;
}

/* -------- the mapping -------- */

void set_every_bank(int b)
{
    regs.roml_ram_bank = regs.romh_ram_bank = regs.window_bank = regs.a000_bank = b;
    regs.roml_bank = regs.romh_bank = b;
}

// Bank bits 3-5 from $DF13: the MMC Replay's own modes.
void config_bios_mode(void)
{
    Regs &r = regs;
    int bank6 = r.df13_bank * 8 + r.bank;
    r.mode = r.de00_0 + 2 * r.de00_1;
    if (r.df13_5) {
        // A neighbouring pair forms one 16 KiB bank: bank6 59 gives 58 for the lower half and 59
        // for the upper, and 58 gives the same. DE00.5 and DF11.5 then choose RAM or flash for
        // each half separately.
        int lo = bank6 & 0x3e, hi = lo + 1;
        r.a000_bank = hi;
        r.io1_window = r.io2_window = true;
        r.roml_from_ram = r.de00_5;
        r.romh_from_ram = r.df11_5;
        r.roml_ram_bank = r.window_bank = r.roml_bank = lo;
        r.romh_ram_bank = r.romh_bank = hi;
    } else if (r.df11_5) {
        r.roml_from_ram = r.romh_from_ram = false;
        if (r.df12_6) {
            r.io1_window = r.io2_window = true;
        }
        set_every_bank(bank6);
    } else if (r.df12_6) {
        r.roml_from_ram = r.romh_from_ram = false;
        // A $DE00 store of $22 matches, puts RAM in the ROMH half instead of the ROML half and
        // overrides the mode; $62 differs in bit 6 alone and takes the other branch.
        if (!r.de00_0 && r.de00_1 && r.de00_5 && !r.de00_6) {
            r.romh_from_ram = true;
            r.mode = CMODE_8KGAME;
        } else {
            r.roml_from_ram = r.de00_5;
        }
        r.io1_window = false;
        r.io2_window = true;
        set_every_bank(bank6);
    } else {
        r.romh_from_ram = false;
        r.roml_from_ram = r.de00_5 && !(!r.de00_0 && r.de00_1 && r.bank == 0 && !r.de00_6);
        r.io1_window = r.de01_6;
        r.io2_window = !r.de01_6;
        r.a000_bank = r.roml_bank = r.romh_bank = bank6;
        // Only two bank bits reach the RAM, so 32 KiB of it is in use: with $DF13 at 7, bank 6
        // means flash bank 62 but RAM bank 2.
        r.roml_ram_bank = r.romh_ram_bank = r.window_bank = r.bank & 3;
    }
}

// The Retro Replay compatible modes: the last 64 KiB of the flash.
void config_rr_mode(void)
{
    // Starts from flash everywhere in 16 KiB game mode, and the branches change what differs.
    // DF11.5 gives a plain cartridge map without emulation. Otherwise DE01.6 and DE00.5 pick one
    // of four maps; the two with RAM at ROMH run in Ultimax, where the memory handlers rebuild the
    // rest.
    Regs &r = regs;
    int top = 56 + r.bank;
    r.roml_from_ram = r.romh_from_ram = false;
    set_every_bank(top);
    r.mode = CMODE_16KGAME;
    if (r.df11_5) {
        r.io1_window = r.de01_6;
        r.io2_window = !r.de01_6 || r.de00_5;
        r.roml_from_ram = r.de00_5;
        if (r.de00_5) {
            r.window_bank = r.de01_1 ? top : 0;
        }
        return;
    }
    r.ultimax_emulation = true;
    if (r.de01_6 && !r.de00_5) {
        r.io1_window = true;
        r.io2_window = false;
    } else if (r.de01_6) {
        r.romh_from_ram = true;
        r.io1_window = r.io2_window = true;
        r.window_bank = r.de01_1 ? top : 0;
        r.mode = CMODE_ULTIMAX;
    } else if (!r.de00_5) {
        r.io1_window = false;
        r.io2_window = true;
        r.a000_bank = top;
    } else {
        int lo = (r.df13_bank * 8 + r.bank) & 0x3f;
        r.romh_from_ram = true;
        r.io1_window = false;
        r.io2_window = true;
        // Banks 6 and 7 still select RAM through lo, but flash falls back to bank 56. With $DF13
        // at 7, bank 6 gives RAM bank 62 and flash bank 56, while bank 5 gives 61 for both.
        r.a000_bank = r.roml_bank = r.romh_bank = (r.bank == 6 || r.bank == 7) ? 56 : top;
        r.roml_ram_bank = r.romh_ram_bank = lo;
        r.window_bank = r.de01_1 ? lo : 0;
        r.mode = CMODE_ULTIMAX;
    }
}

}  // namespace

void config_changed(bool write, bool release)
{
    // Cleared first because config_rr_mode only ever sets it; otherwise the flag would outlive a
    // switch to the other two maps.
    regs.ultimax_emulation = false;
    if (regs.df11_0) {
        config_bios_mode();
    } else if (rescue_mode) {
        regs.mode = CMODE_RAM;
        set_every_bank(0);
    } else {
        config_rr_mode();
    }
    // The cast can drop high bank bits, so the calls below pass the full numbers. ROMH needs its
    // own call because it differs from ROML in a DF13.5 pair, such as 58 and 59.
    uint8_t mode = uint8_t(regs.mode | (regs.roml_bank << CMODE_BANK_SHIFT));
    cart_set_main_config(mode, mode, (write ? CMODE_WRITE : 0) | (release ? CMODE_RELEASE_FREEZE : 0));
    cart_set_main_roml_bank(regs.roml_bank);
    cart_set_main_romh_bank(regs.romh_bank);
    // DE00.6 counts only for the recalculation its own store starts. Later changes see 0, so
    // config_bios_mode can then choose another map from otherwise equal bits.
    regs.de00_6 = 0;
}

// Sets bits only; the callers run config_changed afterwards to turn them into a map. $DF13 at 7
// with bank 0 makes both calculations start at flash bank 56.
void initial_state(void)
{
    Regs &r = regs;
    r.de01_6 = 0;
    r.roml_from_ram = r.romh_from_ram = false;
    r.de01_0 = 0;
    r.bank = 0;
    r.de00_0 = 0;
    r.de01_lock = false;
    r.de00_1 = 1;
    r.df13_bank = 7;
    r.regs_enabled = true;
    r.df13_5 = 0;
    r.df12_6 = 0;
    r.spi_enabled = true;
    r.de01_2 = 0;
    r.de01_1 = 0;
    r.de00_5 = 0;
}

void fill_ram(void)
{
    const ram_init_param_t pattern = {0xff, 2, 1, 256, 0xff, 0, 0, 0};
    if (!ram.empty()) {
        ram_init_with_pattern(ram.data(), kRamSize, &pattern);
    }
}

namespace {

/* -------- I/O-1: $DE00/$DE01 and the window -------- */

extern io_source_t io1_device;
// Declared ahead because the read handlers set io_source_valid in these entries, while the entries
// themselves point to the handlers.
extern io_source_t io2_device;
extern io_source_t clockport_device;

// A value of $90 gives 2 from bits 3-4 and 4 from bit 7, so bank 6.
void set_bank(uint8_t value)
{
    regs.bank = uint8_t(((value >> 3) & 3) | ((value >> 5) & 4));
}

void de00_store(uint8_t value)
{
    regs.de00_0 = value & 1;
    regs.de00_1 = (value >> 1) & 1;
    set_bank(value);
    regs.de00_5 = (value >> 5) & 1;
    regs.de00_6 = (value >> 6) & 1;
    // The other bits of the same store still count. The registers come back through DF12.6, bit 6
    // of $DF13, a freeze or a reset.
    if (value & 4) {
        regs.regs_enabled = false;
    }
    config_changed(true, (value & 0x40) != 0);
}

void de01_store(uint8_t value)
{
    Regs &r = regs;
    set_bank(value);
    r.de01_0 = value & 1;
    // The first $DE01 store under DF11.0 still gets through and sets the lock. After it only the
    // bank and the clock port bit change, until DF11.0 is cleared or a reset comes.
    if (!(r.de01_lock && r.df11_0)) {
        r.de01_1 = (value >> 1) & 1;
        r.de01_2 = (value >> 2) & 1;
        r.de01_6 = (value >> 6) & 1;
        if (r.df12_6 || r.df13_5) {
            // Bit 5 is active low: with DF11.0 set, $00 turns the SPI registers on and $20 turns
            // them off. Without DF11.0 the bit is just kept, and df11_store applies it on entering
            // that mode.
            r.de01_5_inverted = (value & 0x20) ? 0 : 1;
            if (r.df11_0) {
                r.spi_enabled = r.de01_5_inverted != 0;
                r.de01_lock = true;
            }
        }
    }
    if (r.df11_0) {
        r.de01_lock = true;
    }
    config_changed(true, false);
}

// Answers at both $DE00 and $DE01 and is no copy of the last store: bit 0 is 1 until a freeze, and
// bits 1 and 6 come from $DE01. Unfrozen with bank 5 and the rest clear, it gives $89.
uint8_t de00_value(void)
{
    return uint8_t((regs.frozen ? 0 : 1) | (regs.de01_1 << 1) | ((regs.bank & 3) << 3) | (regs.de01_6 << 6)
                   | ((regs.bank & 4) << 5));
}

// The window into RAM (DE00.5) or flash at window bank + page.
void window_store(uint16_t page, uint16_t addr, uint8_t value)
{
    // The windows show the last two pages of an 8 KiB bank: $DE42 with window bank 57 becomes
    // offset 0x1E42 and byte 0x73E42.
    uint16_t offset = uint16_t(page + (addr & 0xff));
    if (regs.de00_5) {
        ram_at(regs.window_bank, offset) = value;
    } else {
        flash_store(at(regs.window_bank, offset), value);
    }
}

uint8_t window_read(uint16_t page, uint16_t addr)
{
    uint16_t offset = uint16_t(page + (addr & 0xff));
    return regs.de00_5 ? ram_at(regs.window_bank, offset) : flash_read(at(regs.window_bank, offset));
}

// $DE02-$DE0F belong to the clock port while it is enabled.
bool clockport_owns(uint8_t low)
{
    return low >= 2 && low <= 0x0f && regs.de01_0;
}

void io1_store(uint16_t addr, uint8_t value)
{
    uint8_t low = addr & 0xff;
    if (regs.regs_enabled && low < 2) {
        low == 0 ? de00_store(value) : de01_store(value);
        return;
    }
    // The clock port's claim holds only while the registers are enabled. Once they are off, an
    // open window covers the whole page, $DE00 and $DE01 included.
    if (regs.io1_window && !(regs.regs_enabled && clockport_owns(low))) {
        window_store(0x1e00, addr, value);
    }
}

uint8_t io1_read(uint16_t addr)
{
    uint8_t low = addr & 0xff;
    // Assumed valid and withdrawn at the end if nothing answers, which leaves the read to another
    // source such as the clock port.
    io1_device.io_source_valid = 1;
    if (regs.regs_enabled && low < 2) {
        return de00_value();
    }
    if (regs.io1_window && !(regs.regs_enabled && clockport_owns(low))) {
        return window_read(0x1e00, addr);
    }
    io1_device.io_source_valid = 0;
    return 0;
}

/* -------- I/O-2: $DF10-$DF13 and the window -------- */

void df11_store(uint8_t value)
{
    regs.df11_0 = value & 1;
    regs.df11_5 = (value >> 5) & 1;
    sdcard_set_card_select((value & 2) ? 0 : 1);
    sdcard_set_spi_speed((value >> 2) & 1);
    sdcard_set_trigger_mode((value >> 6) & 1);
    // Entering this mode applies the DE01.5 kept earlier. If the kept value is 0, $DF10-$DF13
    // vanish at once, $DF11 included, until a suitable $DE01 store or a reset brings them back.
    if (regs.df11_0) {
        regs.spi_enabled = regs.de01_5_inverted != 0;
    } else {
        regs.de01_lock = false;
    }
    config_changed(false, false);
}

void df12_store(uint8_t value)
{
    regs.df12_6 = (value >> 6) & 1;
    if (regs.df12_6) {
        regs.regs_enabled = true;
    }
    if (!regs.df11_0) {
        // bits 1 and 4 go to the EEPROM's other pins, which it ignores
        i2c_eeprom_write_lines((value >> 7) & 1, (value >> 5) & 1);
    }
    config_changed(false, false);
}

void df13_store(uint8_t value)
{
    regs.df13_bank = value & 7;
    regs.df13_5 = (value >> 5) & 1;
    if (value & 0x40) {
        regs.regs_enabled = true;
    }
    config_changed(false, false);
}

// The registers $DF10-$DF13 while they act: the register number, else -1.
int spi_register(uint16_t addr)
{
    uint8_t low = addr & 0xff;
    // A refused address is handled as part of the I/O-2 window, so $DF13 reaches window data while
    // DF12.6 is clear, provided the window is open.
    if (!regs.spi_enabled || low < 0x10 || low > 0x13 || (low == 0x13 && !regs.df12_6)) {
        return -1;
    }
    return low - 0x10;
}

void io2_store(uint16_t addr, uint8_t value)
{
    switch (spi_register(addr)) {
        case 0: sdcard_write_byte(value); return;
        case 1: df11_store(value); return;
        case 2: df12_store(value); return;
        case 3: df13_store(value); return;
        default: break;
    }
    if (regs.io2_window) {
        window_store(0x1f00, addr, value);
    }
}

uint8_t df12_value(void)
{
    int eeprom = regs.df11_0 ? 0 : i2c_eeprom_read_data();
    // Bit 3 means a card is present, bit 4 that it is write-protected. An idle, writable card with
    // DE00.1 as the only other set bit reads $0C.
    return uint8_t(sdcard_is_busy() | (regs.de00_0 << 1) | (regs.de00_1 << 2) | (sdcard_is_card_missing() ? 0 : 8)
                   | (sdcard_is_writable() ? 0 : 0x10) | (eeprom ? 0x20 : 0));
}

uint8_t io2_read(uint16_t addr)
{
    io2_device.io_source_valid = 1;
    switch (spi_register(addr)) {
        case 0: return sdcard_read_byte();
        case 1:
            return uint8_t(regs.df11_0 | (sdcard_get_card_select() << 1) | (sdcard_get_spi_speed() << 2)
                           | (regs.df11_5 << 5) | (sdcard_get_trigger_mode() << 6));
        case 2: return df12_value();
        case 3: return uint8_t((regs.df13_5 << 5) | regs.df13_bank);
        default: break;
    }
    if (regs.io2_window) {
        return window_read(0x1f00, addr);
    }
    io2_device.io_source_valid = 0;
    return 0;
}

/* -------- the clock port -------- */

// Stores and reads reach the device whatever DE01.0 says.
void cp_store(uint16_t addr, uint8_t value)
{
    if (clockport != nullptr) {
        clockport->store(addr & 0x0f, value, clockport->device_context);
    }
}

uint8_t cp_read(uint16_t addr)
{
    clockport_device.io_source_valid = 0;
    if (clockport == nullptr) {
        return 0;
    }
    return clockport->read(addr & 0x0f, &clockport_device.io_source_valid, clockport->device_context);
}

uint8_t cp_peek(uint16_t addr)
{
    return clockport != nullptr ? clockport->peek(addr & 0x0f, clockport->device_context) : 0;
}

int dump(void *, uint16_t)
{
    monitor_out("Clockport is %s.\n", regs.de01_0 ? "enabled" : "disabled");
    monitor_out("Clockport device: %s.\n", clockport_get_device_name(clockport_id));
    return 0;
}

io_source_t io1_device = {kName, IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0, io1_store, io1_read,
                          nullptr, dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t io2_device = {kName, IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 0, io2_store, io2_read,
                          nullptr, dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t clockport_device = {"MMC Replay Clockport", IO_DETACH_RESOURCE, "MMCRClockPort", 0xde02, 0xde0f,
                                0x0f, 0, cp_store, cp_read, cp_peek, dump, kId, IO_PRIO_NORMAL, 0,
                                IO_MIRROR_NONE};
io_source_list_t *io1_item = nullptr;
io_source_list_t *io2_item = nullptr;
io_source_list_t *cp_item = nullptr;

/* -------- memory -------- */

uint8_t roml_read(uint16_t addr)
{
    // A C64 shows RAM at $8000 when either port bit is low, but Ultimax ignores the port, so the
    // test is made here. The rescue case arises when that setting is switched on while an emulated
    // map is active, since the rescue map itself has the flag clear.
    if (regs.ultimax_emulation && port_low()) {
        return rescue_mode ? flash_read(at(cart_roml_bank, addr)) : mem_read_without_cart(addr);
    }
    if (regs.roml_from_ram) {
        return ram_at(regs.roml_ram_bank, addr);
    }
    return flash_read(at(cart_roml_bank, addr));
}

void ultimax_roml_store(uint16_t addr, uint8_t value)
{
    if (regs.ultimax_emulation && port_low()) {
        if (rescue_mode) {
            flash_store(at(cart_roml_bank, addr), value);
        }
        mem_store_without_cart(addr, value);
    } else if (regs.roml_from_ram) {
        ram_at(regs.roml_ram_bank, addr) = value;
    } else {
        flash_store(at(cart_roml_bank, addr), value);
    }
}

uint8_t romh_read(uint16_t addr)
{
    if (regs.ultimax_emulation && port_hiram_low()) {
        return mem_read_without_cart(addr);
    }
    if (regs.romh_from_ram) {
        return ram_at(regs.romh_ram_bank, addr);
    }
    return flash_read(at(cart_romh_bank, addr));
}

void ultimax_romh_store(uint16_t addr, uint8_t value)
{
    // With flash at ROMH and HIRAM high the store is dropped, so the flash cannot be programmed
    // through this area.
    if (!regs.ultimax_emulation) {
        return;
    }
    if (port_hiram_low()) {
        mem_store_without_cart(addr, value);
    } else if (regs.romh_from_ram) {
        ram_at(regs.romh_ram_bank, addr) = value;
    }
}

uint8_t a000_read(uint16_t addr)
{
    if (!regs.ultimax_emulation) {
        return vicii_read_phi1();
    }
    // Ultimax leaves $A000-$BFFF unmapped, so the upper half of a 16 KiB cartridge is supplied
    // here from a000_bank while both port bits are 1; otherwise the machine's own map answers.
    if (port_low() || regs.df11_0) {
        return mem_read_without_cart(addr);
    }
    return flash_read(at(regs.a000_bank, addr));
}

void a000_store(uint16_t addr, uint8_t value)
{
    // Under emulation every store reaches the machine's memory, even where a000_read answers from
    // flash, as a C64 write goes to the RAM under a ROM. DF11.0 is clear then, because
    // config_changed permits emulation only without it.
    if (regs.ultimax_emulation && (port_low() || !regs.df11_0)) {
        mem_store_without_cart(addr, value);
    }
}

// $1000-$7FFF and $C000-$CFFF: the machine's own memory under emulation.
uint8_t low_read(uint16_t addr)
{
    return regs.ultimax_emulation ? mem_read_without_cart(addr) : vicii_read_phi1();
}

void low_store(uint16_t addr, uint8_t value)
{
    if (regs.ultimax_emulation) {
        mem_store_without_cart(addr, value);
    }
}

// The VIC-II always sees RAM.
int ultimax_fetch(uint16_t, uint8_t *)
{
    return 0;
}

// The monitor's view: the arrays, without touching the flash's state.
int peek_mem(uint16_t addr, uint8_t *value)
{
    // The areas follow from the cartridge lines alone, without the CPU port tests of the read
    // handlers, so the monitor sees the cartridge even where the CPU sees RAM. A result of 0 means
    // the address is not the cartridge's.
    bool ultimax = cart_main_lines.ultimax_phi2 != 0;
    bool roml = addr >= 0x8000 && addr <= 0x9fff && (ultimax || cart_main_lines.exrom);
    bool romh = (addr >= 0xe000 && ultimax) || (addr >= 0xa000 && addr <= 0xbfff && !ultimax
                                                 && cart_main_lines.exrom && cart_main_lines.game);
    if (!roml && !romh) {
        return 0;
    }
    if ((roml && regs.roml_from_ram) || (romh && regs.romh_from_ram)) {
        *value = ram_at(roml ? regs.roml_ram_bank : regs.romh_ram_bank, addr);
    } else {
        *value = cart_roml_banks[at(roml ? cart_roml_bank : cart_romh_bank, addr)];
    }
    return 1;
}

void reset(void)
{
    // initial_state leaves this bit alone and config_changed tests it first, so it must be cleared
    // here for a reset to end in the Retro Replay or rescue map.
    regs.df11_0 = 0;
    initial_state();
    if (rescue_mode) {
        log_debug(mmcr_log, "MMCREPLAY: Rescue Mode enabled");
    }
    config_changed(false, false);
    if (flash_ready) {
        flash040core_reset(&flash);
    }
    if (clockport != nullptr && clockport->reset != nullptr) {
        clockport->reset(clockport->device_context);
    }
}

// DE01.2 blocks the freeze; initial_state and freeze itself clear it.
int freeze_allowed(void)
{
    return regs.de01_2 ? 0 : 1;
}

void freeze(void)
{
    // The bits of $DF11-$DF13 are kept, so DF11.0 still decides which calculation runs. In the
    // Retro Replay modes flash bank 56 appears.
    Regs &r = regs;
    r.de00_0 = 1;
    r.frozen = true;
    r.de00_1 = 1;
    r.regs_enabled = true;
    r.de00_5 = r.de00_6 = 0;
    r.bank = 0;
    r.de01_0 = 0;
    r.de01_1 = 1;
    r.de01_2 = 0;
    r.spi_enabled = false;
    r.de01_5_inverted = 0;
    r.de01_6 = 0;
    config_changed(false, false);
    if (flash_ready) {
        flash040core_reset(&flash);
    }
}

}  // namespace

// I/O-1 first: its answer comes before the clock port's.
void register_sources(void)
{
    io1_item = io_source_register(&io1_device);
    io2_item = io_source_register(&io2_device);
    cp_item = io_source_register(&clockport_device);
}

void unregister_sources(void)
{
    for (io_source_list_t **item : {&io1_item, &io2_item, &cp_item}) {
        if (*item != nullptr) {
            io_source_unregister(*item);
            *item = nullptr;
        }
    }
}

}  // namespace mmcr

// There are no entries for $0000-$0FFF and $D000-$DFFF, where Ultimax mode still maps RAM and I/O.
// The powerup hook only refills the RAM; the registers are left to reset.
const cart_extra_hooks_t mmcreplay_extra_hooks = {
    .roml_read = mmcr::roml_read,
    .romh_read = mmcr::romh_read,
    .ultimax_roml_store = mmcr::ultimax_roml_store,
    .ultimax_romh_store = mmcr::ultimax_romh_store,
    .peek_mem = mmcr::peek_mem,
    .ultimax_fetch = mmcr::ultimax_fetch,
    .powerup = mmcr::fill_ram,
    .reset = mmcr::reset,
    .flush = mmcreplay_flush_image,
    .bin_save = mmcreplay_bin_save,
    .crt_save = mmcreplay_crt_save,
    .ultimax_1000_7fff_read = mmcr::low_read,
    .ultimax_1000_7fff_store = mmcr::low_store,
    .ultimax_a000_bfff_read = mmcr::a000_read,
    .ultimax_a000_bfff_store = mmcr::a000_store,
    .ultimax_c000_cfff_read = mmcr::low_read,
    .ultimax_c000_cfff_store = mmcr::low_store,
    .freeze_allowed = mmcr::freeze_allowed,
    .freeze = mmcr::freeze};
