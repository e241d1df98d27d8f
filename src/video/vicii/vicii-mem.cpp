// VIC-II memory access: the 16 KiB bank and RAM base per clock phase, the
// character ROM window, the base pointers the fetches and renderers use, and
// the byte the chip leaves on the bus in the first clock phase.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "cart/core/cartridge.h"
#include "c64/bus/c64export.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "video/raster/raster.h"
#include "video/vicii/vicii-internal.h"
#include "video/vicii/vicii.h"

// The cartridge's window in ultimax mode: the byte for an address of the
// upper 4 KiB of the chip's bank, or none when RAM shows there.

namespace {

// What the renderers last got, and the banks the recompute last saw.
uint8_t *last_screen_ptr;
uint8_t *last_chargen_ptr;
uint8_t *last_bitmap_low_ptr;
uint8_t *last_bitmap_high_ptr;
int last_vbank_phi1 = -1;
// No bank base is -1, so the first recompute after a reset counts as a bank change and reloads the
// idle byte if one is in use.
int last_vbank_phi2 = -1;

// RAM arrays handed to the chip besides the machine RAM (RAM expansions).
std::vector<const uint8_t *> known_ram;

uint8_t *chargen_rom(void)
{
    return mem_chargen_rom_ptr != nullptr ? mem_chargen_rom_ptr : mem_chargen_rom;
}

void remember_ram(const uint8_t *ptr)
{
    // The machine RAM is left out because it is known by offset 0. Entries are kept once and are
    // not removed here, so a pointer handed over earlier still passes vicii_ram_pointer_valid.
    if (ptr != nullptr && ptr != mem_ram
        && std::find(known_ram.begin(), known_ram.end(), ptr) == known_ram.end()) {
        known_ram.push_back(ptr);
    }
}

// Brings the chip up to the cycle before the current one, then runs a line
// end due now.
void catch_up_before_change(void)
{
    if (!vicii.initialized) {
        return;
    }
    // Cycles already passed must be fetched and drawn with the old banks, so callers run this
    // before they change anything. A fetch due exactly on clk is held back and sees the new
    // setting.
    uint64_t back = vicii_rmw_active() ? 2 : 1;
    uint64_t clk = maincpu_clock > back ? maincpu_clock - back : 0;
    for (;;) {
        bool draw_due = vicii.draw_clk <= clk;
        bool fetch_due = vicii.fetch_clk < clk;
        if (draw_due && (!fetch_due || vicii.draw_clk <= vicii.fetch_clk)) {
            vicii_raster_line_end();
        } else if (fetch_due) {
            vicii_fetch_alarm(0);
        } else {
            break;
        }
    }
    // A line end due by now must also be done first, or changes queued afterwards would land in
    // the finished line.
    if (maincpu_clock >= vicii.draw_clk) {
        vicii_raster_line_end();
    }
}

// Gives the renderers a new pointer at the right place in the line: before cycle 16 directly, up
// to cycle 54 from column cycle - 15, and later from the next line. A queued change leaves the
// field holding its old value for a while, so duplicates are recognised by comparing with last
// instead of with the field.
void hand_over(int cycle, uint8_t **field, uint8_t *value, uint8_t **last)
{
    raster_t *r = &vicii.raster;
    if (cycle < 16) {
        *field = value;
    } else if (value != *last) {
        if (cycle <= 54) {
            raster_changes_foreground_add_ptr(r, cycle - 15, field, value);
        } else {
            raster_changes_next_line_add_ptr(r, field, value);
        }
    }
    *last = value;
}

bool in_window(unsigned int addr, uint16_t mask, uint16_t value)
{
    return (addr & mask) == value;
}

}  // namespace

uint8_t *vicii_ram_default(void)
{
    return mem_ram;
}

int vicii_ram_pointer_valid(const uint8_t *ptr)
{
    return ptr == mem_ram
           || std::find(known_ram.begin(), known_ram.end(), ptr) != known_ram.end();
}

int64_t vicii_ram_offset(const uint8_t *ptr)
{
    // Goes through integers because subtracting pointers into different arrays is undefined in
    // C++. The result may be negative.
    return (int64_t)((intptr_t)ptr - (intptr_t)mem_ram);
}

uint8_t *vicii_ram_from_offset(int64_t offset)
{
    if (offset == 0) {
        return mem_ram;
    }
    // Accepts an exact match with the start of a remembered array, so an offset from a snapshot
    // cannot yield a pointer into the middle of one or to unknown memory.
    for (const uint8_t *p : known_ram) {
        if (vicii_ram_offset(p) == offset) {
            return const_cast<uint8_t *>(p);
        }
    }
    return nullptr;
}

