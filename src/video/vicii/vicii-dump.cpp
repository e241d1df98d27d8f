// The monitor's summary of the VIC-II registers: raster, display mode,
// colours, scroll, memory layout and the eight sprites.
#include "monitor/monitor.h"
#include "video/vicii/vicii-internal.h"
#include "video/vicii/vicii.h"

namespace {

const char *yes_no(int bit)
{
    return bit ? "yes" : "no";
}

// Bit n of reg belongs to sprite n and bit 0 is printed first, so the five-character columns fall
// under the Spr.0 to Spr.7 headings.
void sprite_flags_row(const char *title, uint8_t reg, const char *set, const char *clear)
{
    monitor_out("%s", title);
    for (int n = 0; n < VICII_NUM_SPRITES; n++) {
        monitor_out("  %5s", ((reg >> n) & 1) ? set : clear);
    }
}

}  // namespace

// Reads the stored registers directly instead of going through vicii_read, so a dump neither
// clears the collision registers nor runs chip work that is due.
int vicii_dump(void)
{
    const uint8_t *r = vicii.regs;
    unsigned int bank = (unsigned int)vicii.vbank_phi2;
    bool ecm = r[0x11] & 0x40;
    bool bmm = r[0x11] & 0x20;
    bool mcm = r[0x16] & 0x10;

    monitor_out("Rasterline:   current: %u IRQ: %u\n", vicii.raster.current_line,
                vicii.irq_compare_line);
    monitor_out("Display Mode:");
    monitor_out(ecm ? " Extended" : " Standard");
    monitor_out(mcm ? " Multi Color" : " Hires");
    monitor_out(bmm ? " Bitmap" : " Text");
    monitor_out("\nColors:       Border: %2d Background: %2d\n", r[0x20], r[0x21]);
    // The extra colour registers are listed where the mode uses them: three in extended mode, two
    // in multicolour text. Multicolour bitmaps take those colours from memory, so nothing is
    // printed for them.
    if (ecm) {
        monitor_out("              BGCol1: %2d BGCol2: %2d BGCol3: %2d\n", r[0x22], r[0x23],
                    r[0x24]);
    } else if (mcm && !bmm) {
        monitor_out("              MuCol1: %2d MuCol2: %2d\n", r[0x22], r[0x23]);
    }
    monitor_out("Scroll X/Y:   %d/%d\n", r[0x16] & 7, r[0x11] & 7);
    monitor_out("Screen Size:  %d x %d\n", (r[0x16] & 8) ? 40 : 38, (r[0x11] & 8) ? 25 : 24);
    monitor_out("\nVIC Memory Bank:   $%04x - $%04x\n", bank, bank + 0x3fff);
    // The high nibble counts 1 KiB steps: $15 * 64 = $0540, masked to $0400.
    monitor_out("\nVideo Memory:      $%04x\n", bank + ((r[0x18] * 64u) & 0x3c00));
    if (bmm) {
        monitor_out("Bitmap Memory:     $%04x\n", bank + (r[0x18] & 8u) * 1024);
    } else {
        // Bits 1-3 count 2 KiB steps: $15 gives 2, which is $1000 in bank 0.
        unsigned int c = bank + ((r[0x18] >> 1) & 7u) * 2048;
        // The chip sees character ROM in these two ranges, so the address is given as the CPU
        // knows it: $1800 becomes $d800.
        if ((c >= 0x1000 && c <= 0x1fff) || (c >= 0x9000 && c <= 0x9fff)) {
            c = (c & 0xf00) | 0xd000;
        }
        monitor_out("Character Set:     $%04x\n", c);
    }

    monitor_out("\nSprites:");
    monitor_out("\n           Spr.0  Spr.1  Spr.2  Spr.3  Spr.4  Spr.5  Spr.6  Spr.7");
    monitor_out("\nEnabled: ");
    for (int n = 0; n < VICII_NUM_SPRITES; n++) {
        monitor_out("  %5s", yes_no((r[0x15] >> n) & 1));
    }
    unsigned int pointers[VICII_NUM_SPRITES];
    for (int n = 0; n < VICII_NUM_SPRITES; n++) {
        // The sprite pointers are the last eight bytes of the 1 KiB screen block. Zeros are shown
        // while there is no screen pointer.
        pointers[n] = vicii.screen_ptr != nullptr ? vicii.screen_ptr[0x3f8 + n] : 0;
    }
    monitor_out("\nPointer: ");
    for (unsigned int p : pointers) {
        monitor_out("    $%02x", p);
    }
    monitor_out("\nAddress: ");
    for (unsigned int p : pointers) {
        // A pointer counts 64-byte blocks within the bank: $0d in bank 0 is $0340.
        monitor_out("  $%04x", bank + p * 64);
    }
    monitor_out("\nX-Pos:   ");
    for (int n = 0; n < VICII_NUM_SPRITES; n++) {
        // Register $10 supplies the ninth bit of X: $20 with that bit set is 288.
        monitor_out("  %5d", r[2 * n] | (((r[0x10] >> n) & 1) << 8));
    }
    monitor_out("\nY-Pos:   ");
    for (int n = 0; n < VICII_NUM_SPRITES; n++) {
        monitor_out("  %5d", r[2 * n + 1]);
    }
    sprite_flags_row("\nX-Expand:", r[0x1d], "yes", "no");
    sprite_flags_row("\nY-Expand:", r[0x17], "yes", "no");
    sprite_flags_row("\nPriority:", r[0x1b], "bg", "spr");
    sprite_flags_row("\nMode:    ", r[0x1c], "muco", "std");
    monitor_out("\nColor:   ");
    for (int n = 0; n < VICII_NUM_SPRITES; n++) {
        monitor_out("  %5d", r[0x27 + n]);
    }
    if (r[0x1c] != 0) {
        monitor_out("\nMulti Color 1: %d  Multi Color 2: %d", r[0x25], r[0x26]);
    }
    monitor_out("\n");
    return 0;
}
