// The NL-10's dots: characters from the draft and NLQ fonts, bit images, and
// the paper feed that hands the band's rows to the output. A dot is a "plus"
// of five band cells or a block of two columns by three rows; horizontally a
// dot is 1/300 inch, vertically the paper moves in thirds of 1/72 inch.
#include <cstring>

#include "ports/printer/drv_nl10_internal.h"

namespace {

// The head never runs off without bound; dots beyond the page are dropped.
#define HEAD_LIMIT (NL10_COLS * 64)

// Rows count from the top of the band, and the slot changes whenever the paper moves. Slots must
// not be kept across a feed.
int band_slot(const nl10_t &u, int row)
{
    return (u.band_top + row) % NL10_BAND_ROWS;
}

// Cells outside the band or the page are dropped, so the dot shapes may reach over an edge, as
// plus_dot does at column 0. All dots have to pass through here: emit_row prints and clears only
// rows marked as inked.
void set_cell(nl10_t &u, int row, int col)
{
    if (row >= 0 && row < NL10_BAND_ROWS && col >= 0 && col < NL10_COLS) {
        int slot = band_slot(u, row);
        u.band[slot][col] = 1;
        u.inked[slot] = true;
    }
}

void plus_dot(nl10_t &u, int row, int col)
{
    set_cell(u, row, col - 1);
    set_cell(u, row, col);
    set_cell(u, row, col + 1);
    set_cell(u, row - 1, col);
    set_cell(u, row + 1, col);
}

// Covers col and col + 1, so its centre lies half a cell to the right of col. Together with
// plus_dot this places dots at half-cell positions.
void block_dot(nl10_t &u, int row, int col)
{
    for (int r = row - 1; r <= row + 1; ++r) {
        set_cell(u, r, col);
        set_cell(u, r, col + 1);
    }
}

void advance(nl10_t &u, int dots)
{
    u.pos_x = u.pos_x + dots > HEAD_LIMIT ? HEAD_LIMIT : u.pos_x + dots;
}

// Both double-width flags together still double only once. With sizes 1, 2 and 4 the result is at
// most 8.
int horizontal_factor(const nl10_t &u, int mode)
{
    int h = u.mapping_size;
    return (mode & (NL10_DOUBLE | NL10_ONE_LINE_DOUBLE)) ? h * 2 : h;
}

// Returns null if the code has no glyph. Download glyphs replace the ROM only for codes 32 to 127,
// and go by the code itself, not by char_table.
const uint8_t *draft_glyph(const nl10_t &u, uint8_t code, int mode)
{
    if ((mode & NL10_DOWNLOAD) && code >= 32 && code <= 127) {
        return u.dl_draft[code - 32];
    }
    uint8_t g = u.char_table[code];
    return g == 255 ? nullptr : &nl10_rom[12 * g];
}

const uint8_t *nlq_glyph(const nl10_t &u, uint8_t code, int mode)
{
    if ((mode & NL10_DOWNLOAD) && code >= 32 && code <= 127) {
        return u.dl_nlq[code - 32];
    }
    uint8_t g = u.char_table[code];
    if (g >= NL10_NLQ_GLYPHS) {
        return nullptr;
    }
    // Italic is a second font here, so it has no effect on the download glyphs returned above.
    return (mode & NL10_ITALIC) ? nl10_font_b[g] : nl10_font_a[g];
}

// The first and last column (1..11) a draft glyph uses.
void draft_span(const uint8_t *glyph, bool proportional, int &first, int &last)
{
    first = 1;
    last = 11;
    if (proportional) {
        // The start is stored from 0 and the columns count from 1. A first byte of 0x2a gives
        // columns 3 to 10.
        first = ((glyph[0] >> 4) & 7) + 1;
        last = glyph[0] & 0x0f;
        if (last > 11) {
            last = 11;
        }
        if (first > last) {
            first = last;
        }
    }
}

// The band row of pin p (0 top) of a pass.
int pin_row(int p)
{
    // Pins are four band rows apart. The offset of 1 leaves room for the upper arm of a dot from
    // pin 0.
    return 1 + 4 * p;
}

void underline(nl10_t &u, int from, int to, int row)
{
    for (int x = from; x < to; x += 4) {
        block_dot(u, row + 1, x);
    }
}

// Draws the glyph column by column at pos_x and moves the head as it goes. At normal size and pica
// pitch the eleven columns take 27 dots and the gap 3, which gives the 30 of nl10_char_width.
void print_draft(unsigned int prnr, const uint8_t *glyph, int mode)
{
    nl10_t &u = nl10_units[prnr];
    int h = horizontal_factor(u, mode);
    int q = h / 2;
    bool pica = !(mode & (NL10_ELITE | NL10_CONDENSED));
    bool elite = (mode & NL10_ELITE) && !(mode & NL10_CONDENSED);
    bool script = (mode & (NL10_SUPERSCRIPT | NL10_SUBSCRIPT)) != 0;
    // Superscript and subscript halve the pin distance, so eight pins need 16 rows. Subscript
    // starts 16 rows lower, in the other half of the line.
    int rows_per_pin = script ? 2 : 4;
    int top = (mode & NL10_SUBSCRIPT) ? 16 : 0;
    // Without bit 7 in its first byte a glyph sits one pin lower. The shift applies to whole
    // glyphs only, since the halves of a tall character have to join between two passes.
    int first_pin = (glyph[0] & 0x80) ? 0 : 1;
    int pin_from = u.half == 2 ? 4 : 0;
    int pin_to = u.half == 1 ? 4 : 8;
    int spacing = elite ? 4 : pica ? 5 : 3;
    int first = 1;
    int last = 11;
    draft_span(glyph, (mode & NL10_PROPORTIONAL) != 0, first, last);
    int start = u.pos_x;
    for (int c = first; c <= last; ++c) {
        int index = c - 1;
        uint8_t column = glyph[c];
        for (int bit = pin_from; bit < pin_to; ++bit) {
            if (!(column & (0x80 >> bit))) {
                continue;
            }
            int pin = bit - pin_from + (u.half == 0 ? first_pin : 0);
            for (int rep = 0; rep < u.mapping_size; ++rep) {
                // Enlarging repeats each pin on the pins below it. At size 2, pin 3 with rep 1
                // lands on 1 + (3 * 2 + 1) * 4 = 29, the row of pin 7.
                int row = top + 1 + (pin * u.mapping_size + rep) * rows_per_pin;
                for (int k = 0; k < h; ++k) {
                    int x = u.pos_x + k * spacing;
                    auto dot = [&](int r, int col) {
                        // At normal width the odd columns of a pica glyph fall between two cells,
                        // 2.5 dots after the even ones, and the block shape stands for that half
                        // step.
                        if (h == 1 && (index & 1)) {
                            block_dot(u, r, col);
                        } else {
                            plus_dot(u, r, col);
                        }
                    };
                    dot(row, x);
                    if (mode & NL10_EMPHASIZED) {
                        dot(row, x + ((mode & NL10_CONDENSED) ? 2 : 3));
                    }
                    if (mode & NL10_DOUBLE_STRIKE) {
                        dot(row + 2, x);
                    }
                }
            }
        }
        if (h == 1) {
            // Pica alternates steps of 2 and 3 to average 2.5 dots. Condensed alternates 2 and 1,
            // and elite takes 2 each time.
            advance(u, pica ? ((index & 1) ? 3 : 2) : elite ? 2 : ((index & 1) ? 1 : 2));
        } else {
            advance(u, pica ? 5 * q : elite ? 2 * h : 3 * q);
        }
    }
    if (pica) {
        advance(u, 3 * h - q);
    } else if (elite) {
        advance(u, 3 * h);
    } else {
        int n = u.line_chars;
        // Condensed characters are not a whole number of dots wide. Three of each five get an
        // extra h dots, namely those with line_chars 0, 2, 4, then 5, 7, 9, so normal width varies
        // between 17 and 18.
        advance(u, q + ((n - n / 5) % 2 == 0 ? h : 0));
    }
    if (mode & NL10_UNDERLINE) {
        underline(u, start, u.pos_x, pin_row(8) * u.mapping_size - 1);
    }
}

// Prints the background and leaves the character blank. The 12 cells lie between and beside the 11
// glyph columns, and a cell gets a dot only if neither neighbouring column has one in that row.
// The steps add up to 30 dots times h.
void print_reverse(unsigned int prnr, const uint8_t *glyph, int mode)
{
    nl10_t &u = nl10_units[prnr];
    int h = horizontal_factor(u, mode);
    int first_pin = (glyph[0] & 0x80) ? 0 : 1;
    for (int cell = 0; cell < 12; ++cell) {
        uint8_t left = cell >= 1 ? glyph[cell] : 0;
        uint8_t right = cell + 1 <= 11 ? glyph[cell + 1] : 0;
        uint8_t inked = (uint8_t)(left | right);
        for (int bit = 0; bit < 7; ++bit) {
            if (inked & (0x80 >> bit)) {
                continue;
            }
            int row = pin_row(bit + first_pin);
            if (cell & 1) {
                block_dot(u, row, u.pos_x);
            } else {
                plus_dot(u, row, u.pos_x);
            }
        }
        advance(u, ((cell & 1) ? 3 : 2) * h);
    }
}

void print_nlq(unsigned int prnr, const uint8_t *glyph, int mode)
{
    nl10_t &u = nl10_units[prnr];
    int h = horizontal_factor(u, mode);
    int base = (glyph[0] & 0x80) ? 0 : 2;
    int row_from = u.half == 2 ? 8 : 0;
    int row_to = u.half == 1 ? 8 : 16;
    int start = u.pos_x;
    for (int c = 0; c < 23; ++c) {
        for (int r = row_from; r < row_to; ++r) {
            // The two halves of the data interleave: even rows come from bytes 1 to 23, odd rows
            // from 24 to 46. Row 5 is bit 0x20 of the second half and lands on band row 11 if base
            // is 0.
            uint8_t half_byte = (r & 1) ? glyph[24 + c] : glyph[1 + c];
            if (!(half_byte & (0x80 >> (r / 2)))) {
                continue;
            }
            for (int rep = 0; rep < u.mapping_size; ++rep) {
                int row = base + 2 * ((r - row_from) * u.mapping_size + rep);
                if (h > 1 || (c & 2)) {
                    plus_dot(u, row + 1, u.pos_x);
                } else {
                    block_dot(u, row + 1, u.pos_x);
                }
            }
        }
        // Four columns take five dots, so the 23 columns come to 29, and the closing step makes
        // 30. The shapes above vary with the column to even out the uneven steps.
        advance(u, ((c % 4) == 1 ? 2 : 1) * h);
    }
    advance(u, h);
    if (mode & NL10_UNDERLINE) {
        int m = u.mapping_size > 4 ? 4 : u.mapping_size;
        underline(u, start, u.pos_x, 32 * m);
    }
}

// Band row r as one line of the page, which leaves it blank.
void emit_row(unsigned int prnr, int r)
{
    nl10_t &u = nl10_units[prnr];
    int slot = band_slot(u, r);
    if (u.inked[slot]) {
        const uint8_t *row = u.band[slot];
        for (int x = 0; x < NL10_COLS; ++x) {
            output_select_putc(prnr, row[x] ? '*' : ' ');
        }
        memset(u.band[slot], 0, sizeof u.band[slot]);
        u.inked[slot] = false;
    }
    output_select_putc(prnr, '\n');
}

void emit_blank(unsigned int prnr)
{
    output_select_putc(prnr, '\n');
}

void new_page(nl10_t &u)
{
    u.line_nr = 0;
    u.line_phase = 0;
    u.page_rows = 0;
}

void advance_row(unsigned int prnr)
{
    nl10_t &u = nl10_units[prnr];
    // Each page starts with two blank rows that no dot can reach. Two more close it, so 3172 - 4 =
    // 3168 rows remain for printing.
    while (u.page_rows < 2) {
        emit_blank(prnr);
        ++u.page_rows;
    }
    emit_row(prnr, 0);
    // The row must be printed and cleared before the ring turns, since its slot becomes the last
    // row of the band.
    u.band_top = (u.band_top + 1) % NL10_BAND_ROWS;
    if (++u.page_rows == NL10_PAGE_ROWS - 2) {
        emit_blank(prnr);
        emit_blank(prnr);
        new_page(u);
    }
}

}  // namespace

