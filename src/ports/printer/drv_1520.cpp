// The Commodore 1520 plotter: four pens on a sheet of paper that moves up as
// the pen goes down. Text on secondary address 0 is drawn as strokes, plot
// commands arrive on 1, pen, size, rotation, dash and charset on 2..6, and a
// carriage return on 7 resets the plotter. Rows that leave the sheet, and the
// drawn part at the device close, go to the output one pixel per character:
// " " paper, "*" black, "B" blue, "G" green, "R" red.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/core/log.h"
#include "ports/printer/drv_1520_internal.h"
#include "ports/printer/printer_internal.h"
#include "video/canvas/palette.h"

namespace {

#define MAX_COL 480
#define MAX_ROW 1998
// 481 steps of 5 pixels: columns 0 to MAX_COL. The rows are likewise 1998 * 5 = 9990.
#define PIXEL_COLS 2405
#define PIXEL_ROWS 9990
#define STEP 5
#define PLOT_MODEL 1520
// Lies outside what plot_parse_number can return, -998 to 998, so it can mark a number that is
// still incomplete.
#define NOT_A_NUMBER 99999
// How far the pen may move from the paper origin, in steps: the paper is
// 1998 steps tall, so a move beyond one sheet below scrolls at most a sheet
// of blank paper more.
#define MAX_REACH 2000
#define ORIGIN_Y_MAX MAX_REACH

// A command line runs from CMD_IDLE (awaiting the letter) through the two numbers to CMD_COMPLETE.
// In CMD_COMPLETE and CMD_NONE, the state after an unknown letter, bytes are ignored until the
// carriage return.
enum { CMD_IDLE, CMD_FIRST, CMD_SECOND, CMD_COMPLETE, CMD_NONE };

// Number parser flags.
#define N_START 1
#define N_NEGATIVE 2
#define N_FRACTION 4
#define N_EXPONENT 8

// State of one unit. Positions are in steps with y growing upward: x and y are relative to the
// origin, and the origin to the top left of the sheet, so places down the paper have a negative
// origin_y.
struct Plot {
    unsigned int unit = 0;
    std::vector<uint8_t> paper;  // PIXEL_ROWS rows of PIXEL_COLS; empty: no paper
    int pen = 0;
    int pen_acc = 0;
    int size = 2;
    int size_acc = 0;
    int rotation = 0;
    int rotation_acc = 0;
    int dash = 0;
    int dash_acc = 0;
    // Position in the dash cycle in pixels: the first `dash` of them are inked, the next `dash`
    // left blank.
    int dash_counter = 0;
    int charset = 0;
    int charset_acc = 0;
    int quote = 0;
    int state = CMD_IDLE;
    char letter = '?';
    int first = 0;
    int second = 0;
    int number_flags = N_START;
    int origin_x = 0;
    int origin_y = -50;
    int rel_x = 0;
    int rel_y = 0;
    int x = 0;
    int y = 0;
    // Lowest line end so far, in steps from the top of the sheet; eject derives the number of rows
    // to send from it.
    int lowest = -50;
    // Non-zero between the first open and the first real use, when plot_init_if_pending sets the
    // plotter up.
    int pending = 0;
};

Plot units[PRINTER_UNITS];
// Shared by all units and created at the first use of any of them.
palette_t *plot_palette = nullptr;
log_t plot_log = -1;

int clamp_reach(int v)
{
    return std::clamp(v, -MAX_REACH, MAX_REACH);
}

void move_to(Plot &p, int x, int y)
{
    p.x = clamp_reach(x);
    p.y = clamp_reach(y);
}

void send_row(const Plot &p, const uint8_t *row)
{
    static const char dots[] = " *BGR";
    for (int i = 0; i < PIXEL_COLS; ++i) {
        // A pixel holds 0 for paper or the pen number plus 1, which is its index into dots.
        output_select_putc(p.unit, (uint8_t)dots[row[i] % 5]);
    }
    output_select_putc(p.unit, '\n');
}

// Sends the top `rows` rows of the sheet; rows beyond the sheet are blank.
void send_rows(const Plot &p, long rows)
{
    static const std::vector<uint8_t> blank(PIXEL_COLS, 0);
    for (long r = 0; r < rows; ++r) {
        send_row(p, r < PIXEL_ROWS ? &p.paper[(size_t)r * PIXEL_COLS] : blank.data());
    }
}

// Makes the pen's position the new origin and scrolls the paper once the origin has reached -999.
// An origin of -1010 gives n = 12: 60 pixel rows go out, the rest moves up and the origin becomes
// -998. From there a command can still go 998 steps down and stay on the sheet.
void plot_line_feed(Plot &p)
{
    p.origin_x = clamp_reach(p.origin_x + p.x);
    p.origin_y = std::min(p.origin_y + p.y, ORIGIN_Y_MAX);
    p.dash_counter = 0;
    p.rel_x = p.rel_y = 0;
    p.x = p.y = 0;
    if (p.origin_y <= -999) {
        int n = -998 - p.origin_y;
        long rows = (long)STEP * n;
        // The rows must be sent before the move below overwrites them.
        send_rows(p, rows);
        // Happens on a very long move: from -998 a further -2000 gives n = 2000 and 10000 rows,
        // more than the 9990 of the sheet. Nothing is left to move then.
        if (rows >= PIXEL_ROWS) {
            std::fill(p.paper.begin(), p.paper.end(), 0);
        } else {
            auto moved = (size_t)rows * PIXEL_COLS;
            std::memmove(p.paper.data(), p.paper.data() + moved, p.paper.size() - moved);
            std::fill(p.paper.end() - (long)moved, p.paper.end(), 0);
        }
        // The origin and the lowest mark move with the paper, so later strokes join up with what
        // is already drawn.
        p.origin_y += n;
        p.lowest += n;
    }
}

void eject(Plot &p)
{
    // One step more than the lowest line end is sent, to take in the width of the stroke. With
    // lowest at -50 the line is centred on pixel row 250, and 5 * 51 = 255 rows cover rows 0 to
    // 254.
    if (1 - p.lowest > 0) {
        send_rows(p, std::min((long)STEP * (1 - p.lowest), (long)PIXEL_ROWS));
    }
}

void plot_point(Plot &p, int x, int y)
{
    // This is the check that keeps drawing inside the paper buffer. Pixels off the sheet are
    // dropped and do not advance the dash.
    if (x < 0 || y < 0 || x >= PIXEL_COLS || y >= PIXEL_ROWS) {
        return;
    }
    // With dash at 5, counts 0 to 4 draw and 5 to 9 skip, then the cycle restarts. A dash of 0 is
    // a solid line.
    if (p.dash > 0) {
        bool draw = p.dash_counter < p.dash;
        if (++p.dash_counter >= 2 * p.dash) {
            p.dash_counter = 0;
        }
        if (!draw) {
            return;
        }
    }
    uint8_t &pixel = p.paper[(size_t)y * PIXEL_COLS + (size_t)x];
    auto colour = (uint8_t)(p.pen + 1);
    if (pixel == 0) {
        pixel = colour;
    } else if (pixel != colour) {
        // Where two different colours meet the dot turns black.
        pixel = 1;
    }
}

// Bresenham's line in pixels, both ends included; equal ends give one dot. From (0,0) to (2,1), l
// starts at 1 and the dots are (0,0), (1,0) and (2,1).
void plot_draw_segment(Plot &p, int a, int b, int c, int d)
{
    int adx = std::abs(c - a);
    int ady = std::abs(d - b);
    int sx = a < c ? 1 : -1;
    int sy = b < d ? 1 : -1;
    int l = adx - ady;
    int x = a;
    int y = b;
    for (;;) {
        plot_point(p, x, y);
        if (x == c && y == d) {
            return;
        }
        // Both tests use the error from before the step, which is why l is corrected only after
        // them.
        int m = 2 * l;
        bool xstep = false;
        bool ystep = false;
        if (m > -ady) {
            x += sx;
            xstep = true;
            // The end may be reached by the x step alone; a y step after it would run past the end
            // and the loop would miss its exit.
            if (x == c && y == d) {
                plot_point(p, x, y);
                return;
            }
        }
        if (m < adx) {
            y += sy;
            ystep = true;
        }
        if (ystep) {
            l += adx;
        }
        if (xstep) {
            l -= ady;
        }
    }
}

// Reports only: the stroke is drawn all the same, and plot_point cuts off what lies outside the
// sheet.
void assert_range(bool ok, int line, const char *expr, int value)
{
    if (!ok) {
        log_error(plot_log, "%s %d: assertion %s failed: %d", "drv-1520", line, expr, value);
    }
}

// A stroke of the pen, as wide as the pen's tip: the centre line and its
// neighbours, all starting at the same dash phase.
void plot_draw_line(Plot &p, int x0, int y0, int x1, int y1)
{
    // The extra step keeps column 0 free as a margin: x = 0 lands on pixel column 5, so the
    // neighbours to its left still fit.
    int fx = p.origin_x + x0 + 1;
    int tx = p.origin_x + x1 + 1;
    int fy = p.origin_y + y0 + 1;
    int ty = p.origin_y + y1 + 1;
    p.lowest = std::min({p.lowest, fy, ty});
    assert_range(fx > 0, 428, "from_x > 0", fx);
    assert_range(tx > 0, 429, "to_x > 0", tx);
    assert_range(fx <= MAX_COL, 430, "from_x <= MAX_COL", fx);
    assert_range(tx <= MAX_COL, 431, "to_x <= MAX_COL", tx);
    assert_range(fy < 0, 433, "from_y > 0", -fy);
    assert_range(ty < 0, 434, "to_y > 0", -ty);
    assert_range(fy > -MAX_ROW, 435, "from_y <= MAX_ROW", -fy);
    assert_range(ty > -MAX_ROW, 436, "to_y <= MAX_ROW", -ty);
    // From steps to pixels; y changes sign because paper rows count downward. An fy of -49 is row
    // 245.
    int px0 = STEP * fx;
    int py0 = -STEP * fy;
    int px1 = STEP * tx;
    int py1 = -STEP * ty;
    int dx = std::abs(px1 - px0);
    int dy = std::abs(py1 - py0);
    int sx = px0 < px1 ? 1 : -1;
    // Has the opposite sense to sx on purpose: the offset (sy, sx) then points across the line
    // rather than along it.
    int sy = py0 >= py1 ? 1 : -1;
    int e = dy - dx;
    const int phase = p.dash_counter;
    auto segment = [&](int ox, int oy) {
        // Every parallel line restarts at the same phase, so the dashes line up across the width
        // of the stroke.
        p.dash_counter = phase;
        plot_draw_segment(p, px0 + ox, py0 + oy, px1 + ox, py1 + oy);
    };
    segment(0, 0);
    int ox = 0;
    int oy = 0;
    int e_before = e;
    // The tests choose offsets across the line. A level line (dy = 0) gets rows 1 and 2 on either
    // side, 5 pixels or one step in all. A diagonal also gets the lines in between, which close
    // the gaps. A line of no length stays a single dot.
    if (2 * e > -dx) {
        segment(sy, 0);
        segment(-sy, 0);
        ox = sy;
        e -= dx;
    }
    if (2 * e_before < dy) {
        segment(ox, sx);
        segment(-ox, -sx);
        oy = sx;
        e += dy;
    }
    if (2 * e > -dx) {
        ox += sy;
        segment(ox, oy);
        segment(-ox, -oy);
    }
    if (2 * e < dy) {
        oy += sx;
        segment(ox, oy);
        segment(-ox, -oy);
    }
}

// Draws one character from its stroke string: u lifts the pen, d lowers it, and digits move it
// like the arrows of a numeric keypad, 8 up and 6 right, by `size` steps. Other characters, such
// as spaces, are skipped. The pen position p.x, p.y is left alone; plot_text advances it.
void plot_draw_glyph(Plot &p, const char *strokes)
{
    static const int dir_x[10] = {0, -1, 0, 1, -1, 0, 1, -1, 0, 1};
    static const int dir_y[10] = {0, -1, -1, -1, 0, 0, 0, 1, 1, 1};
    p.rel_x = p.x;
    p.rel_y = p.y;
    int cx = p.x;
    // A rotated glyph starts 7 units higher, because its strokes to the right will run downward.
    int cy = p.y + (p.rotation ? 7 * p.size : 0);
    bool down = false;
    int previous = -1;
    for (const char *s = strokes; *s != '\0'; ++s) {
        if (*s == 'u') {
            down = false;
        } else if (*s == 'd') {
            down = true;
        } else if (*s >= '0' && *s <= '9') {
            int digit = *s - '0';
            int dx = dir_x[digit] * p.size;
            int dy = dir_y[digit] * p.size;
            // A quarter turn clockwise: right (1, 0) becomes down (0, -1), and up becomes right.
            if (p.rotation) {
                int t = dx;
                dx = dy;
                dy = -t;
            }
            int nx = std::min(cx + dx, MAX_COL);
            int ny = cy + dy;
            if (down) {
                // A new direction starts with a full dash, while repeated digits form one straight
                // line whose dashes continue.
                if (digit != previous) {
                    p.dash_counter = 0;
                }
                plot_draw_line(p, cx, cy, nx, ny);
            }
            previous = digit;
            cx = nx;
            cy = ny;
        }
    }
}

void new_text_line(Plot &p)
{
    p.x = 0;
    // A line is 10 units high, 20 steps at size 2. The line feed then takes this into the origin.
    p.y = clamp_reach(p.y - 10 * p.size);
    plot_line_feed(p);
}

const char *letter_strokes(const Plot &p, int code)
{
    // Codes from 0xc0 up and those from 0x40 swap glyph tables when the charset changes, so one of
    // the two groups is always shifted.
    bool shifted_group = code >= 0xc0;
    bool use_shifted = shifted_group ? p.charset == 0 : p.charset == 1;
    return use_shifted ? plot_glyphs_shifted[code & 0x1f] : plot_glyphs_unshifted[code & 0x1f];
}

void plot_text(Plot &p, uint8_t b)
{
    if (b == 10 || b == 13) {
        new_text_line(p);
        p.quote = 0;
        return;
    }
    // Back to the left edge without a line feed; quote mode stays on.
    if (b == 141) {
        p.x = 0;
        return;
    }
    // Wraps before drawing: at size 2 a character takes 12 steps, so 40 fit and the 41st finds x
    // at 480.
    if (p.x >= MAX_COL) {
        new_text_line(p);
    }
    int code = b == 255 ? 222 : b;
    const char *strokes = nullptr;
    const char *underline = nullptr;
    if ((code >= 0x20 && code <= 0x3f) || (code >= 0xa0 && code <= 0xbf)) {
        strokes = plot_glyphs_punct[code & 0x1f];
    } else if ((code >= 0x40 && code <= 0x5f) || (code >= 0xc0 && code <= 0xdf)) {
        // Inside quotes control codes become visible as underlined letters: code 1 is drawn as
        // 0x41. Outside quotes they draw nothing.
        strokes = letter_strokes(p, code);
    } else if ((code < 0x20 || (code >= 0x80 && code <= 0x9f)) && p.quote) {
        strokes = letter_strokes(p, code + 0x40);
        underline = "d 6666666";
    }
    if (code == 0x22) {
        p.quote ^= 1;
    }
    if (strokes != nullptr) {
        plot_draw_glyph(p, strokes);
    }
    if (underline != nullptr) {
        plot_draw_glyph(p, underline);
    }
    // Codes without a glyph advance as well and leave a blank cell.
    p.x = clamp_reach(p.x + 6 * p.size);
}

// Takes one byte at a time and gives NOT_A_NUMBER until a byte that cannot continue the number
// ends it; that byte is used up. For "-12," the value goes 0, 1, 12, and the comma returns -12.
int plot_parse_number(Plot &p, uint8_t b, int &value)
{
    bool digit = b >= '0' && b <= '9';
    if (p.number_flags & N_START) {
        if (b == '-') {
            value = 0;
            p.number_flags = N_NEGATIVE;
        } else if (digit) {
            value = b - '0';
            p.number_flags &= ~N_START;
        } else if (b == '.') {
            value = 0;
            p.number_flags = (p.number_flags | N_FRACTION) & ~N_START;
        }
        return NOT_A_NUMBER;
    }
    if (digit) {
        // Digits after the point are dropped, so 3.7 reads as 3. The limit of 998 also keeps long
        // digit strings from overflowing.
        if (!(p.number_flags & (N_FRACTION | N_EXPONENT))) {
            value = std::min(value * 10 + (b - '0'), 998);
        }
        return NOT_A_NUMBER;
    }
    if (b == 'E') {
        p.number_flags |= N_EXPONENT;
        value = 0;
        return NOT_A_NUMBER;
    }
    if (b == '.') {
        p.number_flags |= N_FRACTION;
        return NOT_A_NUMBER;
    }
    if (b == '-' && (p.number_flags & N_EXPONENT)) {
        return NOT_A_NUMBER;
    }
    if (p.number_flags & N_NEGATIVE) {
        value = -value;
    }
    // Ready for the next number, which matters because the second one follows with no other reset.
    p.number_flags = N_START;
    return value;
}

// Runs at the carriage return. Numbers that were not given are still 0 from the start of the line.
// D and M count from the origin, J and R from the base point; D and J draw, with a fresh dash,
// before the pen's position changes.
void execute_command(Plot &p)
{
    switch (p.letter) {
        case 'D':
            p.dash_counter = 0;
            plot_draw_line(p, p.x, p.y, p.first, p.second);
            move_to(p, p.first, p.second);
            break;
        case 'J':
            p.dash_counter = 0;
            plot_draw_line(p, p.x, p.y, p.rel_x + p.first, p.rel_y + p.second);
            move_to(p, p.rel_x + p.first, p.rel_y + p.second);
            break;
        case 'M':
            move_to(p, p.first, p.second);
            break;
        case 'R':
            move_to(p, p.rel_x + p.first, p.rel_y + p.second);
            break;
        case 'H':
            move_to(p, 0, 0);
            break;
        case 'I':
            p.rel_x = p.x;
            p.rel_y = p.y;
            break;
        default:
            break;
    }
}

// For "M10,20" the comma completes the first number, and the carriage return both completes the
// second and executes the move.
void plot_command(Plot &p, uint8_t b)
{
    switch (p.state) {
        case CMD_IDLE:
            if (b == 0 || strchr("HIMDRJ", b) != nullptr) {
                p.letter = (char)b;
                p.first = p.second = 0;
                p.number_flags = N_START;
                p.state = CMD_FIRST;
            } else {
                p.letter = '?';
                p.state = CMD_NONE;
            }
            break;
        case CMD_FIRST:
            if (plot_parse_number(p, b, p.first) != NOT_A_NUMBER) {
                p.state = CMD_SECOND;
            }
            break;
        case CMD_SECOND:
            if (plot_parse_number(p, b, p.second) != NOT_A_NUMBER) {
                p.state = CMD_COMPLETE;
            }
            break;
        default:
            break;
    }
    // Tested after the state switch, so that the return has already ended a pending number and
    // applied its sign.
    if (b == 13) {
        execute_command(p);
        p.state = CMD_IDLE;
        p.letter = '?';
    }
}

void apply_setting(Plot &p, unsigned int secondary, int value)
{
    switch (secondary) {
        case 2:
            p.pen = value % 4;
            break;
        case 3:
            // Steps per glyph unit: 1, 2, 4 or 8.
            p.size = 1 << (value & 3);
            break;
        case 4:
            p.rotation = value % 2;
            break;
        case 5:
            // Dash length in pixels, one step per unit: 3 gives 15 inked and 15 blank.
            p.dash = (value % 16) * 5;
            break;
        default:
            p.charset = value % 2;
            break;
    }
}

void plot_setting(Plot &p, unsigned int secondary, uint8_t b)
{
    int *acc[] = {&p.pen_acc, &p.size_acc, &p.rotation_acc, &p.dash_acc, &p.charset_acc};
    // Valid for secondary addresses 2 to 6 only; drv_1520_putc handles the others before it gets
    // here.
    int &a = *acc[secondary - 2];
    if (b >= '0' && b <= '9') {
        // The low digits decide every setting; the rest would only overflow.
        a = (a * 10 + (b - '0')) % 1000000;
    } else if (b == 29 || b == 32) {
        return;
    } else if (b == 13) {
        if (a != NOT_A_NUMBER) {
            apply_setting(p, secondary, a);
        }
        a = 0;
    } else {
        a = 0;
    }
}

// Sends the drawn part, then starts a blank sheet. Pen, size and the other settings survive,
// unlike in plot_reset.
void new_sheet(Plot &p)
{
    eject(p);
    std::fill(p.paper.begin(), p.paper.end(), 0);
    p.origin_x = 0;
    p.origin_y = -50;
    p.x = p.y = 0;
    p.lowest = -50;
}

void plot_reset(Plot &p)
{
    // The assignment below wipes the whole record, paper included. The unit number must survive
    // it, because output is addressed by it.
    unsigned int unit = p.unit;
    p = Plot{};
    p.unit = unit;
    p.size = 2;
    p.paper.assign((size_t)PIXEL_ROWS * PIXEL_COLS, 0);
    p.origin_x = 0;
    p.origin_y = -50;
    // Draws a test square of 20 steps with each pen, 25 steps apart, ending with black. The feed
    // below then puts the origin 20 steps lower, at -70.
    for (int pen : {1, 2, 3, 0}) {
        p.pen = pen;
        int x = p.x;
        int y = p.y;
        plot_draw_line(p, x, y, x, y + 20);
        plot_draw_line(p, x, y + 20, x + 20, y + 20);
        plot_draw_line(p, x + 20, y + 20, x + 20, y);
        plot_draw_line(p, x + 20, y, x, y);
        p.x += 25;
    }
    p.x = 0;
    p.y -= 20;
    plot_line_feed(p);
    p.pen = 0;
}

int plot_init_if_pending(unsigned int prnr)
{
    if (plot_palette == nullptr) {
        static const char *const names[] = {"Black", "White", "Blue", "Green", "Red"};
        plot_palette = output_graphics_palette_create(5, names);
        if (palette_load("1520.opl", "PRINTER", plot_palette) < 0) {
            log_error(plot_log, "Cannot load palette file `%s'.", "1520.opl");
            return -1;
        }
    }
    Plot &p = units[prnr];
    // The setup runs once per first open; later calls pass straight through.
    if (p.pending == 0) {
        return 0;
    }
    p.unit = prnr;
    plot_reset(p);
    p.pending = 0;
    output_parameter_t param = {PIXEL_COLS + 1, PIXEL_ROWS + 1, 635, 635, plot_palette};
    return output_select_open(prnr, &param);
}

bool has_paper(const Plot &p)
{
    return !p.paper.empty();
}

int drv_1520_open(unsigned int prnr, unsigned int secondary)
{
    // Only marks the unit. The paper, about 24 MB, and the output wait until the first use.
    if (secondary == DRIVER_FIRST_OPEN) {
        units[prnr].pending = PLOT_MODEL;
        return 0;
    }
    return secondary <= 7 ? 0 : -1;
}

void drv_1520_close(unsigned int prnr, unsigned int secondary)
{
    // A device closed without any data is set up here first, so its test squares still reach the
    // output.
    if (plot_init_if_pending(prnr) < 0) {
        return;
    }
    if (secondary != DRIVER_LAST_CLOSE) {
        return;
    }
    Plot &p = units[prnr];
    if (has_paper(p)) {
        eject(p);
        p.origin_x = 0;
        p.origin_y = -50;
        p.x = p.y = 0;
        p.lowest = -50;
        // Frees the memory and marks the unit as without paper, so writes fail until the device is
        // opened again.
        p.paper.clear();
        p.paper.shrink_to_fit();
    }
    output_select_close(prnr);
}

int drv_1520_putc(unsigned int prnr, unsigned int secondary, uint8_t b)
{
    if (plot_init_if_pending(prnr) < 0 || secondary > 7) {
        return -1;
    }
    Plot &p = units[prnr];
    if (!has_paper(p)) {
        return -1;
    }
    switch (secondary) {
        case 0:
            plot_text(p, b);
            break;
        case 1:
            plot_command(p, b);
            break;
        case 7:
            if (b == 13) {
                // The old sheet must go out first, since plot_reset throws the paper away.
                new_sheet(p);
                plot_reset(p);
            }
            break;
        default:
            plot_setting(p, secondary, b);
            break;
    }
    return 0;
}

int drv_1520_getc(unsigned int prnr, unsigned int secondary, uint8_t *b)
{
    (void)secondary;
    if (plot_init_if_pending(prnr) < 0 || !has_paper(units[prnr])) {
        return -1;
    }
    return output_select_getc(prnr, b);
}

int drv_1520_flush(unsigned int prnr, unsigned int secondary)
{
    (void)secondary;
    if (plot_init_if_pending(prnr) < 0 || !has_paper(units[prnr])) {
        return -1;
    }
    return output_select_flush(prnr);
}

int drv_1520_formfeed(unsigned int prnr)
{
    Plot &p = units[prnr];
    // Without paper there is nothing to eject, but the output still gets its form feed.
    if (has_paper(p)) {
        new_sheet(p);
    }
    return output_select_formfeed(prnr);
}

// There is no select hook, so choosing this driver succeeds once name and capability fit.
const printer_driver_t driver = {
    "1520", "Commodore 1520", drv_1520_open, drv_1520_close, drv_1520_putc, drv_1520_getc,
    drv_1520_flush, drv_1520_formfeed, nullptr, {0, 1, 0, 0, 1},
};

}  // namespace

int drv_1520_init_resources(void)
{
    return driver_select_register(&driver);
}

void drv_1520_init(void)
{
    // Opened once, even when init is called again.
    if (plot_log == -1) {
        plot_log = log_open("plot1520");
    }
}

void drv_1520_shutdown(void)
{
    palette_free(plot_palette);
    // Cleared so that a later use creates the palette again instead of using the freed one.
    plot_palette = nullptr;
}
