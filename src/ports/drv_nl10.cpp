// The Star NL-10 with its Commodore interface: the "nl10" printer driver.
// It speaks the Commodore dialect after a reset and the standard ESC dialect
// after ESC "]" 1, and renders text and bit images from the printer's own
// ROM into a band of dots that the paper feed hands to the output.
#include <cstring>
#include <initializer_list>

#include "framework/log.h"
#include "framework/sysfile.h"
#include "ports/drv_nl10_internal.h"
#include "video/palette.h"

// Turns the bytes sent to a printer unit into printer state and dots. drv_nl10_putc makes sure the
// unit is set up through lazy_init and hands the byte to process_byte, which serves running bit
// images and quote mode first, then margins and paging, and then stores the byte in the unit's
// sequence buffer. control looks at the first byte of that buffer and passes ESC sequences to
// escape; both answer whether the sequence is complete. Modes, margins, tabs and downloaded glyphs
// belong to one unit, while the ROM, the two NLQ fonts, the palette and the log are shared.
nl10_t nl10_units[PRINTER_UNITS];
uint8_t nl10_rom[NL10_ROM_SIZE];
uint8_t nl10_font_a[NL10_NLQ_GLYPHS][47];
uint8_t nl10_font_b[NL10_NLQ_GLYPHS][47];

namespace {

#define ROM_NAME "nl10.bin"
#define ROM_VERSION_OFFSET 15484
#define QUOTE_POINTERS 17036
// Top margins, vertical tabs and macros feed or repeat at most this often
// for one byte.
#define MAX_REPEAT 256

palette_t *nl10_palette = nullptr;
log_t nl10_log = -1;

void process_byte(unsigned int prnr, uint8_t b);

// The nesting count stays untouched, because ESC "@" can arrive from inside a replacement text
// whose loop still has to count it down. The international set, the macro and the downloaded
// glyphs survive as well.
void reset_unit(nl10_t &u)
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
    // 16 dots of left offset plus 80 columns of 30 dots make 2416.
    u.marg_r = 2416;
    u.marg_t = 0;
    u.perf_skip = 0;
    u.pos_x = 16;
    // Default stops lie at columns 8, 16 and so on up to 248, the last multiple of 8 that fits a
    // byte. The 0 behind them ends the list for horizontal_tab.
    for (int i = 0; i < 31; ++i) {
        u.htabs[i] = (uint8_t)(8 * (i + 1));
    }
    u.htabs[31] = 0;
    memset(u.vtabs, 0, sizeof u.vtabs);
    u.esc_ctr = 0;
}

void clear_download(nl10_t &u)
{
    memset(u.dl_draft, 0, sizeof u.dl_draft);
    memset(u.dl_nlq, 0, sizeof u.dl_nlq);
}

// An NLQ glyph has 47 bytes: one header byte, 23 columns at offset 1 and 23 more at offset 24. The
// ROM keeps the header with the first half in one table and the second half in another, so each
// glyph is put together from two places.
void build_nlq_fonts(void)
{
    memset(nl10_font_a, 0, sizeof nl10_font_a);
    memset(nl10_font_b, 0, sizeof nl10_font_b);
    // Records are 24 bytes apart, though only 23 bytes of the second half are used. The tables of
    // font b directly follow those of font a: 2400 + 24 * 129 = 5496.
    for (int k = 0; k <= 128; ++k) {
        memcpy(nl10_font_a[k], &nl10_rom[2400 + 24 * k], 24);
        memcpy(&nl10_font_a[k][24], &nl10_rom[8593 + 24 * k], 23);
        memcpy(nl10_font_b[k], &nl10_rom[5496 + 24 * k], 24);
        memcpy(&nl10_font_b[k][24], &nl10_rom[11689 + 24 * k], 23);
    }
    // Glyphs 129 to 199 have no NLQ shape in the tables above and are made from the draft glyph of
    // the same number: 12 * 129 = 1548. Changing one offset means changing the other.
    for (int j = 0; j <= 70; ++j) {
        const uint8_t *draft = &nl10_rom[1548 + 12 * j];
        for (auto *font : {nl10_font_a, nl10_font_b}) {
            uint8_t *g = font[129 + j];
            g[0] = (draft[0] & 0x80) ? 0xff : 0;
            for (int i = 0; i < 6; ++i) {
                // Each odd draft byte is used for two columns, and the same columns go into both
                // halves. With i = 1, draft[3] lands in columns 5 and 7 and again at offsets 28
                // and 30.
                for (int col : {4 * i + 1, 4 * i + 3}) {
                    g[col] = draft[2 * i + 1];
                    g[23 + col] = draft[2 * i + 1];
                }
            }
        }
    }
}