double nl10_char_width(const nl10_t &u, uint8_t code, bool proportional)
{
    int mode = u.mode;
    if (u.char_table[code] == 255 && !((mode & NL10_DOWNLOAD) && code >= 32 && code <= 127)) {
        return 0;
    }
    double w;
    if (mode & NL10_NLQ) {
        w = 30;
    } else {
        double pitch = (mode & NL10_ELITE) ? ((mode & NL10_CONDENSED) ? 15 : 25)
                                           : ((mode & NL10_CONDENSED) ? 17.5 : 30);
        w = pitch;
        if (proportional && (mode & NL10_PROPORTIONAL)) {
            const uint8_t *g = draft_glyph(u, code, mode);
            if (g != nullptr) {
                int first = (g[0] >> 4) & 7;
                int last = g[0] & 0x0f;
                // The start counts from 0, so last - first is the number of columns. Start 1 and
                // end 10 at pitch 30 give 9 * 30 / 11 + 1, about 25.5 dots.
                w = (last - first) * pitch / 11 + 1;
            }
        }
    }
    if (mode & (NL10_DOUBLE | NL10_ONE_LINE_DOUBLE)) {
        w *= 2;
    }
    return w * u.mapping_size;
}

void nl10_print_char(unsigned int prnr, uint8_t code)
{
    nl10_t &u = nl10_units[prnr];
    int mode = u.mode;
    if ((mode & NL10_NLQ) && (mode & (NL10_SUPERSCRIPT | NL10_SUBSCRIPT))) {
        // The mask drops the NLQ flag itself, so NLQ superscripts and subscripts come out in the
        // draft font. Only the local copy changes; the unit stays in NLQ.
        mode &= NL10_DOUBLE | NL10_ONE_LINE_DOUBLE | NL10_UNDERLINE | NL10_SUPERSCRIPT
                | NL10_SUBSCRIPT | NL10_DOWNLOAD;
    }
    if (mode & NL10_NLQ) {
        const uint8_t *g = nlq_glyph(u, code, mode);
        if (g != nullptr) {
            print_nlq(prnr, g, mode);
        }
    } else {
        const uint8_t *g = draft_glyph(u, code, mode);
        if (g == nullptr) {
            return;
        }
        if ((mode & NL10_REVERSE) && !(mode & NL10_STANDARD)) {
            print_reverse(prnr, g, mode);
        } else {
            print_draft(prnr, g, mode);
        }
    }
    ++u.line_chars;
}