void vicii_mem_reset_last(void)
{
    last_screen_ptr = last_chargen_ptr = last_bitmap_low_ptr = last_bitmap_high_ptr = nullptr;
    last_vbank_phi1 = last_vbank_phi2 = -1;
}

// Derives the screen, character and bitmap pointers from register $18, the banks, the address
// masks and the overlays. The register and bank fields must already hold their new values; cycle
// decides when the renderers see the result.
void vicii_memory_ptrs_recompute(int cycle)
{
    unsigned int d = vicii.regs[0x18];
    uint8_t *ram1 = vicii.ram_phi1;
    uint8_t *ram2 = vicii.ram_phi2;
    uint8_t *rom = chargen_rom();

    // Bits 1-3 of the register count 2 KiB steps: $15 gives $1000 before the bank is added. The
    // mask and offset are applied last, so they act on the bank bits too.
    unsigned int a = ((((d & 0x0e) << 10) + (unsigned int)vicii.vbank_phi1) & vicii.vaddr_mask_phi1)
                     | vicii.vaddr_offset_phi1;
    // The 8 KiB bitmap is kept as two 4 KiB halves because ROM or a cartridge can replace the
    // upper half alone.
    uint8_t *bitmap_low = ram1 + (a & 0xe000);
    uint8_t *bitmap_high = bitmap_low + 0x1000;
    unsigned int v = ((((d >> 4) << 10) + (unsigned int)vicii.vbank_phi2) & vicii.vaddr_mask_phi2)
                     | vicii.vaddr_offset_phi2;
    // Offset into the cartridge's window, brought into the range $1000-$1fff.
    uint16_t w = (uint16_t)((v & 0x0fff) | 0x1000);

    // With a cartridge window present the character ROM is not considered: the top 4 KiB of the
    // bank come from the cartridge, the rest from RAM. If the cartridge supplies no pointer, the
    // ordinary ROM test applies.
    uint8_t *p2 = export_lines.ultimax_phi2 ? cartridge_ultimax_phi2_ptr(w) : nullptr;
    if (p2 != nullptr) {
        vicii.screen_base_phi2 = (v & 0x3000) == 0x3000 ? p2 : ram2 + v;
    } else if (in_window(v, vicii.chargen_mask_phi2, vicii.chargen_value_phi2)) {
        vicii.screen_base_phi2 = rom + (v & 0x0c00);
    } else {
        vicii.screen_base_phi2 = ram2 + v;
    }

    uint8_t *chars;
    uint8_t *p1 = export_lines.ultimax_phi1 ? cartridge_ultimax_phi1_ptr(w) : nullptr;
    if (p1 != nullptr) {
        vicii.screen_base_phi1 = (v & 0x3000) == 0x3000 ? p1 : ram1 + v;
        chars = ram1 + a;
        if ((a & 0x3000) == 0x3000) {
            uint8_t *c = cartridge_ultimax_phi1_ptr((uint16_t)(a & 0x1fff));
            chars = c != nullptr ? c : chars;
        }
        // A bitmap in the bank's upper 8 KiB has its second half at $3000, exactly under the
        // cartridge window.
        if (a & 0x2000) {
            uint8_t *h = cartridge_ultimax_phi1_ptr(0x1000);
            bitmap_high = h != nullptr ? h : bitmap_high;
        }
    } else {
        uint16_t m = vicii.chargen_mask_phi1;
        uint16_t val = vicii.chargen_value_phi1;
        vicii.screen_base_phi1 = in_window(v, m, val) ? rom + (v & 0x0c00) : ram1 + v;
        // Tests the address of the bitmap's upper half, not that of the characters.
        if (in_window((a & 0xe000) | 0x1000, m, val)) {
            bitmap_high = rom;
        }
        chars = in_window(a, m, val) ? rom + (a & 0x0800) : ram1 + a;
    }

    // The idle byte was read from the old bank at the line end, so a new phi2 bank needs a fresh
    // read from the same offset.
    if (vicii.idle_data_location != 0 && vicii.vbank_phi2 != last_vbank_phi2) {
        unsigned int at = (unsigned int)vicii.vbank_phi2
                          + (vicii.idle_data_location == 2 ? 0x39ffu : 0x3fffu);
        int value = ram2[at & 0xffff];
        if (cycle < 16) {
            vicii.idle_data = value;
        } else {
            raster_changes_foreground_add_int(&vicii.raster, cycle - 15, &vicii.idle_data, value);
        }
    }

    hand_over(cycle, &vicii.screen_ptr, vicii.screen_base_phi2, &last_screen_ptr);
    hand_over(cycle, &vicii.bitmap_low_ptr, bitmap_low, &last_bitmap_low_ptr);
    hand_over(cycle, &vicii.bitmap_high_ptr, bitmap_high, &last_bitmap_high_ptr);
    hand_over(cycle, &vicii.chargen_ptr, chars, &last_chargen_ptr);
    last_vbank_phi1 = vicii.vbank_phi1;
    last_vbank_phi2 = vicii.vbank_phi2;
}

