// MiniPaint pictures (".prg"): the 160x192 multicolour picture of the VIC-20's
// paint program, saved with its own viewer as a program file. Cells of 8x16
// pixels are hires (two colours) or multicolour (background, auxiliary,
// border and one colour of their own).
#include "framework/settings/resources.h"
#include "video/output/gfxoutput.h"
#include "video/output/native_internal.h"

namespace {

native_size_settings_t sizes = {"MiniPaintOversizeHandling", "MiniPaintUndersizeHandling",
                                "-minipaintoversize", "-minipaintundersize", 0, 1};

// Cells of 8x16 pixels: 20 * 8 = 160 across and 12 * 16 = 192 down.
constexpr int COLS = 20;
constexpr int ROWS = 12;
// One above the highest colour, so an unset slot never equals a colour from a histogram.
constexpr uint8_t UNSET = 16;

// 64 colour index -> the target machine's colour.
const uint8_t target_colours[16] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 8, 10, 2, 8, 13, 14, 15};

// Takes file offsets 2 to 14, right before the two colour bytes at 15 and 16, so its length is
// fixed.
const uint8_t program_line[13] = {0x0C, 0x12, 0xD8, 0x07, 0x9E, 0x20, 0x38,
                                  0x35, 0x38, 0x34, 0x00, 0x00, 0x00};

// Fills the file from offset 3977 to its end at 4097; the 120 bytes must match the space left
// there.
const uint8_t viewer[120] = {
    0x18, 0xA9, 0x10, 0xA8, 0x99, 0xF0, 0x0F, 0x69, 0x0C, 0x90, 0x02, 0xE9, 0xEF, 0xC8, 0xD0, 0xF4,
    0xA0, 0x05, 0x18, 0xB9, 0xE4, 0xED, 0x79, 0xFA, 0x21, 0x99, 0x00, 0x90, 0x88, 0x10, 0xF3, 0xAD,
    0x0E, 0x90, 0x29, 0x0F, 0x0D, 0x0E, 0x12, 0x8D, 0x0E, 0x90, 0xAD, 0x0F, 0x12, 0x8D, 0x0F, 0x90,
    0xA9, 0x10, 0x85, 0xFB, 0xA9, 0x12, 0x85, 0xFC, 0xA9, 0x00, 0x85, 0xFD, 0xA9, 0x11, 0x85, 0xFE,
    0xA2, 0x0F, 0xA0, 0x00, 0xB1, 0xFB, 0x91, 0xFD, 0xC8, 0xD0, 0xF9, 0xE6, 0xFC, 0xE6, 0xFE, 0xCA,
    0xD0, 0xF2, 0xA2, 0x00, 0xA0, 0x00, 0xBD, 0x10, 0x21, 0xE8, 0x99, 0x00, 0x94, 0xC8, 0x4A, 0x4A,
    0x4A, 0x4A, 0x99, 0x00, 0x94, 0xC8, 0xC0, 0xF0, 0xD0, 0xEC, 0x20, 0xE4, 0xFF, 0xF0, 0xFB, 0x4C,
    0x32, 0xFD, 0x02, 0xFE, 0xFE, 0xEB, 0x00, 0x0C,
};

// What classify finds out about a cell before any mapping. The histogram is not renewed later, so
// encode_cell chooses a cell's own colour by the original counts.
struct cell_t {
    native_histogram_t histogram;
    int colours = 0;
    bool hires = false;
};

struct shared_t {
    uint8_t b = UNSET;  // background
    uint8_t a = UNSET;  // auxiliary
    uint8_t c = UNSET;  // border
};

// Tells whether the two pixels of some pair differ. Multicolour keeps one pixel per pair and would
// lose that detail, so only such cells gain from hires.
bool has_wide_pair(const native_data_t &p, int cx, int cy)
{
    for (int row = 0; row < 16; ++row) {
        for (int x = 0; x < 8; x += 2) {
            if (p.at(cx + x, cy + row) != p.at(cx + x + 1, cy + row)) {
                return true;
            }
        }
    }
    return false;
}

void classify(const native_data_t &p, cell_t cells[ROWS][COLS])
{
    for (int r = 0; r < ROWS; ++r) {
        for (int k = 0; k < COLS; ++k) {
            cell_t &cell = cells[r][k];
            cell.histogram = native_cell_histogram(p, k * 8, r * 16, 8, 16);
            cell.colours = 0;
            for (const native_color_sort_t &e : cell.histogram) {
                cell.colours += e.amount > 0 ? 1 : 0;
            }
            // Hires also needs one colour below 8, because the colour stored for the cell has only
            // three bits. The other one can be 8 or higher only by being the shared background.
            cell.hires = cell.colours == 2 && has_wide_pair(p, k * 8, r * 16)
                         && (cell.histogram[0].color < 8 || cell.histogram[1].color < 8);
        }
    }
}