// Prints one byte as a column of dots and moves the head. It does not look at bitimage_count, so
// ending the image is up to the caller.
void nl10_bitimage_column(unsigned int prnr, uint8_t b)
{
    nl10_t &u = nl10_units[prnr];
    int col = u.bitimage_col++;
    bool cbm = u.bitimage >= NL10_CBM_SINGLE;
    if (u.bitimage == NL10_CBM_INVERTED) {
        b = (uint8_t)~b;
    }
    int mode = u.bitimage == NL10_CBM_SINGLE || u.bitimage == NL10_CBM_INVERTED ? 1
               : u.bitimage == NL10_CBM_DOUBLE                                 ? 2
                                                                               : u.bitimage;
    bool block = false;
    bool twice = false;
    int step = 5;
    // The steps repeat so that the average fits the density. Mode 3 moves 5 dots in 4 columns,
    // mode 4 moves 15 in 4, mode 5 moves 25 in 6 and mode 6 moves 10 in 3; at 300 dots an inch
    // that is 240, 80, 72 and 90 columns.
    switch (mode) {
        case 2:
            block = (col & 1) != 0;
            step = (col & 1) ? 2 : 3;
            break;
        case 3:
            block = col % 4 == 3;
            step = col % 4 == 3 ? 2 : 1;
            break;
        case 4:
            block = col % 4 == 3;
            step = col % 4 == 3 ? 3 : 4;
            break;
        case 5:
            twice = col % 6 == 5;
            step = twice ? 5 : 4;
            break;
        case 6:
            block = col % 3 != 2;
            step = col % 3 == 2 ? 4 : 3;
            break;
        default:
            break;
    }
    int pins = cbm ? 7 : 8;
    for (int p = 0; p < pins; ++p) {
        // Commodore images use seven pins with bit 0 at the top; ESC images use eight with bit 7
        // at the top.
        bool on = cbm ? (b >> p & 1) != 0 : (b >> (7 - p) & 1) != 0;
        if (!on) {
            continue;
        }
        int row = pin_row(p);
        if (block) {
            block_dot(u, row, u.pos_x);
        } else {
            plus_dot(u, row, u.pos_x);
            if (twice) {
                plus_dot(u, row, u.pos_x + 1);
            }
        }
    }
    advance(u, step);
}