void vicii_memory_ptrs_refresh(void)
{
    // Without a set-up chip there is no beam position to place a change at; the settings stay
    // stored for a later recompute.
    if (vicii.initialized) {
        vicii_memory_ptrs_recompute(vicii_cycle());
    }
}

void vicii_update_memory_ptrs(void)
{
    vicii_memory_ptrs_refresh();
}

// --- banks and RAM bases ---

void vicii_banks_select(int phi1_base, int phi2_base)
{
    // The order matters: finish the past with the old banks, switch, then recompute the pointers
    // from the new ones.
    catch_up_before_change();
    vicii.vbank_phi1 = phi1_base;
    vicii.vbank_phi2 = phi2_base;
    vicii_memory_ptrs_refresh();
}

void vicii_bank_select(int bank)
{
    int base = (bank & 3) * 0x4000;
    vicii_banks_select(base, base);
}

void vicii_set_vbank(int bank)
{
    vicii_bank_select(bank);
}

void vicii_phi1_bank_select(int bank)
{
    vicii_banks_select((bank & 3) * 0x4000, vicii.vbank_phi2);
}

void vicii_phi2_bank_select(int bank)
{
    vicii_banks_select(vicii.vbank_phi1, (bank & 3) * 0x4000);
}

void vicii_ram_bases_select(uint8_t *phi1, uint8_t *phi2)
{
    catch_up_before_change();
    // Remembered so that a snapshot offset can later be turned back into this array. A null
    // pointer selects the machine RAM for that phase.
    remember_ram(phi1);
    remember_ram(phi2);
    vicii.ram_phi1 = phi1 != nullptr ? phi1 : mem_ram;
    vicii.ram_phi2 = phi2 != nullptr ? phi2 : mem_ram;
    vicii_memory_ptrs_refresh();
}

void vicii_set_ram_base(uint8_t *base)
{
    vicii_ram_bases_select(base, base);
}

void vicii_phi1_ram_base_select(uint8_t *base)
{
    vicii_ram_bases_select(base, vicii.ram_phi2);
}

void vicii_phi2_ram_base_select(uint8_t *base)
{
    vicii_ram_bases_select(vicii.ram_phi1, base);
}

void vicii_phi1_address_mask_set(uint16_t mask, uint16_t offset)
{
    // The recompute applies these as (address & mask) | offset: with mask $3fff and offset $4000,
    // address $8400 is fetched from $4400.
    vicii.vaddr_mask_phi1 = mask;
    vicii.vaddr_offset_phi1 = offset;
    vicii_memory_ptrs_refresh();
}

void vicii_phi2_address_mask_set(uint16_t mask, uint16_t offset)
{
    vicii.vaddr_mask_phi2 = mask;
    vicii.vaddr_offset_phi2 = offset;
    vicii_memory_ptrs_refresh();
}

void vicii_phi1_chargen_window_set(uint16_t mask, uint16_t value)
{
    // The ROM shows where (address & mask) == value. Mask $7000 with value $1000 matches both
    // $1000 and $9000.
    vicii.chargen_mask_phi1 = mask;
    vicii.chargen_value_phi1 = value;
    vicii_memory_ptrs_refresh();
}

void vicii_phi2_chargen_window_set(uint16_t mask, uint16_t value)
{
    vicii.chargen_mask_phi2 = mask;
    vicii.chargen_value_phi2 = value;
    vicii_memory_ptrs_refresh();
}

void vicii_chargen_window_set(uint16_t mask, uint16_t value)
{
    vicii.chargen_mask_phi1 = vicii.chargen_mask_phi2 = mask;
    vicii.chargen_value_phi1 = vicii.chargen_value_phi2 = value;
    vicii_memory_ptrs_refresh();
}

void vicii_set_chargen_window(uint16_t mask, uint16_t value)
{
    vicii_chargen_window_set(mask, value);
}

// --- the phi1 bus ---

