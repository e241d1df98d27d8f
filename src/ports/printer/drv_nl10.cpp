// The Star NL-10 with its Commodore interface: the "nl10" printer driver.
// It speaks the Commodore dialect after a reset and the standard ESC dialect
// after ESC "]" 1, and renders text and bit images from the printer's own
// ROM into a band of dots that the paper feed hands to the output.
#include <cstring>
#include <initializer_list>

#include "framework/core/log.h"
#include "framework/files/sysfile.h"
#include "ports/printer/drv_nl10_internal.h"
#include "video/canvas/palette.h"

// Feeds bytes through a printer state machine. drv_nl10_putc makes sure the unit is initialised
// and passes each byte to nl10_process_byte, which takes bit-image data and quoted codes aside,
// keeps the head inside the margins and collects the byte in esc. control then acts on the first
// byte of the sequence, and its answer decides whether the sequence is complete. Replacement texts
// from the ROM run through the same path again. Position, modes and dots belong to a unit, while
// the ROM, the fonts built from it and the palette are shared.
nl10_t nl10_units[PRINTER_UNITS];
uint8_t nl10_rom[NL10_ROM_SIZE];
uint8_t nl10_font_a[NL10_NLQ_GLYPHS][47];
uint8_t nl10_font_b[NL10_NLQ_GLYPHS][47];

log_t nl10_log = -1;

namespace {

#define ROM_NAME "nl10.bin"
#define ROM_VERSION_OFFSET 15484
#define QUOTE_POINTERS 17036
// Top margins, vertical tabs and macros feed or repeat at most this often
// for one byte.
#define MAX_REPEAT 256

palette_t *nl10_palette = nullptr;

}  // namespace

// Mode 0 means the Commodore dialect with capitals. The margins leave 2400 dots, 80 columns of 30.
// Downloaded characters, state and output_open are left alone, so callers deal with them.
void nl10_reset_unit(nl10_t &u)
{
    nl10_clear_band(u);
    u.linespace = 36;
    u.mode = 0;
    u.bitimage = 0;
    u.bitimage_count = 0;
    u.line_chars = 0;
    u.line_nr = 1;
    u.mapping_size = 1;
    u.marg_l = 16;
    u.marg_r = 2416;
    u.marg_t = 0;
    u.perf_skip = 0;
    u.pos_x = 16;
    for (int i = 0; i < 31; ++i) {
        // A stop every 8 columns from 8 to 248; the 0 after the last one ends the list for
        // horizontal_tab.
        u.htabs[i] = (uint8_t)(8 * (i + 1));
    }
    u.htabs[31] = 0;
    memset(u.vtabs, 0, sizeof u.vtabs);
    u.esc_ctr = 0;
}

