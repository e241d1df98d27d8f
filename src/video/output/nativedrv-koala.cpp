// Koala Painter pictures (".koa"): multicolour bitmap, a shared background
// and three colours of its own per 8x8 cell.
#include "video/output/gfxoutput.h"
#include "video/output/native_internal.h"

namespace {

native_size_settings_t sizes = {"KoalaOversizeHandling", "KoalaUndersizeHandling",
                                "-koalaoversize", "-koalaundersize", 0, 1};

// The colour present in most cells that hold four colours or more.
uint8_t background_of(const native_data_t &picture)
{
    // Counts cells, not pixels: a colour scores one point per cell however much of the cell it
    // covers.
    std::array<long, 16> points{};
    for (int y = 0; y < 200; y += 8) {
        for (int x = 0; x < 320; x += 8) {
            native_histogram_t h = native_cell_histogram(picture, x, y, 8, 8);
            // The histogram is sorted by falling count, so an empty fourth entry means three
            // colours or fewer. Such a cell fits into its own three colours whatever the
            // background is, and has no vote.
            if (h[3].amount == 0) {
                continue;
            }
            for (const native_color_sort_t &e : h) {
                if (e.amount > 0) {
                    ++points[e.color];
                }
            }
        }
    }
    uint8_t best = 0;
    for (uint8_t c = 1; c < 16; ++c) {
        // The strict comparison lets the lowest index win a tie, and gives 0 when no cell voted.
        if (points[c] > points[best]) {
            best = c;
        }
    }
    return best;
}

// Reduces the cell to the background and its three most frequent other colours, then writes 8
// bitmap bytes and the colour bytes. It changes the picture, but only inside its own cell.
void encode_cell(native_data_t &picture, int cx, int cy, uint8_t background, std::vector<uint8_t> &file)
{
    native_histogram_t h = native_cell_histogram(picture, cx, cy, 8, 8);
    uint8_t allowed[5] = {background, NATIVE_END, NATIVE_END, NATIVE_END, NATIVE_END};
    int n = 1;
    // The histogram lists all 16 colours, so three others are always found, some perhaps with a
    // count of zero. In that case every colour of the cell is allowed and the mapping changes
    // nothing.
    for (const native_color_sort_t &e : h) {
        if (n < 4 && e.color != background) {
            allowed[n++] = e.color;
        }
    }
    native_map_area(picture, cx, cy, 8, 8, allowed, native_preferences_a);

    int codes[3] = {-1, -1, -1};  // colours of codes 01, 10, 11 in the order met
    size_t cell = (size_t)((cy / 8) * 40 + cx / 8);
    for (int row = 0; row < 8; ++row) {
        uint8_t bits = 0;
        for (int pair = 0; pair < 4; ++pair) {
            // One pixel stands for the pair, because koala_save has already made both alike.
            uint8_t p = picture.at(cx + pair * 2, cy + row);
            int code = 0;
            if (p != background) {
                // A colour takes the first free code when it is first met and keeps it for the
                // whole cell. After the mapping there are at most three such colours, so a code is
                // always found. In a new cell, the row background, 7, 7, 2 gives 00 01 01 10, or
                // 0x16.
                for (int k = 0; k < 3; ++k) {
                    if (codes[k] < 0) {
                        codes[k] = p;
                    }
                    if (codes[k] == p) {
                        code = k + 1;
                        break;
                    }
                }
            }
            bits = (uint8_t)(bits | (code << (6 - pair * 2)));
        }
        file[2 + cell * 8 + (size_t)row] = bits;
    }
    // A code that no pixel uses gets colour 15.
    auto colour = [&](int k) { return (uint8_t)(codes[k] < 0 ? 15 : codes[k]); };
    file[8002 + cell] = (uint8_t)((colour(0) << 4) | colour(1));
    file[9002 + cell] = colour(2);
}

int koala_save(screenshot_t *screenshot, const char *filename)
{
    native_data_t picture;
    if (!native_extract(screenshot, picture)) {
        return -1;
    }
    // Multicolour pixels are two wide, so the left pixel of each pair is copied over the right
    // one. This comes before the histograms, which would otherwise count colours that are not
    // saved.
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; x += 2) {
            picture.at(x + 1, y) = picture.at(x, y);
        }
    }
    uint8_t background = background_of(picture);
    // 2 address bytes, 8000 bitmap bytes, 1000 bytes for codes 01 and 10, 1000 for code 11, and
    // the background at offset 10002.
    std::vector<uint8_t> file(10003, 0);
    file[0] = 0x00;
    file[1] = 0x60;
    for (int y = 0; y < 200; y += 8) {
        for (int x = 0; x < 320; x += 8) {
            encode_cell(picture, x, y, background, file);
        }
    }
    file[10002] = background;
    return native_write_file(filename, "koa", file);
}

int koala_resources_init(void)
{
    return native_size_resources_init(&sizes);
}

int koala_cmdline_options_init(void)
{
    return native_size_cmdline_options_init(&sizes);
}

gfxoutput_driver_t koala_drv = {
    GFXOUTPUT_TYPE_NATIVE, "KOALA", "Koalapainter screenshot", "koa", nullptr, nullptr, nullptr,
    nullptr, nullptr, koala_save, nullptr, nullptr, koala_resources_init,
    koala_cmdline_options_init, nullptr,
};

}  // namespace

int gfxoutput_init_koala(int help)
{
    (void)help;
    return gfxoutput_register(&koala_drv);
}
