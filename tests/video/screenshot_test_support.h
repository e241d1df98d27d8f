// Helpers of the screenshot tests: a synthetic picture served as the
// machine's screenshot source, and decoding of written files with the
// netpbm tools.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "video/output/gfxoutput.h"
#include "video/canvas/palette.h"
#include "video/output/screenshot.h"
#include "video/output/screenshot_internal.h"

namespace shot_test {

// Colour i of the synthetic palette.
inline void colour_of(unsigned int i, uint8_t rgb[3])
{
    rgb[0] = (uint8_t)(i * 16);
    rgb[1] = (uint8_t)(255 - i * 8);
    rgb[2] = (uint8_t)(i * 3 + 7);
}

// A draw buffer of `line_size` x `lines` pixels; the saved area starts at
// column 1 and line 2 and holds (x + 3y) % colours.
struct Picture {
    unsigned int max_width = 22;
    unsigned int line_size = 24;
    unsigned int first_line = 2;
    unsigned int last_line = 11;
    unsigned int colours = 16;
    bool noisy = false;             // a pattern that compresses badly
    std::vector<uint8_t> buffer;
    palette_t *palette = nullptr;

    Picture() { build(); }
    ~Picture() { palette_free(palette); }

    void build()
    {
        palette_free(palette);
        palette = palette_create(colours, nullptr);
        for (unsigned int i = 0; i < colours; ++i) {
            uint8_t rgb[3];
            colour_of(i, rgb);
            palette->entries[i].red = rgb[0];
            palette->entries[i].green = rgb[1];
            palette->entries[i].blue = rgb[2];
        }
        buffer.assign((size_t)line_size * (last_line + 3), 0xee);
        for (unsigned int y = 0; y <= last_line - first_line; ++y) {
            for (unsigned int x = 0; x < max_width; ++x) {
                buffer[(y + first_line) * line_size + x + 1] = (uint8_t)index_at(x, y);
            }
        }
    }
    unsigned int width() const { return max_width & ~3u; }
    unsigned int height() const { return last_line - first_line + 1; }
    unsigned int index_at(unsigned int x, unsigned int y) const
    {
        if (noisy) {
            return (((x * 2654435761u) ^ (y * 40503u) ^ (x * y)) >> 7) % colours;
        }
        return (x + 3 * y) % colours;
    }

    void fill(screenshot_t *s)
    {
        s->palette = palette;
        s->draw_buffer = buffer.data();
        s->line_size = line_size;
        s->max_width = max_width;
        s->max_height = last_line + 3;
        s->first_line = first_line;
        s->last_line = last_line;
        s->x_offset = 1;
        s->scale_x = 1;
        s->scale_y = 1;
        s->dpi_x = 100;
        s->dpi_y = 100;
        s->chip_id = "VICII";
    }
};

inline Picture *&current_picture()
{
    static Picture *picture = nullptr;
    return picture;
}

inline int picture_source(screenshot_t *s, struct video_canvas_s *canvas)
{
    (void)canvas;
    if (current_picture() == nullptr) {
        return -1;
    }
    current_picture()->fill(s);
    return 0;
}

// Serves `picture` as the machine's screenshot for the life of the object.
struct PictureSource {
    explicit PictureSource(Picture &picture)
    {
        current_picture() = &picture;
        screenshot_set_source(picture_source);
    }
    ~PictureSource()
    {
        current_picture() = nullptr;
        screenshot_set_source(nullptr);
    }
};

inline bool have_tool(const char *name)
{
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

// Runs a shell command and returns its standard output; status in *status.
inline std::string run_capture(const std::string &cmd, int *status = nullptr)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        if (status != nullptr) {
            *status = -1;
        }
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    int rc = pclose(p);
    if (status != nullptr) {
        *status = rc;
    }
    return out;
}

// A decoded binary netpbm picture (P5 grey or P6 colour).
struct Pnm {
    int channels = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    std::vector<uint8_t> data;
    bool ok = false;
};

inline Pnm parse_pnm(const std::string &bytes)
{
    Pnm pnm;
    size_t pos = 0;
    auto token = [&]() {
        std::string t;
        while (pos < bytes.size()) {
            char c = bytes[pos];
            if (c == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') {
                    ++pos;
                }
            } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
                if (!t.empty()) {
                    break;
                }
                ++pos;
            } else {
                t += c;
                ++pos;
            }
        }
        return t;
    };
    std::string magic = token();
    if (magic != "P6" && magic != "P5") {
        return pnm;
    }
    pnm.channels = magic == "P6" ? 3 : 1;
    pnm.width = (unsigned int)atoi(token().c_str());
    pnm.height = (unsigned int)atoi(token().c_str());
    if (token() != "255") {
        return pnm;
    }
    ++pos;  // the single white space after the maximum
    size_t size = (size_t)pnm.width * pnm.height * pnm.channels;
    if (bytes.size() - pos < size) {
        return pnm;
    }
    pnm.data.assign(bytes.begin() + (long)pos, bytes.begin() + (long)(pos + size));
    pnm.ok = true;
    return pnm;
}

}  // namespace shot_test
