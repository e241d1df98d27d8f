// Retro Replay: a freezer with a 128 KiB flash chip in place of its ROM,
// 32 KiB of RAM, two control registers at $DE00/$DE01, a RAM window in the
// I/O areas, a clock port and the Nordic Replay's RAM at $A000 mode. The
// flash jumper boots into flash mode (no freeze, ROML stores program the
// chip); the bank jumper picks the 64 KiB half of the flash.
#include "cart/freezer/retroreplay.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/io/clockport.h"
#include "cart/core/crt.h"
#include "cart/flash/flashcart_common.h"
#include "cart/core/gamecart_common.h"
#include "chips/memory/flash040.h"
#include "framework/core/alarm.h"
#include "framework/settings/cmdline.h"
#include "framework/core/log.h"
#include "framework/machine/ram.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/util.h"
#include "monitor/monitor.h"
#include "video/vicii/vicii.h"

namespace {

constexpr int kId = 36;
constexpr uint32_t kFlashSize = 0x20000;
constexpr uint32_t kHalf = 0x10000;
constexpr uint32_t kRamSize = 0x8000;
// Length of time, counted on maincpu_clock, that a button press stays visible in the status byte
// before button_released() clears it.
constexpr uint64_t kButtonCycles = 608400;
constexpr const char *kName = "Retro Replay";
constexpr const char *kSnapName = "CARTRR";
constexpr const char *kFlashSnapName = "FLASH040RR";

// settings
int flash_jumper = 0;
int bank_jumper = 0;
int bios_write = 0;
int revision = 0;
int clockport_id = 0;

// state
int regs_enabled = 1;
int frozen = 0;
int current_mode = 0;
int bank = 0;
// This flag and the next two keep the register bit in place (2, 4 and 0x40) instead of 0 or 1.
// status_byte() ORs reu_mapping in unshifted, so a plain 1 there would land on the wrong bit.
int allow_bank = 0;
int no_freeze = 0;
int reu_mapping = 0;
int clockport_enabled = 0;
// Latch for $DE01: outside flash mode the first store fixes allow_bank, no_freeze and reu_mapping,
// and later stores can't alter them until retroreplay_config_init() clears this.
int de01_written = 0;
int ram_a000 = 0;
uint8_t button_pressed = 0;
uint8_t enabled = 0;
// Start of the selected half within the flash. It is the upper half while the bank jumper is off,
// because attach puts the image's first 64 KiB there.
uint32_t flash_offset = kHalf;

flash040_context_t flash;
bool flash_ready = false;
alarm_t *button_alarm = nullptr;
clockport_device_t *clockport = nullptr;
flashcart_image_t image = {kName, kId};

uint8_t *ram(void)
{
    return cart_export_ram;
}

// ram_a000 alone is not enough, since de00_store() also sets it on revision 0, where no RAM
// appears at $A000 and only the I/O windows use the flag.
bool nordic_ram(void)
{
    return revision == 1 && ram_a000;
}

// Without allow_bank the windows stay on the first 8 KiB of RAM whatever the bank. With it, the
// low two bank bits choose one of four pages: bank 6 gives 6 & 3 = 2, offset 0x4000.
uint32_t ram_offset(void)
{
    return allow_bank ? uint32_t(cart_roml_bank & 3) * 0x2000 : 0;
}

// Accepts a full CPU address as well as an offset, since only the low 13 bits count. Bank 3 and
// $9E05 with flash_offset 0x10000 give 0x10000 + 0x6000 + 0x1E05 = 0x17E05.
uint32_t flash_addr(int b, uint16_t low13)
{
    return flash_offset + uint32_t(b) * 0x2000 + (low13 & 0x1fff);
}

uint8_t flash_read(uint32_t addr)
{
    return flashcart_chip_read(&flash, flash_ready, addr);
}

void flash_store(uint32_t addr, uint8_t value)
{
    flashcart_chip_store(&flash, flash_ready, addr, value);
}

// The bank travels in the upper bits of the phi2 mode only; the first mode is passed without one.
void set_config(int mode, int phi2, unsigned int flags)
{
    cart_set_main_config(uint8_t(mode), uint8_t(phi2 | (bank << CMODE_BANK_SHIFT)), flags);
}

// Start-up state shared by attach, reset and configuration. current_mode must follow the lines set
// here, because window_read() and roml_read() decide from it and not from the lines.
void boot_config(void)
{
    current_mode = flash_jumper ? CMODE_RAM : CMODE_8KGAME;
    bank = 0;
    cart_set_main_config(uint8_t(current_mode), uint8_t(current_mode), 0);
}

/* -------- I/O-1: registers and the REU window -------- */

void de00_store(uint8_t v)
{
    // Flash mode knows two line settings: CMODE_RAM passes unchanged, and every other value has
    // its mode bits cleared to 0, which is EXROM low and GAME high. The bank and flag bits are
    // kept.
    if (flash_jumper && (v & 3) != CMODE_RAM) {
        v &= 0xfc;
    }
    // Bank bits 0-1 come from value bits 3-4 and bank bit 2 from value bit 7. For 0x98 that is 3 |
    // 4 = bank 7.
    bank = ((v >> 3) & 3) | ((v >> 5) & 4);
    current_mode = v & 3;
    int phi2;
    unsigned int flags = CMODE_WRITE;
    // The mask ignores the bank bits 3, 4 and 7, so 0x22 and 0x2A both match, the latter with bank
    // 1. On revision 1 the lines go to 16k game without CMODE_EXPORT_RAM: $8000 keeps showing
    // flash while romh_read() supplies RAM at $A000.
    if (revision == 1 && (v & 0x67) == 0x22) {
        current_mode = CMODE_16KGAME;
        ram_a000 = 1;
        phi2 = CMODE_16KGAME;
    } else {
        ram_a000 = 0;
        // Release must be handled before the frozen test below, so that the store that ends the
        // freeze also brings in its own mode bits.
        if (v & 0x40) {
            frozen = 0;
            flags |= CMODE_RELEASE_FREEZE;
        }
        if (v & 0x20) {
            flags |= CMODE_EXPORT_RAM;
        }
        phi2 = v & 3;
        // On revision 0 the same pattern leaves the cartridge lines off, but ram_a000 still makes
        // window_read() choose RAM for the I/O pages.
        if (revision == 0 && (v & 0x67) == 0x22) {
            ram_a000 = 1;
            current_mode = CMODE_RAM;
            phi2 = CMODE_RAM;
        }
    }
    // Until a store with bit 6 set, the mode bits have no effect and Ultimax is held. The bank
    // from this store still counts, as set_config() passes it on.
    if (frozen) {
        current_mode = CMODE_ULTIMAX;
        phi2 = CMODE_ULTIMAX;
    }
    set_config(CMODE_8KGAME, phi2, flags);
    // Done last: a store with bit 2 set still applies its bank and mode in full, and only the
    // following accesses find the registers closed.
    if (v & 4) {
        regs_enabled = 0;
    }
}

void de01_store(uint8_t v)
{
    bank = ((v >> 3) & 3) | ((v >> 5) & 4);
    if (flash_jumper) {
        if (bank_jumper) {
            // Bit 5 works inverted here. With the bank jumper set, 0x00 selects bank 8 and 0x20
            // bank 0; since the jumper also puts flash_offset at 0, bank 8 starts at flash address
            // 0x10000 and the whole chip can be reached.
            bank += (v & 0x20) ? 0 : 8;
        }
        // No latch in flash mode: each store sets these two again, and the REU mapping is forced
        // off.
        allow_bank = v & 2;
        no_freeze = v & 4;
        reu_mapping = 0;
    } else {
        if (!de01_written) {
            allow_bank = v & 2;
            no_freeze = v & 4;
            reu_mapping = v & 0x40;
            de01_written = 1;
        }
        // Outside the latch, so the clock port can be switched on and off by any later store.
        clockport_enabled = v & 1;
    }
    // This register changes banks but not the mode, so the banks are set directly and current_mode
    // stays as the last $DE00 store or freeze left it.
    cart_set_main_romh_bank(bank);
    cart_set_main_roml_bank(bank);
    cart_apply_main_config();
}

// An enabled clock port takes $DE02-$DE0F away from the window. The rest of the page is open only
// with the REU mapping on and no freeze in progress.
bool reu_window_closed(uint8_t low)
{
    return (low <= 0x0f && clockport_enabled) || !reu_mapping || frozen;
}

void io1_store(uint16_t addr, uint8_t value)
{
    if (!regs_enabled) {
        return;
    }
    uint8_t low = addr & 0xff;
    if (low == 0) {
        de00_store(value);
    } else if (low == 1) {
        de01_store(value);
    } else if (!reu_window_closed(low) && (cart_export_ram_enabled || nordic_ram())) {
        // The window shows the RAM that lies at offset 0x1E00 of the 8 KiB page. With allow_bank
        // set and bank 2, a store to $DE20 lands at 0x1E00 + 0x4000 + 0x20 = 0x5E20.
        ram()[0x1e00 + ram_offset() + low] = value;
    }
}

// Bank bits 0-1 return in bits 3-4, bank bit 2 in bit 7 and bank bit 3 in bit 5. Bank 5 with
// allow_bank set and nothing else reads 0x08 | 0x80 | 0x02 = 0x8A.
uint8_t status_byte(void)
{
    int rb = cart_roml_bank;
    return uint8_t((flash_jumper ? 1 : 0) | (allow_bank ? 2 : 0) | (button_pressed ? 4 : 0) | ((rb & 3) << 3) |
                   ((rb & 8) ? 0x20 : 0) | reu_mapping | ((rb & 4) ? 0x80 : 0));
}

// Declared ahead because the read handlers set io_source_valid in the very devices whose
// initialisers name those handlers.
extern io_source_t io1_device;
extern io_source_t io2_device;
extern io_source_t clockport_device;

// The byte an I/O-1 or I/O-2 read sees at page base + low; -1 when unanswered.
int window_read(uint16_t page, uint8_t low)
{
    // RAM takes precedence over the mode, so the window answers even in 16k game or Ultimax, where
    // the flash would not.
    if (ram_a000 || cart_export_ram_enabled) {
        return ram()[page + ram_offset() + low];
    }
    if (current_mode == CMODE_16KGAME || current_mode == CMODE_ULTIMAX) {
        return -1;
    }
    return flash_read(flash_addr(cart_roml_bank, uint16_t(page + low)));
}

uint8_t io1_read(uint16_t addr)
{
    // Cleared first so that each early return counts as no answer; the flag is raised only once a
    // byte has really been supplied.
    io1_device.io_source_valid = 0;
    if (!regs_enabled) {
        return 0;
    }
    uint8_t low = addr & 0xff;
    if (low < 2) {
        io1_device.io_source_valid = 1;
        return status_byte();
    }
    if (reu_window_closed(low)) {
        return 0;
    }
    int v = window_read(0x1e00, low);
    io1_device.io_source_valid = v >= 0;
    return v >= 0 ? uint8_t(v) : 0;
}

/* -------- I/O-2: the RAM or flash page -------- */

void io2_store(uint16_t addr, uint8_t value)
{
    // With the REU mapping on, the window sits in I/O-1 and this page is closed;
    // reu_window_closed() makes the opposite test, so the two are not open together.
    if (!regs_enabled || frozen || reu_mapping || !(cart_export_ram_enabled || nordic_ram())) {
        return;
    }
    ram()[0x1f00 + ram_offset() + (addr & 0xff)] = value;
}

uint8_t io2_read(uint16_t addr)
{
    io2_device.io_source_valid = 0;
    if (!regs_enabled || frozen || reu_mapping) {
        return 0;
    }
    int v = window_read(0x1f00, addr & 0xff);
    io2_device.io_source_valid = v >= 0;
    return v >= 0 ? uint8_t(v) : 0;
}

int dump(void *, uint16_t)
{
    monitor_out("Hardware Revision: %d (%s Replay).\n", revision, revision == 1 ? "Nordic" : "Retro");
    monitor_out("Retro Replay registers are %s.\n", regs_enabled ? "enabled" : "disabled");
    monitor_out("Clockport is %s.\n", clockport_enabled ? "enabled" : "disabled");
    monitor_out("Clockport device: %s.\n", clockport_get_device_name(clockport_id));
    monitor_out("Freeze status: %s.\n", frozen ? "frozen" : "released");
    monitor_out("EXROM line: %s, GAME line: %s, Mode: %s\n", (current_mode & 2) ? "high" : "low",
                (current_mode & 1) ? "low" : "high", cart_config_string(uint8_t(current_mode)));
    monitor_out("ROM bank: %d\n", bank);
    monitor_out("$8000-$9FFF: %s\n", cart_export_ram_enabled ? "RAM" : "ROM");
    monitor_out("$A000-$BFFF: %s\n", ram_a000 ? "RAM" : "ROM");
    monitor_out("$DF00-$DFFF: %s\n", (ram_a000 || cart_export_ram_enabled) ? "RAM" : "ROM");
    return 0;
}

/* -------- the clock port -------- */

void cp_store(uint16_t addr, uint8_t value)
{
    if (addr >= 2 && clockport_enabled && clockport != nullptr) {
        clockport->store(addr, value, clockport->device_context);
    }
}

uint8_t cp_read(uint16_t addr)
{
    clockport_device.io_source_valid = 0;
    if (addr < 2 || !clockport_enabled) {
        return 0;
    }
    // An enabled port without a device still answers, with 0. A device gets the pointer to the
    // flag and can withdraw the answer itself.
    clockport_device.io_source_valid = 1;
    if (clockport == nullptr) {
        return 0;
    }
    return clockport->read(addr, &clockport_device.io_source_valid, clockport->device_context);
}

uint8_t cp_peek(uint16_t addr)
{
    if (addr >= 2 && clockport_enabled && clockport != nullptr) {
        return clockport->peek(addr, clockport->device_context);
    }
    return 0;
}

int cp_dump(void *, uint16_t)
{
    return clockport != nullptr ? clockport->dump(clockport->device_context) : 0;
}

io_source_t io1_device = {kName, IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0, io1_store, io1_read,
                          nullptr, dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t io2_device = {kName, IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 0, io2_store, io2_read,
                          nullptr, dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
// Overlaps io1_device at $DE02-$DE0F. Reads don't collide: with the port enabled
// reu_window_closed() silences io1_read() there, and with it disabled cp_read() leaves its own
// flag at 0.
io_source_t clockport_device = {"Retro Replay Clockport", IO_DETACH_RESOURCE, "RRClockPort", 0xde02, 0xde0f,
                                0x0f, 0, cp_store, cp_read, cp_peek, cp_dump, kId, IO_PRIO_NORMAL, 0,
                                IO_MIRROR_NONE};
export_t entry = {kName, 1, 1, &io1_device, &io2_device, kId};
io_source_list_t *io1_item = nullptr;
io_source_list_t *io2_item = nullptr;
io_source_list_t *cp_item = nullptr;

void close_clockport(void)
{
    clockport_device_close(&clockport);
}

/* -------- the freeze button -------- */

void button_released(uint64_t, void *)
{
    button_pressed = 0;
    alarm_unset(button_alarm);
}

int freeze_allowed(void)
{
    // The press is recorded even if the freeze is then refused, so software can poll the button
    // through bit 2 of the status byte. A second press restarts the delay.
    button_pressed = 1;
    if (button_alarm != nullptr) {
        alarm_unset(button_alarm);
        alarm_set(button_alarm, maincpu_clock + kButtonCycles);
    }
    // In flash mode the freeze logic is inert: taking the NMI would leave the
    // line asserted with nobody to release it.
    return (no_freeze || flash_jumper) ? 0 : 1;
}

void freeze(void)
{
    if (flash_jumper) {
        return;
    }
    // Brings back a cartridge that had switched itself off through $DE00; otherwise the freezer
    // code could not reach the registers to release the freeze.
    regs_enabled = 1;
    frozen = 1;
    current_mode = CMODE_ULTIMAX;
    cart_set_main_config(CMODE_ULTIMAX, CMODE_ULTIMAX, 0);
}

/* -------- memory -------- */

uint8_t roml_read(uint16_t addr)
{
    if (frozen) {
        return vicii_read_phi1();
    }
    if (cart_export_ram_enabled) {
        // Here the RAM bank follows the low bank bits even without allow_bank, unlike
        // ram_offset(), which serves the I/O windows and $A000.
        return ram()[uint32_t(cart_roml_bank & 3) * 0x2000 + (addr & 0x1fff)];
    }
    // Nordic RAM mode also runs as 16k game, so it has to be tested separately for $8000 to keep
    // showing the flash.
    if (nordic_ram() || current_mode != CMODE_16KGAME) {
        return flash_read(flash_addr(cart_roml_bank, addr));
    }
    return vicii_read_phi1();
}

void ultimax_roml_store(uint16_t addr, uint8_t value)
{
    if (cart_export_ram_enabled) {
        ram()[uint32_t(cart_roml_bank & 3) * 0x2000 + (addr & 0x1fff)] = value;
    } else if (flash_jumper) {
        flash_store(flash_addr(cart_roml_bank, addr), value);
    }
}

// Returns 1 only when flash mode has RAM exported. Outside flash mode the RAM takes the byte on
// revision 1 alone, and the result is still 0.
int roml_store(uint16_t addr, uint8_t value)
{
    if (flash_jumper) {
        if (cart_export_ram_enabled) {
            ram()[uint32_t(cart_roml_bank & 3) * 0x2000 + (addr & 0x1fff)] = value;
            return 1;
        }
        flash_store(flash_addr(cart_roml_bank, addr), value);
        return 0;
    }
    if (revision == 1 && cart_export_ram_enabled) {
        ram()[uint32_t(cart_roml_bank & 3) * 0x2000 + (addr & 0x1fff)] = value;
    }
    return 0;
}

// Stores to the RAM at $8000: the cartridge's RAM takes them as ROML stores
// do; the flash is not selected.
int ram_watch(uint16_t addr, uint8_t value)
{
    return (flash_jumper && !cart_export_ram_enabled) ? 0 : roml_store(addr, value);
}

// During a freeze the Nordic RAM is served from here, while romh_read() goes back to the flash.
uint8_t ultimax_a000_read(uint16_t addr)
{
    return (nordic_ram() && frozen) ? ram()[ram_offset() + (addr & 0x1fff)] : vicii_read_phi1();
}

void ultimax_a000_store(uint16_t addr, uint8_t value)
{
    if (nordic_ram() && frozen) {
        ram()[ram_offset() + (addr & 0x1fff)] = value;
    }
}

uint8_t romh_read(uint16_t addr)
{
    int b = cart_roml_bank;
    if (nordic_ram()) {
        if (!frozen) {
            return ram()[ram_offset() + (addr & 0x1fff)];
        }
        // Without allow_bank the low two bank bits are dropped, so bank 6 reads flash bank 4.
        return flash_read(flash_addr(allow_bank ? b : (b & ~3), addr));
    }
    // With RAM exported, the low bank bits already pick the RAM page at $8000. For bank 7 that is
    // RAM page 3, while ROMH stays on flash bank 4 unless allow_bank lets it follow.
    if (!allow_bank && cart_export_ram_enabled) {
        b &= ~3;
    }
    return flash_read(flash_addr(b, addr));
}

void romh_store(uint16_t addr, uint8_t value)
{
    if (nordic_ram() && !frozen) {
        ram()[ram_offset() + (addr & 0x1fff)] = value;
    } else {
        mem_store_all_ram(addr, value);
    }
}

// Returns 1 with the byte stored when the cartridge supplies the address, and 0 with value
// untouched otherwise.
int peek_mem(uint16_t addr, uint8_t *value)
{
    bool exrom = cart_main_lines.exrom != 0;
    bool game = cart_main_lines.game != 0;
    if (addr >= 0x8000 && addr <= 0x9fff) {
        *value = roml_read(addr);
        return 1;
    }
    bool a000 = addr >= 0xa000 && addr <= 0xbfff;
    if ((a000 && (exrom || !game)) || (!exrom && game && addr >= 0xe000)) {
        *value = romh_read(addr);
        return 1;
    }
    return 0;
}

// Offers no direct pointer for any address, as what a read returns depends on the freeze, RAM
// export and mode state tested in the read hooks.
void mmu_translate(unsigned int, uint8_t **base, uint32_t *start, uint32_t *limit)
{
    *base = nullptr;
    *start = 0;
    *limit = 0;
}

void powerup(void)
{
    const ram_init_param_t pattern = {0xff, 2, 1, 256, 0xff, 0, 0, 0};
    ram_init_with_pattern(ram(), kRamSize, &pattern);
}

// Leaves the $DE01 settings and their latch as they are; retroreplay_config_init() is the one that
// clears them.
void reset(void)
{
    regs_enabled = 1;
    frozen = 0;
    boot_config();
    if (flash_ready) {
        flash040core_reset(&flash);
    }
    if (clockport != nullptr && enabled) {
        clockport->reset(clockport->device_context);
    }
}

/* -------- write-back -------- */

bool erased(const uint8_t *p)
{
    return std::all_of(p, p + kHalf, [](uint8_t v) { return v == 0xff; });
}

// The image's first 64 KiB sit at flash offset 0x10000, its second at 0.
int crt_save(const char *filename)
{
    if (filename == nullptr || *filename == '\0') {
        return -1;
    }
    FILE *fd = crt_create_v11(filename, kId, revision, 1, 0, kName);
    if (fd == nullptr) {
        return -1;
    }
    bool second = !erased(cart_roml_banks);
    bool ok = true;
    // banks 0-7 are always written, so that a file with only banks 8-15
    // changed still reads back as a whole image
    for (int n = 0; n < (second ? 16 : 8) && ok; n++) {
        // Inverse of the swap in retroreplay_attach_setup(): bank 0 comes from 0x10000, bank 7
        // from 0x1E000, bank 8 from 0 and bank 15 from 0xE000.
        uint32_t at = n < 8 ? kHalf + uint32_t(n) * 0x2000 : uint32_t(n - 8) * 0x2000;
        crt_chip_header_t chip = {0, 2, uint16_t(n), 0x8000, 0x2000};
        ok = crt_write_chip(cart_roml_banks + at, &chip, fd) == 0;
    }
    // Reached after a failed packet too, so the file is closed on both paths and the flag tells
    // how the writing went.
    return crt_close_written(fd, ok ? 1 : 0);
}

// 64 KiB, or 128 KiB whenever the second half holds data; written through
// a temporary file beside the old one.
int bin_save(const char *filename)
{
    if (filename == nullptr || *filename == '\0') {
        return -1;
    }
    // The upper flash half goes first, restoring the file order. The result is 0x10000 or 0x20000
    // bytes, both sizes that retroreplay_bin_attach() accepts.
    std::vector<uint8_t> out(cart_roml_banks + kHalf, cart_roml_banks + kFlashSize);
    if (!erased(cart_roml_banks)) {
        out.insert(out.end(), cart_roml_banks, cart_roml_banks + kHalf);
    }
    return util_file_save_atomic(filename, out.data(), out.size());
}

int flush(void)
{
    return image.flush(crt_save, bin_save, -1);
}

/* -------- settings -------- */

void resync_if_enabled(void)
{
    // A jumper or revision change can put other bytes at the address the CPU is fetching from, so
    // the fetch window is renewed, though only while the cartridge is attached and its registers
    // are open.
    if (regs_enabled && enabled) {
        maincpu_resync_fetch_window();
    }
}

// The boot mode changes only at the next boot_config(), but the store and freeze handlers test the
// jumper at once.
int set_flash_jumper(int value, void *)
{
    flash_jumper = value ? 1 : 0;
    return 0;
}

int set_bank_jumper(int value, void *)
{
    bank_jumper = value ? 1 : 0;
    flash_offset = bank_jumper ? 0 : kHalf;
    resync_if_enabled();
    return 0;
}

int set_bios_write(int value, void *)
{
    bios_write = value ? 1 : 0;
    return 0;
}

int set_revision(int value, void *)
{
    revision = value ? 1 : 0;
    resync_if_enabled();
    return 0;
}

// An id of no device is refused even while detached: taken, it would fail
// every later attach.
int set_clockport(int value, void *)
{
    return clockport_set_owner_device(value, &clockport_id, &clockport, enabled != 0, kName);
}

const resource_int_t resources_int[] = {
    {"RRFlashJumper", 0, RES_SHARING_LOCAL, 0, &flash_jumper, set_flash_jumper, nullptr},
    {"RRBankJumper", 0, RES_SHARING_LOCAL, 0, &bank_jumper, set_bank_jumper, nullptr},
    {"RRBiosWrite", 0, RES_SHARING_LOCAL, 0, &bios_write, set_bios_write, nullptr},
    {"RRrevision", 0, RES_SHARING_LOCAL, 0, &revision, set_revision, nullptr},
    {"RRClockPort", 0, RES_SHARING_LOCAL, 0, &clockport_id, set_clockport, nullptr},
    RESOURCE_INT_LIST_END};

std::string clockport_help;

#define RR_SWITCH(opt, res, value, help)                                                                 \
    {                                                                                                    \
        opt, CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, res, (resource_value_t)(value), \
            nullptr, help, nullptr                                                                       \
    }

cmdline_option_t cmdline_options[] = {
    RR_SWITCH("-rrbioswrite", "RRBiosWrite", 1, "Enable saving of the RR ROM at exit"),
    RR_SWITCH("+rrbioswrite", "RRBiosWrite", 0, "Disable saving of the RR ROM at exit"),
    RR_SWITCH("-rrbankjumper", "RRBankJumper", 1, "Set RR Bank Jumper"),
    RR_SWITCH("+rrbankjumper", "RRBankJumper", 0, "Unset RR Bank Jumper"),
    RR_SWITCH("-rrflashjumper", "RRFlashJumper", 1, "Set RR Flash Jumper"),
    RR_SWITCH("+rrflashjumper", "RRFlashJumper", 0, "Unset RR Flash Jumper"),
    {"-rrrev", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "RRrevision", nullptr, "<Revision>",
     "Set RR Revision (0: Retro Replay, 1: Nordic Replay)", nullptr},
    {"-rrclockportdevice", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "RRClockPort", nullptr,
     "<device>", nullptr, nullptr},
    CMDLINE_LIST_END};

#undef RR_SWITCH

/* -------- attach -------- */

void chip_up(void)
{
    // Attach and snapshot loading can both find a chip already running, which must be shut down
    // before the context is initialised again. The chip works on cart_roml_banks itself, and that
    // is why the savers read from there.
    if (flash_ready) {
        flash040core_shutdown(&flash);
    }
    flash040core_init(&flash, maincpu_alarm_context, FLASH040_TYPE_010, cart_roml_banks);
    flash_ready = true;
}

void chip_down(void)
{
    flashcart_chip_down(&flash, flash_ready);
}

int common_attach(void)
{
    if (export_add(&entry) < 0) {
        return -1;
    }
    io1_item = io_source_register(&io1_device);
    io2_item = io_source_register(&io2_device);
    cp_item = io_source_register(&clockport_device);
    // Only a first attach opens the device; repeating it for an already enabled cartridge would
    // overwrite the pointer to the open one. If opening fails, the detach call undoes the
    // registrations above.
    if (!enabled && clockport_id != 0) {
        clockport = clockport_device_open(clockport_id, kName);
        if (clockport == nullptr) {
            retroreplay_detach();
            return -1;
        }
    }
    enabled = 1;
    if (button_alarm == nullptr && maincpu_alarm_context != nullptr) {
        button_alarm = alarm_new(maincpu_alarm_context, "NoFreezeAlarm", button_released, nullptr);
    }
    return 0;
}

}  // namespace

const cart_extra_hooks_t retroreplay_extra_hooks = {
    .roml_read = roml_read,
    .romh_read = romh_read,
    .ultimax_roml_store = ultimax_roml_store,
    .peek_mem = peek_mem,
    .mmu_translate = mmu_translate,
    .powerup = powerup,
    .reset = reset,
    .flush = flush,
    .bin_save = bin_save,
    .crt_save = crt_save,
    .ultimax_a000_bfff_read = ultimax_a000_read,
    .ultimax_a000_bfff_store = ultimax_a000_store,
    .roml_store = roml_store,
    .roml_ram_watch = ram_watch,
    .romh_store = romh_store,
    .freeze_allowed = freeze_allowed,
    .freeze = freeze};

int retroreplay_resources_init(void)
{
    return resources_register_int(resources_int);
}

int retroreplay_cmdline_options_init(void)
{
    clockport_option_help(cmdline_options, "-rrclockportdevice", clockport_help);
    return cmdline_register_options(cmdline_options);
}

void retroreplay_resources_shutdown(void)
{
    clockport_help.clear();
    clockport_help.shrink_to_fit();
}

int retroreplay_bin_attach(const char *filename, uint8_t *rawcart)
{
    image.forget();
    long size = cart_file_size(filename);
    // Unfilled space reads as erased flash. A 32 KiB file thus leaves the rest at 0xFF, and
    // bin_save() sees the second half as empty and writes 64 KiB.
    std::memset(rawcart, 0xff, kFlashSize);
    if ((size != 0x20000 && size != 0x10000 && size != 0x8000) ||
        util_file_load(filename, rawcart, size_t(size), UTIL_FILE_LOAD_RAW) < 0) {
        return -1;
    }
    if (common_attach() < 0) {
        return -1;
    }
    // Recorded only after everything has succeeded, so a failed attach leaves no file noted for
    // write-back.
    image.attached_raw();
    return 0;
}

int retroreplay_crt_attach(FILE *fd, uint8_t *rawcart, int subtype)
{
    image.forget();
    std::memset(rawcart, 0xff, kFlashSize);
    flashcart_crt_read_t got;
    // Packets are 8 KiB each, so the accepted counts stand for 32, 64 and 128 KiB.
    if (flashcart_crt_read_8k(fd, rawcart, 16, 16, false, &got) < 0 ||
        (got.packets != 4 && got.packets != 8 && got.packets != 16)) {
        return -1;
    }
    revision = subtype ? 1 : 0;
    if (common_attach() < 0) {
        return -1;
    }
    image.attached_crt(got);
    return 0;
}

void retroreplay_attach_setup(const uint8_t *rawcart)
{
    boot_config();
    // Swaps the halves: the image's first 64 KiB go to 0x10000, where flash_offset points with the
    // bank jumper off. The chip is started after the copy, on the finished contents.
    std::memcpy(cart_roml_banks, rawcart + kHalf, kHalf);
    std::memcpy(cart_roml_banks + kHalf, rawcart, kHalf);
    chip_up();
}

void retroreplay_config_init(void)
{
    regs_enabled = 1;
    frozen = 0;
    no_freeze = clockport_enabled = de01_written = reu_mapping = 0;
    allow_bank = 0;
    ram_a000 = 0;
    boot_config();
    if (flash_ready) {
        flash040core_reset(&flash);
    }
}

void retroreplay_detach(void)
{
    // Write-back needs the setting, a running chip and changed contents. It must come before
    // image.forget() and chip_down(), which drop the file details and the chip that it depends on.
    if (bios_write && flash_ready && flash.dirty) {
        image.write_back(crt_save, bin_save);
    }
    image.forget();
    chip_down();
    close_clockport();
    export_remove(&entry);
    for (io_source_list_t **item : {&io1_item, &io2_item, &cp_item}) {
        if (*item != nullptr) {
            io_source_unregister(*item);
            *item = nullptr;
        }
    }
    if (button_alarm != nullptr) {
        alarm_destroy(button_alarm);
        button_alarm = nullptr;
    }
    button_pressed = 0;
    // Lets the next common_attach() open the clock port device again.
    enabled = 0;
}

int retroreplay_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, 0, 3);
    if (m == nullptr) {
        return -1;
    }
    // The order is the one the reader's f[] expects. allow_bank, no_freeze and reu_mapping go out
    // as raw bits 2, 4 and 0x40.
    const uint8_t fields[] = {uint8_t(revision), uint8_t(regs_enabled), uint8_t(frozen), uint8_t(current_mode),
                              uint8_t(clockport_enabled), uint8_t(bank), uint8_t(de01_written),
                              uint8_t(allow_bank), uint8_t(no_freeze), uint8_t(reu_mapping), uint8_t(ram_a000),
                              uint8_t(flash_jumper), uint8_t(bank_jumper)};
    if (snapshot_module_write_byte_array(m, fields, sizeof fields) < 0 ||
        snapshot_module_write_dword(m, flash_offset) < 0 ||
        snapshot_module_write_byte_array(m, cart_roml_banks, kFlashSize) < 0 ||
        snapshot_module_write_byte_array(m, ram(), kRamSize) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    if (snapshot_module_close(m) < 0) {
        return -1;
    }
    // The chip state forms a module of its own, so the cartridge module has to be closed before
    // this.
    return flash040core_snapshot_write(s, &flash, kFlashSnapName);
}

int retroreplay_snapshot_read_module(snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 3, false, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    // revision, enabled, frozen, mode, clock port, bank, written, allow,
    // no freeze, REU, RAM at $A000, flash jumper, bank jumper
    uint8_t f[13] = {};
    bool v01 = minor >= 1, v02 = minor >= 2, v03 = minor >= 3;
    bool bad = false;
    for (int i = 0; i < 13 && !bad; i++) {
        // Minor 0 lacks the revision, frozen, mode and $A000 fields and holds 9 bytes; minor 1
        // adds the revision and $A000 for 11, minor 2 frozen for 12, minor 3 the mode for 13.
        // Absent fields stay 0.
        bool present = !((i == 0 || i == 10) && !v01) && !(i == 2 && !v02) && !(i == 3 && !v03);
        if (present) {
            bad = snapshot_module_read_byte(m, &f[i]) < 0;
        }
    }
    uint32_t offset = 0;
    std::vector<std::vector<uint8_t>> data{std::vector<uint8_t>(kFlashSize), std::vector<uint8_t>(kRamSize)};
    // The field count is 0 because the bytes were read one by one above; this call fetches just
    // the flash and RAM blocks.
    bad = bad || snapshot_module_read_dword(m, &offset) < 0 || cart_read_module_fields(m, f, 0, data) < 0;
    snapshot_module_close(m);
    // flash_addr() adds the offset without a range check, so a value other than the two half
    // starts is refused before live state is touched.
    if (bad || (offset != 0 && offset != kHalf)) {
        return -1;
    }
    std::memcpy(cart_roml_banks, data[0].data(), kFlashSize);
    // The chip context must exist before its own module can be read into it.
    chip_up();
    if (flash040core_snapshot_read(s, &flash, kFlashSnapName) < 0) {
        chip_down();
        return -1;
    }
    if (common_attach() < 0) {
        return -1;
    }
    std::memcpy(ram(), data[1].data(), kRamSize);
    revision = f[0] & 1;
    regs_enabled = f[1] & 1;
    frozen = f[2] & 1;
    // The masks keep each value in the form the handlers use: three flags hold their register bit,
    // and the bank keeps four bits because flash mode can add 8.
    current_mode = f[3] & 3;
    clockport_enabled = f[4] & 1;
    bank = f[5] & 15;
    de01_written = f[6] & 1;
    allow_bank = f[7] & 2;
    no_freeze = f[8] & 4;
    reu_mapping = f[9] & 0x40;
    ram_a000 = f[10] & 1;
    flash_jumper = f[11] & 1;
    bank_jumper = f[12] & 1;
    flash_offset = offset;
    // The flash now holds the snapshot's contents, so a later detach must not write them over the
    // file attached before.
    image.forget();
    return 0;
}