// Picks the background from the hires cells, since they can use no other shared colour. Each gives
// one point to both of its colours. Without hires cells the slot stays unset and vote fills it.
uint8_t background_of(const cell_t cells[ROWS][COLS], bool &any_hires)
{
    std::array<int, 16> points{};
    any_hires = false;
    for (int r = 0; r < ROWS; ++r) {
        for (int k = 0; k < COLS; ++k) {
            if (cells[r][k].hires) {
                any_hires = true;
                ++points[cells[r][k].histogram[0].color];
                ++points[cells[r][k].histogram[1].color];
            }
        }
    }
    if (!any_hires) {
        return UNSET;
    }
    uint8_t best = 15;
    // Counting down with a strict comparison lets the highest index win a tie.
    for (int c = 14; c >= 0; --c) {
        if (points[(size_t)c] > points[best]) {
            best = (uint8_t)c;
        }
    }
    return best;
}

// Fills the slots that are still unset, in the order background, auxiliary, border, with the
// colours found in most multicolour cells of at least `depth` colours. Slots set earlier are kept,
// so calling it with falling depths serves the most crowded cells first.
void vote(const cell_t cells[ROWS][COLS], shared_t &s, int depth, bool high_only)
{
    std::array<int, 16> votes{};
    for (int r = 0; r < ROWS; ++r) {
        for (int k = 0; k < COLS; ++k) {
            const cell_t &cell = cells[r][k];
            if (cell.hires || cell.colours < depth) {
                continue;
            }
            for (const native_color_sort_t &e : cell.histogram) {
                // A colour that is shared already needs no second slot. With high_only, colours
                // below 8 wait, because they can still be a cell's own colour.
                if (e.amount == 0 || e.color == s.b || e.color == s.a || e.color == s.c
                    || (high_only && e.color < 8)) {
                    continue;
                }
                ++votes[e.color];
            }
        }
    }
    for (uint8_t *slot : {&s.b, &s.a, &s.c}) {
        if (*slot != UNSET) {
            continue;
        }
        int best = -1;
        for (int c = 0; c < 16; ++c) {
            if (votes[(size_t)c] > 0 && (best < 0 || votes[(size_t)c] > votes[(size_t)best])) {
                best = c;
            }
        }
        // Without a vote left, the remaining slots would find none either.
        if (best < 0) {
            break;
        }
        *slot = (uint8_t)best;
        // Clearing the count keeps the same colour out of the next slot.
        votes[(size_t)best] = 0;
    }
}

shared_t shared_colours(const cell_t cells[ROWS][COLS], uint8_t background, bool any_hires)
{
    shared_t s;
    s.b = background;
    // Colours from 8 up go first, because only the background and auxiliary slots can hold them;
    // the border and a cell's own colour have three bits.
    for (int depth = 4; depth >= 1; --depth) {
        vote(cells, s, depth, true);
    }
    // The border is chosen again among all colours, while the background and auxiliary colours
    // found so far stay.
    s.c = UNSET;
    for (int depth = 4; depth >= 1; --depth) {
        vote(cells, s, depth, false);
    }
    const uint8_t border = 0;
    // Prefers a black border. With an auxiliary colour of 0 and a border of 6 the two change
    // places, and no colour is lost. The background may be exchanged only without hires cells,
    // which were the ones to choose it.
    if ((s.c & 7) != border) {
        if (s.a == border) {
            s.a = (uint8_t)(s.c & 7);
            s.c = border;
        } else if (s.b == border && !any_hires) {
            s.b = (uint8_t)(s.c & 7);
            s.c = border;
        }
    }
    // Cuts the colours to the width of their fields; a slot still unset turns from 16 into 0.
    s.a &= 15;
    s.b &= 15;
    s.c &= 7;
    return s;
}

// The histogram is sorted, so the first colour not shared is the most frequent one. It lists all
// 16 colours, so one is always found, possibly with a count of zero when the shared colours cover
// the cell.
uint8_t most_frequent_other(const native_histogram_t &h, std::initializer_list<uint8_t> shared)
{
    for (const native_color_sort_t &e : h) {
        bool taken = false;
        for (uint8_t c : shared) {
            taken = taken || e.color == c;
        }
        if (!taken) {
            return e.color;
        }
    }
    return 0;
}

