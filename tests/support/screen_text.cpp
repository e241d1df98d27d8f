/*
 * Reads the text off a picture of a C64 screen by comparing its pixels with the character
 * generator's glyphs. load_png turns a file into a Picture of packed RGB values; read_screen_text
 * then locates the 320 by 200 window inside the border, cuts it into 40 by 25 cells and looks each
 * one up, plain or reversed.
 */
#include "support/screen_text.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace okra_test {

bool load_png(const std::string &path, Picture &picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return false;
    }
    // The format is set before the size is computed because PNG_IMAGE_SIZE depends on it; libpng
    // converts the file's own format to three bytes per pixel.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    picture.width = image.width;
    picture.height = image.height;
    picture.pixels.resize(size_t(image.width) * image.height);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        // Red 255, green 128, blue 0 become 0xFF8000.
        picture.pixels[i] = uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
    }
    return true;
}

namespace {

// Screen code to the character it shows in the upper-case set.
char screen_code_char(int code)
{
    if (code == 0) {
        return '@';
    }
    if (code >= 1 && code <= 26) {
        return char('A' + code - 1);
    }
    if (code >= 32 && code <= 63) {
        return char(code);
    }
    static const char others[] = "[\\]^_";  // 27-31: [ pound ] up-arrow left-arrow
    if (code >= 27 && code <= 31) {
        return others[code - 27];
    }
    return '?';
}

}  // namespace

bool read_screen_text(const Picture &picture, const std::vector<uint8_t> &chargen,
                      ScreenText &text, int *reversed)
{
    if (picture.width < 320 || picture.height < 200 || chargen.size() < 2048) {
        return false;
    }
    text.border = picture.at(0, 0);
    // The display window begins at the first column and row that differ from
    // the border in any line of the picture: text in the border's colour (the
    // cursor in column 0, say) only hides the edge in the lines it covers.
    unsigned x = picture.width, y = picture.height;
    for (unsigned line = 0; line < picture.height; ++line) {
        unsigned first = 0;
        // The bound is the best edge so far, so x can only shrink. An all-border picture leaves x
        // at the full width, and the size check below rejects it.
        while (first < x && picture.at(first, line) == text.border) {
            ++first;
        }
        x = first;
    }
    for (unsigned column = 0; column < picture.width; ++column) {
        unsigned first = 0;
        while (first < y && picture.at(column, first) == text.border) {
            ++first;
        }
        y = first;
    }
    if (x + 320 > picture.width || y + 200 > picture.height) {
        return false;
    }
    text.left = x;
    text.top = y;
    text.background = picture.at(x, y);
    text.rows.assign(25, std::string(40, '?'));
    int reversed_cells = 0;
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 40; ++col) {
            uint8_t cell[8];
            for (int line = 0; line < 8; ++line) {
                uint8_t bits = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    uint32_t p = picture.at(x + col * 8 + bit, y + row * 8 + line);
                    // The leftmost pixel ends up in bit 7, as in the glyph bytes: a line set only
                    // at both ends gives 0x81.
                    bits = uint8_t(bits << 1 | (p != text.background ? 1 : 0));
                }
                cell[line] = bits;
            }
            // The lowest matching code wins. A cell without a match keeps its '?', which is also
            // what codes 64 to 127 give.
            for (int code = 0; code < 128; ++code) {
                bool plain = true, inverse = true;
                for (int line = 0; line < 8; ++line) {
                    plain = plain && chargen[code * 8 + line] == cell[line];
                    // The cast drops the upper bits that ~ gains by promotion to int; without it,
                    // the complement of 0x3C would not equal 0xC3.
                    inverse = inverse && uint8_t(~chargen[code * 8 + line]) == cell[line];
                }
                if (plain || inverse) {
                    text.rows[row][col] = screen_code_char(code);
                    reversed_cells += inverse && !plain ? 1 : 0;
                    break;
                }
            }
        }
    }
    if (reversed != nullptr) {
        *reversed = reversed_cells;
    }
    return true;
}

}  // namespace okra_test
