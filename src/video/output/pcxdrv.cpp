// PCX screenshots: 8 bits per pixel, one plane, run-length coded lines and
// the 256-colour palette at the end of the file.
#include <cstring>
#include <vector>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/core/util.h"
#include "video/output/gfxoutput.h"
#include "video/output/gfxoutput_file.h"

namespace {

// Writes 8-bit pictures as PCX by two routes that share the header, line coder and trailer
// helpers. For a screenshot, open writes the header and parks its state in driver_data, write asks
// convert_line for the next line of palette indexes and codes it, and close adds the palette and
// commits the file; save runs that sequence. Lines go out from the top down, counted in the state
// record. The memory-map route needs no such record, since its pixels are already in memory, and
// codes its lines straight from there.
struct pcxdrv_data_t {
    gfxoutput_file_t *file;
    unsigned int line;
    std::vector<uint8_t> line_buffer;
    std::vector<uint8_t> coded;
};

// Stores the low byte first whatever the host's byte order, so 320 (0x0140) becomes 40 01. Bits
// above the low 16 are dropped.
void put_le16(uint8_t *p, unsigned int v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

void fill_header(uint8_t *h, unsigned int width, unsigned int height, unsigned int dpi_x,
                 unsigned int dpi_y)
{
    memset(h, 0, 128);
    h[0] = 10;
    h[1] = 5;
    h[2] = 1;
    h[3] = 8;
    // The corner is inclusive, so a line of 320 pixels ends at column 319. Width and height must
    // be at least 1, as 0 would wrap to 65535.
    put_le16(h + 8, width - 1);
    put_le16(h + 10, height - 1);
    put_le16(h + 12, dpi_x);
    put_le16(h + 14, dpi_y);
    h[65] = 1;
    put_le16(h + 66, width);
}

// Appends one run to the coded line.
void flush_run(std::vector<uint8_t> &out, uint8_t value, unsigned int count)
{
    // The coder restarts at 0 after writing a full run, so nothing may be pending.
    if (count == 0) {
        return;
    }
    // A lone value below 0xc0 stands for itself. From 0xc0 up it would be read as a run count, so
    // a single 0xc5 goes out as c1 c5.
    if (count == 1 && value < 0xc0) {
        out.push_back(value);
        return;
    }
    out.push_back((uint8_t)(0xc0 | count));
    out.push_back(value);
}

// Run-length codes one line of pixels.
void pcxdrv_encode_line(const uint8_t *pixels, unsigned int width, std::vector<uint8_t> &out)
{
    out.clear();
    if (width == 0) {
        return;
    }
    uint8_t current = pixels[0];
    unsigned int count = 1;
    for (unsigned int x = 1; x < width; ++x) {
        if (pixels[x] == current) {
            // This pixel is the 63rd of its run, the most a count byte can hold, so the run is
            // written and counting restarts at 0. With 64 pixels of value 5 this gives ff 05, and
            // the final flush adds a single 05.
            if (count == 62) {
                out.push_back(0xff);
                out.push_back(current);
                count = 0;
            } else {
                ++count;
            }
        } else {
            flush_run(out, current, count);
            current = pixels[x];
            count = 1;
        }
    }
    flush_run(out, current, count);
}

int write_trailer(gfxoutput_file_t *file, const uint8_t *rgb_triplets, const palette_t *palette)
{
    uint8_t trailer[769];
    // A palette with fewer than 256 entries leaves the rest black; with 16 entries, bytes 49 to
    // 768 stay 0.
    memset(trailer, 0, sizeof trailer);
    trailer[0] = 12;
    if (rgb_triplets != nullptr) {
        memcpy(trailer + 1, rgb_triplets, 768);
    } else {
        for (unsigned int i = 0; i < palette->num_entries && i < 256; ++i) {
            trailer[1 + i * 3] = palette->entries[i].red;
            trailer[2 + i * 3] = palette->entries[i].green;
            trailer[3 + i * 3] = palette->entries[i].blue;
        }
    }
    return gfxoutput_file_write(file, trailer, sizeof trailer);
}

int pcxdrv_open(screenshot_t *screenshot, const char *filename)
{
    // Tested before the file is created, and what lets close pass the palette to write_trailer
    // without a null check.
    if (screenshot->palette == nullptr || screenshot->palette->num_entries > 256) {
        log_error(LOG_DEFAULT, "Max 256 colors supported.");
        return -1;
    }
    char *name = util_add_extension_const(filename, "pcx");
    gfxoutput_file_t *file = gfxoutput_file_open(name);
    lib_free(name);
    if (file == nullptr) {
        return -1;
    }
    uint8_t header[128];
    fill_header(header, screenshot->width, screenshot->height, screenshot->dpi_x,
                screenshot->dpi_y);
    if (gfxoutput_file_write(file, header, sizeof header) < 0) {
        gfxoutput_file_abort(file);
        return -1;
    }
    auto *data = new pcxdrv_data_t;
    data->file = file;
    data->line = 0;
    data->line_buffer.assign(screenshot->width, 0);
    // Two bytes per pixel is the worst case, reached when no neighbours match and the values are
    // 0xc0 or above.
    data->coded.reserve((size_t)screenshot->width * 2);
    screenshot->driver_data = data;
    return 0;
}

int pcxdrv_write(screenshot_t *screenshot)
{
    auto *data = static_cast<pcxdrv_data_t *>(screenshot->driver_data);
    screenshot->convert_line(screenshot, data->line_buffer.data(), data->line++,
                             SCREENSHOT_MODE_PALETTE);
    pcxdrv_encode_line(data->line_buffer.data(), screenshot->width, data->coded);
    return gfxoutput_file_write(data->file, data->coded.data(), data->coded.size());
}

int pcxdrv_close(screenshot_t *screenshot)
{
    auto *data = static_cast<pcxdrv_data_t *>(screenshot->driver_data);
    screenshot->driver_data = nullptr;
    int result = write_trailer(data->file, nullptr, screenshot->palette);
    if (gfxoutput_file_commit(data->file) < 0) {
        result = -1;
    }
    delete data;
    return result;
}

int pcxdrv_save(screenshot_t *screenshot, const char *filename)
{
    if (pcxdrv_open(screenshot, filename) < 0) {
        return -1;
    }
    int result = 0;
    for (unsigned int i = 0; i < screenshot->height && result == 0; ++i) {
        result = pcxdrv_write(screenshot);
    }
    // Closing would add the palette and commit a partial picture, so after a failed line the file
    // is aborted and the record freed here.
    if (result < 0) {
        auto *data = static_cast<pcxdrv_data_t *>(screenshot->driver_data);
        screenshot->driver_data = nullptr;
        gfxoutput_file_abort(data->file);
        delete data;
        return -1;
    }
    return pcxdrv_close(screenshot);
}

int pcxdrv_save_memmap(const char *filename, unsigned int x_size, unsigned int y_size,
                       uint8_t *gfx, uint8_t *palette)
{
    char *name = util_add_extension_const(filename, "pcx");
    gfxoutput_file_t *file = gfxoutput_file_open(name);
    lib_free(name);
    if (file == nullptr) {
        return -1;
    }
    uint8_t header[128];
    fill_header(header, x_size, y_size, 0, 0);
    int result = gfxoutput_file_write(file, header, sizeof header);
    std::vector<uint8_t> coded;
    for (unsigned int y = 0; y < y_size && result == 0; ++y) {
        pcxdrv_encode_line(gfx + (size_t)y * x_size, x_size, coded);
        result = gfxoutput_file_write(file, coded.data(), coded.size());
    }
    if (result == 0) {
        result = write_trailer(file, palette, nullptr);
    }
    // Covers the header, the lines and the trailer alike, because each later step runs only while
    // result is 0.
    if (result < 0) {
        gfxoutput_file_abort(file);
        return -1;
    }
    return gfxoutput_file_commit(file);
}

gfxoutput_driver_t pcx_drv = {
    GFXOUTPUT_TYPE_BITMAP, "PCX", "PCX screenshot", "pcx", nullptr, pcxdrv_open, pcxdrv_close,
    pcxdrv_write, pcxdrv_save, nullptr, nullptr, nullptr, nullptr, nullptr, pcxdrv_save_memmap,
};

}  // namespace

int gfxoutput_init_pcx(int help)
{
    (void)help;
    return gfxoutput_register(&pcx_drv);
}