// The text must be followed by 0xff, so a longer version string does not match. lazy_init only
// warns on a mismatch and goes on with the ROM it loaded.
bool rom_version_ok(void)
{
    static const char text[] = "STAR NL-10C VER 1.1";
    size_t n = sizeof text - 1;
    return memcmp(&nl10_rom[ROM_VERSION_OFFSET], text, n) == 0
           && nl10_rom[ROM_VERSION_OFFSET + n] == 0xff;
}

// Sets a unit up on its first use after drv_nl10_open has put it in the INIT state. A READY unit
// returns at once, which makes the call cheap enough for each printed byte. If the ROM cannot be
// loaded the state stays INIT, so the next call tries again.
int lazy_init(unsigned int prnr)
{
    if (nl10_palette == nullptr) {
        static const char *const names[] = {"Black", "White"};
        nl10_palette = palette_create(2, names);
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
    reset_unit(u);
    clear_download(u);
    u.output_open = 0;
    // Fonts and ROM are cleared on failure, so that no glyph from an earlier or partial load
    // remains in use by this or another unit.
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

// Switch parameters come either as the plain value or as the ASCII digit, so 1 and 49 both mean
// on.
bool on(uint8_t b)
{
    return b == 1 || b == '1';
}

bool off(uint8_t b)
{
    return b == 0 || b == '0';
}

// A parameter that is neither on nor off leaves the flag as it was.
void set_flag(nl10_t &u, int flag, uint8_t b)
{
    if (on(b)) {
        u.mode |= flag;
    } else if (off(b)) {
        u.mode &= ~flag;
    }
}

// The width follows the modes in force at the time of the call. Tab columns are turned into dots
// when the tab is used, but margins when they are set, so a later change of pitch moves the tabs
// and not the margins.
int space_width(const nl10_t &u)
{
    return (int)nl10_char_width(u, 32, false);
}

void line_feed(unsigned int prnr)
{
    nl10_line_feed(prnr, nl10_units[prnr].linespace);
}

// A carriage return also feeds the paper by one line. It ends the modes that last for a single
// line, so an unmatched quote character does not reach into the next one.
void carriage_return(unsigned int prnr)
{
    nl10_t &u = nl10_units[prnr];
    line_feed(prnr);
    u.mode &= ~(NL10_ONE_LINE_DOUBLE | NL10_QUOTE);
    u.pos_x = u.marg_l;
    u.line_chars = 0;
}

// Stops count columns from the left margin. With marg_l 16, a width of 30 and pos_x 106, the stop
// at column 8 gives 16 + 240 = 256 and is taken. If no stop lies between the position and the
// right margin, the head stays where it is.
void horizontal_tab(nl10_t &u)
{
    int w = space_width(u);
    for (int i = 0; i < 41 && u.htabs[i] != 0; ++i) {
        int x = u.marg_l + u.htabs[i] * w;
        if (x > u.pos_x && x < u.marg_r) {
            u.pos_x = x;
            return;
        }
    }
}

// Returns the first stop below the given line, or 0 if there is none; 0 cannot be a stop because
// it ends the list.
int next_vtab(const nl10_t &u, int line)
{
    for (int i = 0; i < 41 && u.vtabs[i] != 0; ++i) {
        if (u.vtabs[i] > line) {
            return u.vtabs[i];
        }
    }
    return 0;
}

// When no stop is left on this page, the paper goes to the next one and the search starts again
// below the top margin. With no stops set at all, a vertical tab is therefore just a form feed.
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
    // The repeat limit also ends the loop when feeding does not bring line_nr up to the stop,
    // since ESC "3" can set the line spacing to 0.
    for (int i = 0; i < MAX_REPEAT && u.line_nr < stop; ++i) {
        line_feed(prnr);
    }
}

// Starts an image of a known number of columns. process_byte then takes that many bytes as dots,
// whatever their values, and leaves the image when the count runs out.
void enter_bitimage(nl10_t &u, int state, int count)
{
    // An image of no columns ends at once.
    if (count <= 0) {
        u.bitimage = 0;
        return;
    }
    u.bitimage = state;
    u.bitimage_count = count;
    u.bitimage_col = 0;
}

// Commodore images carry no column count and last until a code ends them. Ending one also restores
// the default spacing of 36 in place of the 21 set by codes 8 and 9.
void leave_cbm_bitimage(nl10_t &u)
{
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
void check_adjacent(uint8_t *columns, int count, int exempt_first)
{
    for (int c = 1; c < count; ++c) {
        if (c == 1 && exempt_first) {
            continue;
        }
        // The column before has already been thinned, so a run loses every second dot: 0x80, 0x80,
        // 0x80 becomes 0x80, 0, 0x80.
        uint8_t dup = columns[c] & columns[c - 1];
        for (int bit = 0; bit < 8; ++bit) {
            if (dup & (0x80 >> bit)) {
                log_warning(nl10_log, "Illegal dot col=%d, row=%d\n", c + 1, bit + 1);
            }
        }
        columns[c] &= (uint8_t)~dup;
    }
}

void store_download(nl10_t &u, int code, const uint8_t *data, bool nlq)
{
    // Glyph slots exist for codes 32 to 127. For another code the data has already been taken from
    // the stream and is dropped here, so it does not print as text.
    if (code < 32 || code > 127) {
        return;
    }
    if (nlq) {
        uint8_t *g = u.dl_nlq[code - 32];
        memcpy(g, data, 47);
        // The two halves are checked apart, because the last column of the first half is not a
        // neighbour of the first column of the second.
        check_adjacent(&g[1], 23, 0);
        check_adjacent(&g[24], 23, 0);
        return;
    }
    uint8_t *g = u.dl_draft[code - 32];
    memcpy(g, data, 12);
    // The header byte holds the first column in bits 4 to 6, the last column in bits 0 to 3 and a
    // separate flag in bit 7.
    int first = (g[0] >> 4) & 7;
    int last = g[0] & 0x0f;
    bool bad = false;
    if (last < 4 || last > 11) {
        log_warning(nl10_log, "Illegal prop-end value: %d\n", last);
        bad = true;
    }
    if (last - first <= 3) {
        log_warning(nl10_log, "Illegal character width: (s=%d, e=%d)\n", first, last);
        bad = true;
    }
    // A bad width is replaced by columns 0 to 10, keeping only the flag in bit 7. First 5 with
    // last 8 is such a case, as the difference of 3 is too small.
    if (bad) {
        g[0] = (uint8_t)((g[0] & 0x80) | 0x0a);
    }
    check_adjacent(&g[1], 11, 0);
}

// Tab stops: ascending values, ended by the first that is not.
bool collect_tabs(nl10_t &u, uint8_t *tabs)
{
    // Values start at esc[2], behind ESC and the command. For 8, 16, 0 the final 0 has n = 2 and
    // is not above 16, so two stops are stored. A first value of 0 gives n = 0 and clears the
    // list.
    int n = u.esc_ctr - 2;  // index of this value
    uint8_t v = u.esc[u.esc_ctr];
    uint8_t previous = n == 0 ? 0 : u.esc[u.esc_ctr - 1];
    // At most 40 stops are kept, which with the closing 0 fills the 41 entries that the tab
    // searches look through. The value that ends the list is not stored as a stop.
    if (v <= previous || n >= 40) {
        int count = n < 40 ? n : 40;
        memcpy(tabs, &u.esc[2], (size_t)count);
        tabs[count] = 0;
        return true;
    }
    return false;
}

void run_macro(unsigned int prnr)
{
    nl10_t &u = nl10_units[prnr];
    // A macro called while a macro or a replacement text is running is ignored, so a macro that
    // contains its own call cannot recurse.
    if (u.nesting > 0) {
        return;
    }
    // The bytes are taken from a copy, because they pass through escape, whose "+" case can
    // overwrite u.macro during the loop.
    uint8_t macro[17];
    memcpy(macro, u.macro, sizeof macro);
    ++u.nesting;
    for (int i = 0; i < 16 && macro[i] != 30; ++i) {
        process_byte(prnr, macro[i]);
    }
    --u.nesting;
}

void copy_rom_to_download(nl10_t &u)
{
    for (int code = 32; code <= 127; ++code) {
        uint8_t g = u.char_table[code];
        // 255 marks a code without a glyph; its download slot keeps what it held.
        if (g == 255) {
            continue;
        }
        memcpy(u.dl_draft[code - 32], &nl10_rom[12 * g], 12);
        // Draft glyphs can have numbers beyond the NLQ fonts. Their NLQ slot is left alone, as
        // reading the font there would run past its end.
        if (g < NL10_NLQ_GLYPHS) {
            memcpy(u.dl_nlq[code - 32], nl10_font_a[g], 47);
        }
    }
}

// One byte of an escape sequence; true when the sequence is complete.
bool escape(unsigned int prnr)
{
    nl10_t &u = nl10_units[prnr];
    int n = u.esc_ctr;  // index of the byte just stored
    uint8_t cmd = u.esc[1];
    // The buffer still holds bytes of earlier sequences, so esc[2] may be read only once the index
    // shows that it has arrived.
    uint8_t p1 = n >= 2 ? u.esc[2] : 0;
    // ESC is at index 0 and the command at 1, so two parameters are complete when n is 3. escape
    // runs again for each new byte, and a command must change nothing before its need is met.
    auto need = [&](int params) { return n >= 1 + params; };
    switch (cmd) {
        case 10:
            log_warning(nl10_log, "Command 'reverse paper one line' (%i %i) not implemented.", 27,
                        10);
            return true;
        case 12:
            log_warning(nl10_log,
                        "Command 'reverse paper to top of page' (%i %i) not implemented.", 27, 12);
            return true;
        case 15:
            u.mode |= NL10_DOUBLE;
            return true;
        case 16:
            if (!need(2)) {
                return false;
            }
            {
                // The high byte comes first here, unlike in the bit image counts. 1 and 44 give
                // column 300 and position 300 * 5 + 16 = 1516; larger columns stop at 479.
                int col = u.esc[2] * 256 + u.esc[3];
                u.pos_x = (col < 479 ? col : 479) * 5 + 16;
            }
            return true;
        case 18:
            if (!(u.mode & NL10_STANDARD)) {
                u.bitimage = NL10_CBM_INVERTED;
                u.bitimage_col = 0;
            }
            return true;
        case 25:
            if (!need(1)) {
                return false;
            }
            log_warning(nl10_log, "Command 'auto-feed mode control' (%i %i %i) not implemented.",
                        27, 25, p1);
            return true;
        case '!':
            if (!need(1)) {
                return false;
            }
            u.mode &= ~(NL10_ELITE | NL10_CONDENSED | NL10_DOUBLE | NL10_UNDERLINE);
            if (p1 & 0xbf) {
                // The table is indexed by bit number. A parameter of 0x21 sets elite through bit 0
                // and double width through bit 5; bit 6 has no mode.
                static const int bits[8] = {NL10_ELITE,         NL10_PROPORTIONAL, NL10_CONDENSED,
                                            NL10_EMPHASIZED,    NL10_DOUBLE_STRIKE, NL10_DOUBLE,
                                            0,                  NL10_UNDERLINE};
                for (int i = 0; i < 8; ++i) {
                    if (p1 & (1 << i)) {
                        u.mode |= bits[i];
                    }
                }
            }
            return true;
        case '%':
            if (!need(2)) {
                return false;
            }
            if (u.esc[3] == 0) {
                if (p1 == 1) {
                    u.mode |= NL10_DOWNLOAD;
                } else if (p1 == 0) {
                    u.mode &= ~NL10_DOWNLOAD;
                }
            }
            return true;
        case '&': {
            if (n < 4) {
                return false;
            }
            // The first and last code are now known. A first code above the last describes no
            // glyphs, so the sequence ends without data.
            if (n == 4) {
                u.dl_code = u.esc[3];
                return u.esc[3] > u.esc[4];
            }
            // The size of a glyph follows the NLQ mode at the time its data arrives. A draft glyph
            // fills esc[5] to esc[16] and is complete at n = 16.
            bool nlq = (u.mode & NL10_NLQ) != 0;
            int size = nlq ? 47 : 12;
            if (n - 4 < size) {
                return false;
            }
            store_download(u, u.dl_code, &u.esc[5], nlq);
            if (u.dl_code >= u.esc[4]) {
                return true;
            }
            ++u.dl_code;
            // process_byte raises the counter after a false result, so 4 makes the next byte land
            // in esc[5].
            u.esc_ctr = 4;  // the next glyph's data follows the header
            return false;
        }
        case '*':
            if (!need(3)) {
                return false;
            }
            // An unknown mode starts no image, and the bytes that follow are then handled as
            // ordinary input.
            if (p1 <= 6) {
                static const int modes[7] = {1, 2, 2, 3, 4, 5, 6};
                enter_bitimage(u, modes[p1], u.esc[3] + 256 * u.esc[4]);
            }
            return true;
        case '+':
            if (n == 2 && p1 == 1) {
                run_macro(prnr);
                return true;
            }
            if (n < 3) {
                return false;
            }
            // A definition ends with byte 30 or after 16 bytes. The mark is written behind the
            // copied bytes in either case, so a full macro uses index 16 of the buffer as well.
            if (u.esc[n] == 30 || n - 1 >= 16) {
                int count = n - 1 < 16 ? n - 1 : 16;
                memcpy(u.macro, &u.esc[2], (size_t)count);
                u.macro[count] = 30;
                return true;
            }
            return false;
        case '-':
            if (!need(1)) {
                return false;
            }
            set_flag(u, NL10_UNDERLINE, p1);
            return true;
        case '0':
            u.linespace = 27;
            return true;
        case '1':
            u.linespace = 21;
            return true;
        case '2':
            u.linespace = 36;
            return true;
        case '3':
            if (!need(1)) {
                return false;
            }
            u.linespace = p1;
            return true;
        case '4':
            u.mode |= NL10_ITALIC;
            return true;
        case '5':
            u.mode &= ~NL10_ITALIC;
            return true;
        case ':':
            if (!need(3)) {
                return false;
            }
            if (p1 == 0 && u.esc[3] == 0 && u.esc[4] == 0) {
                copy_rom_to_download(u);
            }
            return true;
        case '@':
            reset_unit(u);
            return true;
        case 'A':
            if (!need(1)) {
                return false;
            }
            // The parameter counts in steps of three spacing units: 12 gives 36, the default.
            u.linespace = 3 * p1;
            return true;
        case 'B':
            return n >= 2 && collect_tabs(u, u.vtabs);
        case 'C':
            if (!need(1)) {
                return false;
            }
            // A first parameter of 0 means that a second one follows, which must be consumed too
            // or it would be handled as input of its own.
            if (p1 != 0) {
                log_warning(nl10_log,
                            "Command 'set page length to n lines' (%i %i %i) not implemented.", 27,
                            67, p1);
                return true;
            }
            if (!need(2)) {
                return false;
            }
            log_warning(nl10_log,
                        "Command 'set page length to n inches' (%i %i %i %i) not implemented.", 27,
                        67, 0, u.esc[3]);
            return true;
        case 'D':
            return n >= 2 && collect_tabs(u, u.htabs);
        case 'E':
            u.mode |= NL10_EMPHASIZED;
            return true;
        case 'F':
            u.mode &= ~NL10_EMPHASIZED;
            return true;
        case 'G':
            u.mode |= NL10_DOUBLE_STRIKE;
            return true;
        case 'H':
            u.mode &= ~NL10_DOUBLE_STRIKE;
            return true;
        case 'J':
            if (!need(1)) {
                return false;
            }
            nl10_line_feed(prnr, p1);
            return true;
        case 'K':
        case 'L':
        case 'Y':
        case 'Z':
            if (!need(2)) {
                return false;
            }
            // The low byte of the column count comes first: 44 and 1 give 44 + 256 = 300 columns.
            enter_bitimage(u, cmd == 'K' ? 1 : cmd == 'Z' ? 3 : 2, u.esc[2] + 256 * u.esc[3]);
            return true;
        case 'M':
            u.mode |= NL10_ELITE;
            return true;
        case 'P':
            u.mode &= ~NL10_ELITE;
            return true;
        case 'N':
            if (!need(1)) {
                return false;
            }
            u.perf_skip = p1;
            return true;
        case 'O':
            u.marg_t = 0;
            u.perf_skip = 0;
            return true;
        case 'Q':
            if (!need(1)) {
                return false;
            }
            {
                // The parameter is the column of the right margin, counted from dot 16. 40 columns
                // of 30 dots give 1216, and wide values stop at 2416.
                int w = p1 * space_width(u);
                u.marg_r = w >= 2401 ? 2416 : w + 16;
            }
            return true;
        case 'R':
            if (!need(1)) {
                return false;
            }
            // Eight sets exist; another number keeps the current one.
            if (p1 <= 7) {
                u.intl = p1;
                nl10_build_char_table(u);
            }
            return true;
        case 'S':
            if (!need(1)) {
                return false;
            }
            // 0 selects superscript and 1 subscript. Each clears the other, so the two flags are
            // not set together here.
            if (off(p1)) {
                u.mode = (u.mode | NL10_SUPERSCRIPT) & ~NL10_SUBSCRIPT;
            } else if (on(p1)) {
                u.mode = (u.mode | NL10_SUBSCRIPT) & ~NL10_SUPERSCRIPT;
            }
            return true;
        case 'T':
            u.mode &= ~(NL10_SUPERSCRIPT | NL10_SUBSCRIPT);
            return true;
        case 'W':
            if (!need(1)) {
                return false;
            }
            set_flag(u, NL10_DOUBLE, p1);
            return true;
        case ']':
            if (!need(1)) {
                return false;
            }
            set_flag(u, NL10_STANDARD, p1);
            // The character table is rebuilt after each command here that changes the dialect, the
            // international set, the case or the slashed zero; a new command touching one of them
            // has to do the same.
            nl10_build_char_table(u);
            return true;
        case 'a':
            if (!need(1)) {
                return false;
            }
            log_warning(nl10_log, "Command 'set horizontal alignment' (%i %i %i) not implemented.",
                        27, 97, p1);
            return true;
        case 'h':
            if (!need(1)) {
                return false;
            }
            if (p1 <= 6) {
                static const int sizes[7] = {1, 2, 4, 2, 4, 2, 4};
                static const int halves[7] = {0, 0, 0, 1, 1, 2, 2};
                u.mapping_size = sizes[p1];
                u.half = halves[p1];
            }
            return true;
        case 'l':
            if (!need(1)) {
                return false;
            }
            u.marg_l = p1 * space_width(u) + 16;
            return true;
        case 'p':
            if (!need(1)) {
                return false;
            }
            set_flag(u, NL10_PROPORTIONAL, p1);
            return true;
        case 'r':
            if (!need(1)) {
                return false;
            }
            u.marg_t = p1;
            return true;
        case 'x':
            if (!need(1)) {
                return false;
            }
            set_flag(u, NL10_NLQ, p1);
            return true;
        case '~':
            if (!need(1)) {
                return false;
            }
            set_flag(u, NL10_SLASHED_ZERO, p1);
            nl10_build_char_table(u);
            return true;
        default:
            // Only ESC and the command byte are consumed. Parameters of an unknown command are
            // handled as normal input.
            log_warning(nl10_log, "Unsupported escape-sequence: %i %i", 27, cmd);
            return true;
    }
}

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
    // The choice rests on the first byte of the sequence, not on b, which may be a parameter.
    switch (u.esc[0]) {
        case 0:
        case 7:
            return true;
        case 8:
            if (standard) {
                // The position can fall left of the margin here; process_byte moves it back to
                // marg_l before it handles the next byte.
                u.pos_x -= space_width(u);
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
                // Two ASCII digits give the column, and a byte that is no digit counts as 0. "2"
                // and "4" lead to 24 * 30 + 16 = 736; the highest column is 79.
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
            // Prints one column several times: esc[1] is the count and esc[2] the dots, with the
            // top bit set as for other Commodore image data. Outside such an image the three bytes
            // are consumed without effect.
            if (u.bitimage >= NL10_CBM_SINGLE && (u.esc[2] & 0x80) && u.esc[1] != 0) {
                for (int i = 0; i < u.esc[1]; ++i) {
                    nl10_bitimage_column(prnr, u.esc[2]);
                }
            }
            return true;
        case 27:
            return u.esc_ctr >= 1 && escape(prnr);
        case 145:
            set_lowercase(prnr, false);
            return true;
        case 146:
            u.mode &= ~NL10_REVERSE;
            return true;
        case 147:
            if (!standard) {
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
    // Codes 1 to 31 keep their number and 128 to 159 become 32 to 63, which closes the gap between
    // the two ranges. Code 145 has entry 49 and its pointer at 17036 + 98 = 17134.
    int e = b < 32 ? b : b - 96;
    int at = QUOTE_POINTERS + 2 * e;
    // Pointers are stored high byte first and their top bit is not part of the address. A pointer
    // of 0 means that the code prints nothing.
    int pointer = ((nl10_rom[at] & 0x7f) << 8) | nl10_rom[at + 1];
    if (pointer == 0) {
        return;
    }
    // While nesting is above 0, process_byte makes no further substitution, so codes in the
    // replacement text act as commands and cannot call this function again.
    ++u.nesting;
    for (int i = pointer; i < NL10_ROM_SIZE && nl10_rom[i] != 255; ++i) {
        process_byte(prnr, nl10_rom[i]);
    }
    --u.nesting;
}

void process_byte(unsigned int prnr, uint8_t b)
{
    nl10_t &u = nl10_units[prnr];
    // This check must come first: image data may hold any value, including 27 and 13, and must not
    // be taken for a command.
    if (u.bitimage >= 1 && u.bitimage <= 6) {
        nl10_bitimage_column(prnr, b);
        if (--u.bitimage_count <= 0) {
            u.bitimage = 0;
        }
        return;
    }
    // A set top bit marks image data, while other bytes are still handled as commands. The counter
    // has to be 0, or the column byte of a repeat sequence (code 26) would be printed here instead
    // of reaching control.
    if (u.bitimage >= NL10_CBM_SINGLE && (b & 0x80) && u.esc_ctr == 0) {
        nl10_bitimage_column(prnr, b);
        return;
    }
    // Quote mode applies to text, not to the bytes of a sequence, and not
    // inside a replacement text.
    if ((u.mode & NL10_QUOTE) && u.esc_ctr == 0 && u.nesting == 0
        && ((b >= 1 && b <= 31 && b != 13) || (b >= 128 && b <= 159))) {
        quote_substitution(prnr, b);
        return;
    }
    for (int i = 0; i < MAX_REPEAT && u.line_nr <= u.marg_t; ++i) {
        line_feed(prnr);
    }
    if (u.pos_x < u.marg_l) {
        u.pos_x = u.marg_l;
    }
    // The line wraps before the character is printed. Unlike carriage_return, this keeps quote
    // mode and one-line double width.
    if (u.pos_x + nl10_char_width(u, b, true) > u.marg_r) {
        line_feed(prnr);
        u.pos_x = u.marg_l;
        u.line_chars = 0;
    }
    // Spacing units become dot rows at 4 to 3, so 36 gives 48 rows. The test for 0 below guards
    // the division, since the spacing can be 0 or too small to fill a row.
    int rows_per_line = u.linespace * 4 / 3;
    if (u.perf_skip > 0 && rows_per_line > 0
        && u.line_nr > NL10_PRINT_ROWS / rows_per_line - u.perf_skip) {
        nl10_form_feed(prnr);
    }
    // The sequence collected so far is dropped when the buffer is full, and the current byte
    // starts a new one at index 0.
    if (u.esc_ctr >= NL10_ESC_SIZE) {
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

// The first open only marks the unit; ROM and output are set up by lazy_init at the next use.
// Later opens choose the character set, lower case for secondary address 7 and upper case for the
// others.
int drv_nl10_open(unsigned int prnr, unsigned int secondary)
{
    nl10_t &u = nl10_units[prnr];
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
    lazy_init(prnr);
}

int drv_nl10_putc(unsigned int prnr, unsigned int secondary, uint8_t b)
{
    (void)secondary;
    if (lazy_init(prnr) < 0) {
        return -1;
    }
    process_byte(prnr, b);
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
    // Before lazy_init has opened the output there is no page to eject.
    if (nl10_units[prnr].output_open) {
        nl10_form_feed(prnr);
    }
    return 0;
}

int drv_nl10_select(unsigned int prnr)
{
    if (lazy_init(prnr) < 0) {
        return -1;
    }
    // Marking the unit INIT makes its next use reset it and open the output again.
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
        reset_unit(u);
        clear_download(u);
        // READY without an open output makes lazy_init do nothing until a first open asks for the
        // real setup.
        u.state = NL10_STATE_READY;
        u.output_open = 0;
        nl10_build_char_table(u);
    }
}

void drv_nl10_reset(void)
{
    for (auto &u : nl10_units) {
        reset_unit(u);
        clear_download(u);
    }
}

void drv_nl10_shutdown(void)
{
    palette_free(nl10_palette);
    nl10_palette = nullptr;
    for (unsigned int prnr = 0; prnr < PRINTER_UNITS; ++prnr) {
        // Only units that got as far as opening their output are closed, and the cleared flag
        // keeps drv_nl10_formfeed from using it afterwards.
        if (nl10_units[prnr].output_open) {
            output_select_close(prnr);
            nl10_units[prnr].output_open = 0;
        }
    }
}
