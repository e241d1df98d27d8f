// The NL-10's escape sequences: ESC, a command byte and its parameters,
// collected in the unit's sequence buffer until the command is complete.
#include <cstring>

#include "framework/core/log.h"
#include "ports/printer/drv_nl10_internal.h"

namespace {

// Parameters may come as the binary value 1 or as the digit '1'. A byte that neither this nor
// off() accepts counts as no choice at all.
bool on(uint8_t b)
{
    return b == 1 || b == '1';
}

bool off(uint8_t b)
{
    return b == 0 || b == '0';
}

// Any byte other than 0, 1, '0' or '1' leaves the flag as it was, so a bad parameter cannot switch
// a mode.
void set_flag(nl10_t &u, int flag, uint8_t b)
{
    if (on(b)) {
        u.mode |= flag;
    } else if (off(b)) {
        u.mode &= ~flag;
    }
}

// The three fields are set together because nl10_bitimage_column picks its dot shape and step from
// the column number, which has to start at 0 for each image.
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

// Removes each dot that directly follows a dot in the same row of the column before. The work runs
// left to right on columns already thinned, so a run 0x80, 0x80, 0x80 becomes 0x80, 0, 0x80: the
// third dot stays because the second is gone by then. The logged column and row count from 1, with
// row 1 for bit 0x80.
void check_adjacent(uint8_t *columns, int count, int exempt_first)
{
    for (int c = 1; c < count; ++c) {
        if (c == 1 && exempt_first) {
            continue;
        }
        uint8_t dup = columns[c] & columns[c - 1];
        for (int bit = 0; bit < 8; ++bit) {
            if (dup & (0x80 >> bit)) {
                log_warning(nl10_log, "Illegal dot col=%d, row=%d\n", c + 1, bit + 1);
            }
        }
        columns[c] &= (uint8_t)~dup;
    }
}

// Files one glyph's data, 47 bytes for NLQ or 12 for draft, in the download set. The caller has to
// have the full size in the buffer.
void store_download(nl10_t &u, int code, const uint8_t *data, bool nlq)
{
    // The download arrays hold 96 glyphs, indexed by code - 32, so another code must be dropped
    // before it is used as an index.
    if (code < 32 || code > 127) {
        return;
    }
    if (nlq) {
        uint8_t *g = u.dl_nlq[code - 32];
        memcpy(g, data, 47);
        // Bytes 1 to 23 and 24 to 46 hold alternate dot rows, which print_nlq interleaves. Each
        // half is therefore thinned by itself, and column 24 is not compared with column 23.
        check_adjacent(&g[1], 23, 0);
        check_adjacent(&g[24], 23, 0);
        return;
    }
    uint8_t *g = u.dl_draft[code - 32];
    memcpy(g, data, 12);
    // The first byte packs the proportional span: bits 4 to 6 give the start, the low four bits
    // the end. Bit 7 gives the vertical position and is no part of the span.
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
    if (bad) {
        // A bad span is replaced by start 0 and end 10, keeping bit 7. For example 0x9c has start
        // 1 and end 12, which is over 11, and becomes 0x8a.
        g[0] = (uint8_t)((g[0] & 0x80) | 0x0a);
    }
    check_adjacent(&g[1], 11, 0);
}

// Tab stops: ascending values, ended by the first that is not.
bool collect_tabs(nl10_t &u, uint8_t *tabs)
{
    int n = u.esc_ctr - 2;  // index of this value
    uint8_t v = u.esc[u.esc_ctr];
    uint8_t previous = n == 0 ? 0 : u.esc[u.esc_ctr - 1];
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
    // A macro that calls the macro again would otherwise recurse without end. Quote-mode strings
    // share this counter, so the call does nothing there either.
    if (u.nesting > 0) {
        return;
    }
    uint8_t macro[17];
    // The macro's own bytes can contain a sequence that redefines u.macro, so the loop runs over a
    // copy.
    memcpy(macro, u.macro, sizeof macro);
    ++u.nesting;
    for (int i = 0; i < 16 && macro[i] != 30; ++i) {
        nl10_process_byte(prnr, macro[i]);
    }
    --u.nesting;
}

// Goes through char_table, so the copy follows the character set in force now. Codes without a
// glyph (255) keep their old download data, and the NLQ copy is made only where the NLQ font has
// that glyph.
void copy_rom_to_download(nl10_t &u)
{
    for (int code = 32; code <= 127; ++code) {
        uint8_t g = u.char_table[code];
        if (g == 255) {
            continue;
        }
        memcpy(u.dl_draft[code - 32], &nl10_rom[12 * g], 12);
        if (g < NL10_NLQ_GLYPHS) {
            memcpy(u.dl_nlq[code - 32], nl10_font_a[g], 47);
        }
    }
}

// One byte of an escape sequence; true when the sequence is complete.
}  // namespace