namespace {

uint8_t ram1_at(unsigned int offset)
{
    // Wraps at 64 KiB, so an offset cannot run past the end of the RAM.
    return vicii.ram_phi1[((unsigned int)vicii.vbank_phi1 + offset) & 0xffff];
}

uint8_t idle_byte(void)
{
    return ram1_at(0x3fff);
}

// Sprite whose pointer is fetched in this cycle, or -1.
int sprite_pointer_at(int c)
{
    // The slots are two cycles apart and run over the line end. With 63 cycles, sprites 0-2 come
    // at 57, 59 and 61, sprite 3 at 0 and sprites 4-7 at 2 to 8; with 64 the first three move up
    // by one.
    int cpl = vicii.cycles_per_line;
    if (cpl == 63 || cpl == 64) {
        int first = cpl == 63 ? 57 : 58;
        if (c >= first && c <= first + 4 && (c - first) % 2 == 0) {
            return (c - first) / 2;
        }
        if (c == 0) {
            return 3;
        }
        if (c >= 2 && c <= 8 && c % 2 == 0) {
            return 4 + (c - 2) / 2;
        }
        return -1;
    }
    // For other line lengths sprite 3 is still fetched at cycle 64, and sprites 4-7 take the odd
    // cycles 1 to 7.
    if (c >= 58 && c <= 62 && c % 2 == 0) {
        return (c - 58) / 2;
    }
    if (c == 64) {
        return 3;
    }
    if (c >= 1 && c <= 7 && c % 2 == 1) {
        return 4 + (c - 1) / 2;
    }
    return -1;
}

// Bit 12 of g picks the bitmap half and the mask then addresses within it: $1f40 is byte $f40 of
// the upper half.
uint8_t bitmap_byte(unsigned int g, unsigned int mask)
{
    uint8_t *base = (g & 0x1000) ? vicii.bitmap_high_ptr : vicii.bitmap_low_ptr;
    return base[g & mask];
}

uint8_t graphics_byte(int n)
{
    unsigned int y = vicii.raster.ycounter & 7;
    unsigned int g = (unsigned int)((vicii.row_base_counter + n) * 8) + y;
    switch (vicii.raster.video_mode) {
        case 0:
        case 1:
            return vicii.idle ? idle_byte() : vicii.chargen_ptr[vicii.matrix_line[n] * 8 + y];
        case 2:
        case 3:
            return vicii.idle ? idle_byte() : bitmap_byte(g, 0xfff);
        case 4:
        case 5:
            // In extended mode the top two bits of the matrix byte choose a background, which
            // leaves 64 characters. Idle fetches move to $39ff.
            return vicii.idle ? ram1_at(0x39ff)
                              : vicii.chargen_ptr[(vicii.matrix_line[n] & 0x3f) * 8 + y];
        case 6:
        case 7:
            // Extended mode holds address bits 9 and 10 low, in the bitmap as in the idle address,
            // hence $9ff.
            return vicii.idle ? ram1_at(0x39ff) : bitmap_byte(g, 0x9ff);
        default:
            return idle_byte();
    }
}

}  // namespace

uint8_t vicii_read_phi1(void)
{
    if (!vicii.initialized) {
        return 0xff;
    }
    // Must come first: the row counters, matrix line and idle flag used below have to be those of
    // the current cycle.
    vicii_catch_up_now(0);
    int c = vicii_cycle();
    int sprite = sprite_pointer_at(c);
    if (sprite >= 0) {
        // The register's low nibble does no harm here, since its shifted bits are already set in
        // $3f8: $15 * 64 = $540, and with $3f8 that makes $7f8.
        return ram1_at(((unsigned int)vicii.regs[0x18] * 64u) | (0x3f8u + (unsigned int)sprite));
    }
    if (c >= 10 && c <= 14) {
        unsigned int line = vicii_line();
        return ram1_at(0x3f00 + ((unsigned int)(9 - c - 5 * (int)line) & 0xff));
    }
    if (c >= 15 && c <= 54) {
        return graphics_byte(c - 15);
    }
    return idle_byte();
}

uint8_t vicii_phi1_bus_byte(void)
{
    return vicii_read_phi1();
}

// --- colour RAM at power-up ---

void vicii_color_ram_fill_powerup(uint8_t *buffer)
{
    static const uint8_t pattern[16] = {4, 15, 1, 11, 0, 11, 3, 15, 8, 11, 0, 15, 8, 5, 3, 12};
    for (int i = 0; i < 0x400; i++) {
        // The buffer must hold 1024 bytes. The pattern shifts by one entry every 16 bytes: index
        // 16 takes entry 1, not entry 0.
        buffer[i] = pattern[(i + (i >> 4)) & 15];
    }
}

void vicii_colorram_powerup(uint8_t *buffer)
{
    vicii_color_ram_fill_powerup(buffer);
}