namespace {

void clear_download(nl10_t &u)
{
    memset(u.dl_draft, 0, sizeof u.dl_draft);
    memset(u.dl_nlq, 0, sizeof u.dl_nlq);
}

void build_nlq_fonts(void)
{
    memset(nl10_font_a, 0, sizeof nl10_font_a);
    memset(nl10_font_b, 0, sizeof nl10_font_b);
    for (int k = 0; k <= 128; ++k) {
        memcpy(nl10_font_a[k], &nl10_rom[2400 + 24 * k], 24);
        memcpy(&nl10_font_a[k][24], &nl10_rom[8593 + 24 * k], 23);
        memcpy(nl10_font_b[k], &nl10_rom[5496 + 24 * k], 24);
        memcpy(&nl10_font_b[k][24], &nl10_rom[11689 + 24 * k], 23);
    }
    for (int j = 0; j <= 70; ++j) {
        const uint8_t *draft = &nl10_rom[1548 + 12 * j];
        for (auto *font : {nl10_font_a, nl10_font_b}) {
            // Glyphs 129..199 are made from 12-byte draft entries. Each odd draft byte fills two
            // odd columns in both parts of the glyph, the last one at 23 + 23 = 46, the end of the
            // 47 columns.
            uint8_t *g = font[129 + j];
            g[0] = (draft[0] & 0x80) ? 0xff : 0;
            for (int i = 0; i < 6; ++i) {
                for (int col : {4 * i + 1, 4 * i + 3}) {
                    g[col] = draft[2 * i + 1];
                    g[23 + col] = draft[2 * i + 1];
                }
            }
        }
    }
}

bool rom_version_ok(void)
{
    static const char text[] = "STAR NL-10C VER 1.1";
    size_t n = sizeof text - 1;
    return memcmp(&nl10_rom[ROM_VERSION_OFFSET], text, n) == 0
           && nl10_rom[ROM_VERSION_OFFSET + n] == 0xff;
}

// Does the loading that drv_nl10_open puts off. A READY unit returns 0 once the palette exists. A
// failed ROM load leaves the state at INIT, so the next call tries again.
int lazy_init(unsigned int prnr)
{
    if (nl10_palette == nullptr) {
        static const char *const names[] = {"Black", "White"};
        nl10_palette = output_graphics_palette_create(2, names);
        if (palette_load("nl10.opl", "PRINTER", nl10_palette) < 0) {
            log_error(nl10_log, "Cannot load palette file `%s'.", "nl10.opl");
            return -1;
        }
    }
    nl10_t &u = nl10_units[prnr];
    if (u.state == NL10_STATE_READY) {
        return 0;
    }
    if (u.state != NL10_STATE_INIT) {
        return -1;
    }
    // Only this unit starts over: the others keep their unprinted dots.
    nl10_reset_unit(u);
    clear_download(u);
    u.output_open = 0;
    memset(nl10_font_a, 0, sizeof nl10_font_a);
    memset(nl10_font_b, 0, sizeof nl10_font_b);
    if (sysfile_load(ROM_NAME, "PRINTER", nl10_rom, NL10_ROM_SIZE, NL10_ROM_SIZE) < 0) {
        memset(nl10_rom, 0, sizeof nl10_rom);
        log_error(nl10_log, "Could not load NL-10 ROM file '%s'.", ROM_NAME);
        return -1;
    }
    if (!rom_version_ok()) {
        log_warning(nl10_log, "Invalid NL-10 ROM file.");
    }
    build_nlq_fonts();
    output_parameter_t param = {NL10_COLS, NL10_PAGE_ROWS, 300, 300, nl10_palette};
    u.line_phase = 0;
    u.page_rows = 0;
    u.output_open = 1;
    u.state = NL10_STATE_READY;
    return output_select_open(prnr, &param);
}

}  // namespace

int nl10_space_width(const nl10_t &u)
{
    return (int)nl10_char_width(u, 32, false);
}