void nl10_line_feed(unsigned int prnr, int spacing)
{
    nl10_t &u = nl10_units[prnr];
    for (int i = 0; i < spacing; ++i) {
        // Three units make four band rows, fed as 1, 2 and 1, so a spacing of 36 moves 48 rows.
        // The phase carries over between calls, so three feeds of one unit also move exactly four
        // rows.
        int phase = u.line_phase++ % 3;
        int rows = phase == 1 ? 2 : 1;
        for (int r = 0; r < rows; ++r) {
            advance_row(prnr);
        }
    }
    ++u.line_nr;
}

void nl10_clear_band(nl10_t &u)
{
    memset(u.band, 0, sizeof u.band);
    memset(u.inked, 0, sizeof u.inked);
    u.band_top = 0;
}

// Prints the whole band, then pads the page with blank rows. From row 3000 the band reaches 3145
// and 27 blanks follow; from row 3027 on, the band alone fills the page.
void nl10_form_feed(unsigned int prnr)
{
    nl10_t &u = nl10_units[prnr];
    int before = u.page_rows;
    for (int r = 0; r < NL10_BAND_ROWS; ++r) {
        emit_row(prnr, r);
    }
    nl10_clear_band(u);
    u.page_rows += NL10_BAND_ROWS;
    if (before <= NL10_PAGE_ROWS - NL10_BAND_ROWS - 1) {
        while (u.page_rows < NL10_PAGE_ROWS) {
            emit_blank(prnr);
            ++u.page_rows;
        }
    }
    u.line_nr = 1;
    u.line_phase = 0;
    u.page_rows = 0;
}
