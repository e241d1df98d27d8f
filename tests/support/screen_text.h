// Reads the text of the 64's screen back from a screenshot: every 8x8 cell
// of the display window is matched against the character ROM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace okra_test {

struct Picture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row
    uint32_t at(unsigned x, unsigned y) const { return pixels[y * width + x]; }
};

// Decodes a PNG file; false when it cannot be read.
bool load_png(const std::string &path, Picture &picture);

struct ScreenText {
    unsigned left = 0, top = 0;          // display window in the picture
    uint32_t border = 0, background = 0;
    std::vector<std::string> rows;       // 25 rows of 40 characters ('?' unknown)
};

// Finds the 320x200 display window inside the border and decodes its cells
// with the upper-case character set of `chargen` (4096 bytes). A reversed
// cell decodes as its plain character; `reversed` counts them.
bool read_screen_text(const Picture &picture, const std::vector<uint8_t> &chargen,
                      ScreenText &text, int *reversed = nullptr);

}  // namespace okra_test