namespace {

void line_feed(unsigned int prnr)
{
    nl10_line_feed(prnr, nl10_units[prnr].linespace);
}

void carriage_return(unsigned int prnr)
{
    nl10_t &u = nl10_units[prnr];
    // Unlike the wrap at the right margin in nl10_process_byte, a carriage return also ends quote
    // mode and one-line double width.
    line_feed(prnr);
    u.mode &= ~(NL10_ONE_LINE_DOUBLE | NL10_QUOTE);
    u.pos_x = u.marg_l;
    u.line_chars = 0;
}

// Stops count in spaces of the current width from the left margin: with a 30-dot space and the
// margin at 16, the stop at 8 is 16 + 240 = 256. With no stop between the head and the right
// margin, the head stays.
void horizontal_tab(nl10_t &u)
{
    int w = nl10_space_width(u);
    for (int i = 0; i < 41 && u.htabs[i] != 0; ++i) {
        int x = u.marg_l + u.htabs[i] * w;
        if (x > u.pos_x && x < u.marg_r) {
            u.pos_x = x;
            return;
        }
    }
}

// Returns the first stop past line, which is the nearest one only if the list ascends; 0 means
// none.
int next_vtab(const nl10_t &u, int line)
{
    for (int i = 0; i < 41 && u.vtabs[i] != 0; ++i) {
        if (u.vtabs[i] > line) {
            return u.vtabs[i];
        }
    }
    return 0;
}

void vertical_tab(unsigned int prnr)
{
    nl10_t &u = nl10_units[prnr];
    int stop = next_vtab(u, u.line_nr);
    if (stop == 0) {
        nl10_form_feed(prnr);
        stop = next_vtab(u, u.marg_t);
        if (stop == 0) {
            return;
        }
    }
    for (int i = 0; i < MAX_REPEAT && u.line_nr < stop; ++i) {
        line_feed(prnr);
    }
}

void leave_cbm_bitimage(nl10_t &u)
{
    // Commodore bit images use a line spacing of 21, so leaving them has to restore 36; modes 1 to
    // 6 are left alone.
    if (u.bitimage >= NL10_CBM_SINGLE) {
        u.bitimage = 0;
        u.linespace = 36;
    }
}

void print_character(unsigned int prnr, uint8_t b)
{
    nl10_t &u = nl10_units[prnr];
    if (b == 34) {
        u.mode ^= NL10_QUOTE;
    }
    nl10_print_char(prnr, b);
}

// Removes a dot that follows a dot of the same row in the column before.
void set_lowercase(unsigned int prnr, bool lower)
{
    nl10_t &u = nl10_units[prnr];
    if (lower) {
        u.mode |= NL10_LOWERCASE;
    } else {
        u.mode &= ~NL10_LOWERCASE;
    }
    nl10_build_char_table(u);
}

// The byte at the start of the sequence buffer; false while more bytes of
// its sequence are to come.
bool control(unsigned int prnr, uint8_t b)
{
    nl10_t &u = nl10_units[prnr];
    bool standard = (u.mode & NL10_STANDARD) != 0;
    // Dispatch goes by the first byte, not by b, since codes 16, 26 and 27 need several calls.
    // Some codes mean different things in the two dialects.
    switch (u.esc[0]) {
        case 0:
        case 7:
            return true;
        case 8:
            if (standard) {
                // This may pass the left margin; nl10_process_byte puts the head back on it before
                // it prints the next character.
                u.pos_x -= nl10_space_width(u);
            } else {
                u.bitimage = NL10_CBM_SINGLE;
                u.bitimage_col = 0;
                u.linespace = 21;
            }
            return true;
        case 9:
            if (standard) {
                horizontal_tab(u);
            } else {
                u.bitimage = NL10_CBM_DOUBLE;
                u.bitimage_col = 0;
                u.linespace = 21;
            }
            return true;
        case 10:
            line_feed(prnr);
            return true;
        case 11:
            vertical_tab(prnr);
            return true;
        case 12:
            nl10_form_feed(prnr);
            return true;
        case 13:
            carriage_return(prnr);
            return true;
        case 14:
            if (standard) {
                u.mode |= NL10_ONE_LINE_DOUBLE;
            } else {
                u.mode |= NL10_DOUBLE;
                leave_cbm_bitimage(u);
            }
            return true;
        case 15:
            if (standard) {
                u.mode |= NL10_CONDENSED;
            } else {
                u.mode &= ~NL10_DOUBLE;
                leave_cbm_bitimage(u);
            }
            return true;
        case 16:
            if (u.esc_ctr < 2) {
                return false;
            }
            {
                // A byte that is no digit counts as 0. "25" gives 25 * 30 + 16 = 766, and columns
                // stop at 79, dot 2386, which leaves 30 dots to the default right margin.
                int tens = u.esc[1] >= '0' && u.esc[1] <= '9' ? u.esc[1] - '0' : 0;
                int units = u.esc[2] >= '0' && u.esc[2] <= '9' ? u.esc[2] - '0' : 0;
                int column = tens * 10 + units;
                u.pos_x = (column < 79 ? column : 79) * 30 + 16;
            }
            return true;
        case 17:
            set_lowercase(prnr, true);
            return true;
        case 18:
            if (standard) {
                u.mode &= ~NL10_ELITE;
            } else {
                u.mode |= NL10_REVERSE;
            }
            return true;
        case 19:
            if (!standard) {
                u.marg_t = 0;
                u.perf_skip = 0;
            }
            return true;
        case 20:
            if (standard) {
                u.mode |= NL10_DOUBLE | NL10_ONE_LINE_DOUBLE;
            }
            return true;
        case 26:
            if (u.esc_ctr < 2) {
                return false;
            }
            // esc[1] is the count and esc[2] the column. Outside Commodore bit images, or with bit
            // 7 of the column clear, the sequence is swallowed without effect.
            if (u.bitimage >= NL10_CBM_SINGLE && (u.esc[2] & 0x80) && u.esc[1] != 0) {
                for (int i = 0; i < u.esc[1]; ++i) {
                    nl10_bitimage_column(prnr, u.esc[2]);
                }
            }
            return true;
        case 27:
            // The byte after 27 must be in before nl10_escape is asked, and its result says
            // whether the sequence is complete.
            return u.esc_ctr >= 1 && nl10_escape(prnr);
        case 145:
            set_lowercase(prnr, false);
            return true;
        case 146:
            u.mode &= ~NL10_REVERSE;
            return true;
        case 147:
            if (!standard) {
                // Makes nl10_process_byte feed to the next page six lines early; code 19 ends
                // this.
                u.perf_skip = 6;
            }
            return true;
        default:
            print_character(prnr, b);
            return true;
    }
}

// The ROM's replacement text of a cursor or colour code in quote mode.
void quote_substitution(unsigned int prnr, uint8_t b)
{
    nl10_t &u = nl10_units[prnr];
    // Folds 1..31 and 128..159 into one table index: 147 gives 51, whose pointer lies at 17036 +
    // 102 = 17138.
    int e = b < 32 ? b : b - 96;
    int at = QUOTE_POINTERS + 2 * e;
    int pointer = ((nl10_rom[at] & 0x7f) << 8) | nl10_rom[at + 1];
    if (pointer == 0) {
        return;
    }
    // nesting keeps control codes in the replacement text from being replaced in turn, so they are
    // obeyed instead and the recursion stays one level deep.
    ++u.nesting;
    for (int i = pointer; i < NL10_ROM_SIZE && nl10_rom[i] != 255; ++i) {
        nl10_process_byte(prnr, nl10_rom[i]);
    }
    --u.nesting;
}

}  // namespace