// Looks at the whole sequence again on each call and acts only when the last parameter has
// arrived. Before that, the cases return false and, apart from the glyph download, change nothing.
// At least the command byte must be in the buffer.
bool nl10_escape(unsigned int prnr)
{
    nl10_t &u = nl10_units[prnr];
    int n = u.esc_ctr;  // index of the byte just stored
    uint8_t cmd = u.esc[1];
    uint8_t p1 = n >= 2 ? u.esc[2] : 0;
    // Parameters start at index 2, so a command with two of them is complete once index 3 is
    // filled.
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
                // High byte first, unlike the bit-image counts. Column 100 gives 100 * 5 + 16 =
                // 516; columns above 479 stop at 2411, inside the 2432 dots of a row.
                int col = u.esc[2] * 256 + u.esc[3];
                u.pos_x = (col < 479 ? col : 479) * 5 + 16;
            }
            return true;
        case 18:
            if (!(u.mode & NL10_STANDARD)) {
                // This command carries no column count, so bitimage_count is left alone.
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
            // These four flags are replaced by the parameter, while proportional, emphasized and
            // double strike are only added by it. Bit 6 has no flag, hence the mask 0xbf. A value
            // of 0x21 gives elite and double width.
            u.mode &= ~(NL10_ELITE | NL10_CONDENSED | NL10_DOUBLE | NL10_UNDERLINE);
            if (p1 & 0xbf) {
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
            // The header is complete here: esc[3] is the first code and esc[4] the last. If the
            // first is above the last, no data follows and the command ends at once.
            if (n == 4) {
                u.dl_code = u.esc[3];
                return u.esc[3] > u.esc[4];
            }
            bool nlq = (u.mode & NL10_NLQ) != 0;
            int size = nlq ? 47 : 12;
            // Only one glyph's data is buffered at a time, so the highest index used is 4 + 47 =
            // 51 however many glyphs are defined, within the 60 bytes of esc.
            if (n - 4 < size) {
                return false;
            }
            store_download(u, u.dl_code, &u.esc[5], nlq);
            if (u.dl_code >= u.esc[4]) {
                return true;
            }
            ++u.dl_code;
            u.esc_ctr = 4;  // the next glyph's data follows the header
            return false;
        }
        case '*':
            if (!need(3)) {
                return false;
            }
            if (p1 <= 6) {
                // Modes 1 and 2 share a state, since both print with the same column spacing. A
                // mode above 6 consumes its parameters but starts no image.
                static const int modes[7] = {1, 2, 2, 3, 4, 5, 6};
                enter_bitimage(u, modes[p1], u.esc[3] + 256 * u.esc[4]);
            }
            return true;
        case '+':
            if (n < 3) {
                return false;
            }
            if (p1 == 1) {
                // The command is complete: the macro's bytes are text and
                // sequences of their own, not more bytes of this one.
                u.esc_ctr = 0;
                run_macro(prnr);
                return true;
            }
            // A definition ends at byte 30 or after 16 bytes. The closing 30 written at
            // macro[count] fits, because the array has 17 bytes.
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
            // Line spacing is kept in thirds of 1/72 inch, that is 1/216 inch: 27 is 1/8 inch, 21
            // is 7/72 and 36 is 1/6.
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
            nl10_reset_unit(u);
            return true;
        case 'A':
            if (!need(1)) {
                return false;
            }
            // The parameter counts 1/72 inch, three units each, so 12 gives 36, the same as ESC
            // "2".
            u.linespace = 3 * p1;
            return true;
        case 'B':
            return n >= 2 && collect_tabs(u, u.vtabs);
        case 'C':
            if (!need(1)) {
                return false;
            }
            // A zero here means that one more parameter follows, so the length of the command
            // depends on its first value. Both forms have to be consumed in full, or the rest
            // would be taken for text.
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
            // Feeds at once by the given number of 1/216 inch units and leaves the stored line
            // spacing alone.
            nl10_line_feed(prnr, p1);
            return true;
        case 'K':
        case 'L':
        case 'Y':
        case 'Z':
            if (!need(2)) {
                return false;
            }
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
                // The margin is stored in dots, so a later change of pitch does not move it.
                // Eighty spaces of 30 dots give 2400 + 16 = 2416, which is also the upper limit.
                int w = p1 * nl10_space_width(u);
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
                // Printing looks glyphs up in char_table and not in intl, so the table has to be
                // rebuilt for the new set to show.
                nl10_build_char_table(u);
            }
            return true;
        case 'S':
            if (!need(1)) {
                return false;
            }
            if (off(p1)) {
                // Here 0 selects superscript and 1 subscript. Setting one clears the other, so the
                // two are not left on together.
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
                // Values 1 and 2 enlarge the whole glyph; 3 and 4 print its upper half and 5 and 6
                // its lower half, at size 2 or 4. A tall character is thus made in two passes.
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
            u.marg_l = p1 * nl10_space_width(u) + 16;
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
            log_warning(nl10_log, "Unsupported escape-sequence: %i %i", 27, cmd);
            // The length of an unknown command is not known, so the sequence ends here and
            // whatever follows is treated as new input.
            return true;
    }
}