// Maps and encodes one cell; returns its colour nibble.
uint8_t encode_cell(native_data_t &p, const cell_t &cell, const shared_t &s, int cx, int cy,
                    uint8_t *data)
{
    if (cell.hires) {
        const uint8_t allowed[] = {s.b, most_frequent_other(cell.histogram, {s.b}), NATIVE_END};
        native_map_area(p, cx, cy, 8, 16, allowed, native_preferences_b);
        uint8_t colour = 0;
        for (int row = 0; row < 16; ++row) {
            uint8_t bits = 0;
            for (int x = 0; x < 8; ++x) {
                uint8_t v = p.at(cx + x, cy + row);
                // Set bits are the cell's own colour and clear bits the background, so the colour
                // is noted only where a pixel uses it.
                if (v != s.b) {
                    bits |= (uint8_t)(0x80 >> x);
                    colour = v;
                }
            }
            data[row] = bits;
        }
        // A nibble below 8 marks the cell as hires; the multicolour branch adds 8.
        return (uint8_t)(colour & 7);
    }
    const uint8_t allowed[] = {s.b, s.a, s.c, most_frequent_other(cell.histogram, {s.b, s.a, s.c}),
                               NATIVE_END};
    native_map_area(p, cx, cy, 8, 16, allowed, native_preferences_b);
    uint8_t colour = 0;
    for (int row = 0; row < 16; ++row) {
        uint8_t bits = 0;
        for (int pair = 0; pair < 4; ++pair) {
            uint8_t v = p.at(cx + pair * 2, cy + row);
            int code = 2;
            // Codes are 00 background, 01 border, 10 own colour and 11 auxiliary. With background
            // 6, border 0, auxiliary 2 and own colour 1, the pixels 6, 0, 1, 2 give 00 01 10 11,
            // or 0x1B. When two shared slots hold the same colour, the first test that matches
            // decides.
            if (v == s.c) {
                code = 1;
            } else if (v == s.a) {
                code = 3;
            } else if (v == s.b) {
                code = 0;
            } else {
                colour = v;
            }
            bits = (uint8_t)(bits | (code << (6 - pair * 2)));
        }
        data[row] = bits;
    }
    return (uint8_t)((colour & 7) + 8);
}

int minipaint_save(screenshot_t *screenshot, const char *filename)
{
    native_data_t extracted;
    if (!native_extract(screenshot, extracted)) {
        return -1;
    }
    native_map_table(extracted, target_colours);
    uint8_t fill = screenshot->chip_regs != nullptr ? (uint8_t)(screenshot->chip_regs[32] & 15) : 0;
    // The extracted picture is 320x200, so both directions shrink. Scaling takes every second
    // column; a crop keeps a 160x192 part.
    native_data_t p = native_resize(extracted, 160, 192, sizes.oversize, sizes.undersize, fill);

    cell_t cells[ROWS][COLS];
    classify(p, cells);
    bool any_hires = false;
    // The order matters: the background needs the hires marks from classify, and the other shared
    // colours need the background.
    uint8_t background = background_of(cells, any_hires);
    shared_t s = shared_colours(cells, background, any_hires);

    std::vector<uint8_t> file(4097, 0);
    file[0] = 0xF1;
    file[1] = 0x10;
    std::copy(std::begin(program_line), std::end(program_line), file.begin() + 2);
    file[15] = (uint8_t)(s.a << 4);
    // The background has the high nibble and the border the low three bits; the cuts in
    // shared_colours keep them clear of the 8 between.
    file[16] = (uint8_t)((s.b << 4) | 8 | s.c);
    for (int k = 0; k < COLS; ++k) {
        for (int r = 0; r < ROWS; ++r) {
            // The bitmap runs down the columns, 16 bytes per cell: column 1, row 2 is cell 14 and
            // starts at 17 + 14 * 16 = 241.
            uint8_t nibble = encode_cell(p, cells[r][k], s, k * 8, r * 16,
                                         &file[17 + (size_t)(k * ROWS + r) * 16]);
            // The colours run along the rows instead, two cells to a byte, with even columns in
            // the low nibble. Column 3, row 1 is cell 23 and has the high nibble of byte 3857 + 11
            // = 3868. The masks keep the neighbour's nibble.
            size_t at = 3857 + (size_t)(k + COLS * r) / 2;
            file[at] = (uint8_t)(k % 2 == 0 ? (file[at] & 0xF0) | nibble : (file[at] & 0x0F) | (nibble << 4));
        }
    }
    std::copy(std::begin(viewer), std::end(viewer), file.begin() + 3977);
    return native_write_file(filename, "prg", file);
}

int minipaint_resources_init(void)
{
    return native_size_resources_init(&sizes);
}

int minipaint_cmdline_options_init(void)
{
    return native_size_cmdline_options_init(&sizes);
}

gfxoutput_driver_t minipaint_drv = {
    GFXOUTPUT_TYPE_NATIVE, "MINIPAINT", "MiniPaint screenshot", "prg", nullptr, nullptr, nullptr,
    nullptr, nullptr, minipaint_save, nullptr, nullptr, minipaint_resources_init,
    minipaint_cmdline_options_init, nullptr,
};

}  // namespace

int gfxoutput_init_minipaint(int help)
{
    (void)help;
    return gfxoutput_register(&minipaint_drv);
}