void nl10_process_byte(unsigned int prnr, uint8_t b)
{
    nl10_t &u = nl10_units[prnr];
    // Modes 1 to 6 take the next bitimage_count bytes whatever their value, so this comes before
    // all other tests.
    if (u.bitimage >= 1 && u.bitimage <= 6) {
        nl10_bitimage_column(prnr, b);
        if (--u.bitimage_count <= 0) {
            u.bitimage = 0;
        }
        return;
    }
    // Here only bytes with bit 7 set are columns; the rest stay commands. The esc_ctr test lets
    // the sequence 26, 5, 0x81 through to control, which prints the column five times.
    if (u.bitimage >= NL10_CBM_SINGLE && (b & 0x80) && u.esc_ctr == 0) {
        nl10_bitimage_column(prnr, b);
        return;
    }
    // Quote mode applies to text, not to the bytes of a sequence, and not
    // inside a replacement text.
    if ((u.mode & NL10_QUOTE) && u.esc_ctr == 0 && u.nesting == 0
        && ((b >= 1 && b <= 31 && b != 13) || (b >= 128 && b <= 159))) {
        // Code 13 is left out above so that it still ends the line and the quotes.
        quote_substitution(prnr, b);
        return;
    }
    for (int i = 0; i < MAX_REPEAT && u.line_nr <= u.marg_t; ++i) {
        line_feed(prnr);
    }
    if (u.pos_x < u.marg_l) {
        u.pos_x = u.marg_l;
    }
    if (u.pos_x + nl10_char_width(u, b, true) > u.marg_r) {
        line_feed(prnr);
        u.pos_x = u.marg_l;
        u.line_chars = 0;
    }
    // A spacing of 36 makes 48 dot rows. A spacing of 0 would divide by zero, hence the test
    // before the division.
    int rows_per_line = u.linespace * 4 / 3;
    if (u.perf_skip > 0 && rows_per_line > 0
        && u.line_nr > NL10_PRINT_ROWS / rows_per_line - u.perf_skip) {
        nl10_form_feed(prnr);
    }
    if (u.esc_ctr >= NL10_ESC_SIZE) {
        // Drops the unfinished sequence and starts a new one with this byte, so the write below
        // stays inside esc.
        log_warning(nl10_log, "ESC counter overflow");
        u.esc_ctr = 0;
    }
    u.esc[u.esc_ctr] = b;
    if (control(prnr, b)) {
        u.esc_ctr = 0;
    } else {
        ++u.esc_ctr;
    }
}

