// The "ascii" printer driver: Commodore character codes become host text,
// with a line break after 74 characters.
#include "framework/core/charset.h"
#include "ports/printer/printer_internal.h"

namespace {

// Turns bytes sent to the printer into host text for the selected output. The first open of a
// device opens that output; secondary address 7 or code 17 switches a unit to the lower case set,
// and code 145 switches it back. Each byte passes through ascii_of, and drv_ascii_putc writes the
// result. The column and the character set live in the unit's entry of units and carry over from
// one call to the next.
#define ASCII_LINE_LENGTH 74

struct AsciiUnit {
    int column = 0;
    int lowercase = 0;  // 0: upper case and graphics; 1: lower and upper case
};

AsciiUnit units[PRINTER_UNITS];

// Width and height in dots, then dots per inch across and down; no palette is passed.
output_parameter_t page = {480, 594, 100, 100, nullptr};

int drv_ascii_open(unsigned int prnr, unsigned int secondary)
{
    if (secondary == DRIVER_FIRST_OPEN) {
        return output_select_open(prnr, &page);
    }
    if (secondary == 7) {
        units[prnr].lowercase = 1;
    }
    return 0;
}

void drv_ascii_close(unsigned int prnr, unsigned int secondary)
{
    if (secondary == DRIVER_LAST_CLOSE) {
        output_select_close(prnr);
    }
}

// The host character for one code, or -1 when the code prints nothing.
int ascii_of(AsciiUnit &u, uint8_t c)
{
    switch (c) {
        case 8:
        case 14:
        case 15:
        case 16:
        case 18:
        case 146:
            return -1;
        case 17:
            u.lowercase = 1;
            return -1;
        case 145:
            u.lowercase = 0;
            return -1;
        default:
            break;
    }
    // 0x60..0x7f repeat 0xc0..0xdf and are folded there first, so 0x61 meets the test below as
    // 0xc1.
    if (c >= 0x60 && c <= 0x7f) {
        c = (uint8_t)(c + 0x60);
    }
    if (u.lowercase == 0) {
        // In this set 0x41 becomes 0xc1, which converts to a capital A, while a code that arrives
        // as 0xc1 is a graphic and turns into a dot. The else keeps a letter just moved to 0xc1
        // from becoming a dot too.
        if (c >= 0x41 && c <= 0x5a) {
            c |= 0x80;
        } else if (c >= 0xc1 && c <= 0xda) {
            c = '.';
        }
    }
    return charset_petscii_to_ascii(c, 0);
}

int drv_ascii_putc(unsigned int prnr, unsigned int secondary, uint8_t b)
{
    (void)secondary;
    AsciiUnit &u = units[prnr];
    int c = ascii_of(u, b);
    if (c < 0) {
        return 0;
    }
    if (c == '\n') {
        u.column = 0;
        return output_select_putc(prnr, '\n') < 0 ? -1 : 0;
    }
    if (output_select_putc(prnr, (uint8_t)c) < 0) {
        return -1;
    }
    // Only characters really written count; the 74th adds the break at once and restarts the
    // count.
    if (++u.column == ASCII_LINE_LENGTH) {
        u.column = 0;
        return output_select_putc(prnr, '\n') < 0 ? -1 : 0;
    }
    return 0;
}

int drv_ascii_getc(unsigned int prnr, unsigned int secondary, uint8_t *b)
{
    (void)secondary;
    return output_select_getc(prnr, b);
}

int drv_ascii_flush(unsigned int prnr, unsigned int secondary)
{
    (void)secondary;
    return output_select_flush(prnr);
}

int drv_ascii_formfeed(unsigned int prnr)
{
    return output_select_formfeed(prnr);
}

int drv_ascii_select(unsigned int prnr)
{
    if (prnr == PRINTER_USERPORT_UNIT && userport_printer_is_active()) {
        return output_select_open(prnr, &page);
    }
    return 0;
}

const printer_driver_t driver = {
    "ascii", "ASCII", drv_ascii_open, drv_ascii_close, drv_ascii_putc, drv_ascii_getc,
    drv_ascii_flush, drv_ascii_formfeed, drv_ascii_select, {1, 0, 1, 1, 0},
};

}  // namespace

int drv_ascii_init_resources(void)
{
    return driver_select_register(&driver);
}