namespace {

int drv_nl10_open(unsigned int prnr, unsigned int secondary)
{
    nl10_t &u = nl10_units[prnr];
    // Only marks the unit; the ROM is loaded and the output opened by the next call to lazy_init.
    if (secondary == DRIVER_FIRST_OPEN) {
        u.state = NL10_STATE_INIT;
        return 0;
    }
    set_lowercase(prnr, secondary == 7);
    return 0;
}

void drv_nl10_close(unsigned int prnr, unsigned int secondary)
{
    (void)secondary;
    // Closing a channel leaves the output open; drv_nl10_shutdown closes it.
    lazy_init(prnr);
}

int drv_nl10_putc(unsigned int prnr, unsigned int secondary, uint8_t b)
{
    (void)secondary;
    if (lazy_init(prnr) < 0) {
        return -1;
    }
    nl10_process_byte(prnr, b);
    return 0;
}

int drv_nl10_getc(unsigned int prnr, unsigned int secondary, uint8_t *b)
{
    (void)secondary;
    (void)b;
    return lazy_init(prnr) < 0 ? 0 : 0x80;
}

int drv_nl10_flush(unsigned int prnr, unsigned int secondary)
{
    (void)secondary;
    return lazy_init(prnr) < 0 ? -1 : 0;
}

int drv_nl10_formfeed(unsigned int prnr)
{
    if (nl10_units[prnr].output_open) {
        nl10_form_feed(prnr);
    }
    return 0;
}

// Choosing the driver never fails for want of a palette file: the palette
// is loaded when a unit is initialised.
int drv_nl10_select(unsigned int prnr)
{
    // The state is tested first because lazy_init loads a missing palette even for a READY unit.
    if (nl10_units[prnr].state != NL10_STATE_READY && lazy_init(prnr) < 0) {
        return -1;
    }
    if (prnr == PRINTER_USERPORT_UNIT && userport_printer_is_active()) {
        nl10_units[prnr].state = NL10_STATE_INIT;
    }
    return 0;
}

const printer_driver_t driver = {
    "nl10", "NL10", drv_nl10_open, drv_nl10_close, drv_nl10_putc, drv_nl10_getc,
    drv_nl10_flush, drv_nl10_formfeed, drv_nl10_select, {1, 0, 1, 1, 1},
};

}  // namespace

int drv_nl10_init_resources(void)
{
    return driver_select_register(&driver);
}

void drv_nl10_init(void)
{
    if (nl10_log == -1) {
        nl10_log = log_open("NL10");
    }
    for (unsigned int prnr = 0; prnr < PRINTER_UNITS; ++prnr) {
        nl10_t &u = nl10_units[prnr];
        nl10_reset_unit(u);
        clear_download(u);
        // READY without an open output lets the driver be selected without loading files; the
        // first open then moves the unit to INIT.
        u.state = NL10_STATE_READY;
        u.output_open = 0;
        nl10_build_char_table(u);
    }
}

void drv_nl10_reset(void)
{
    // State and output_open stay as they are, so an output already open goes on being used.
    for (auto &u : nl10_units) {
        nl10_reset_unit(u);
        clear_download(u);
    }
}

void drv_nl10_shutdown(void)
{
    palette_free(nl10_palette);
    nl10_palette = nullptr;
    for (unsigned int prnr = 0; prnr < PRINTER_UNITS; ++prnr) {
        if (nl10_units[prnr].output_open) {
            output_select_close(prnr);
            nl10_units[prnr].output_open = 0;
        }
    }
}
