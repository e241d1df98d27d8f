// PPM screenshots: binary "P6" with 8-bit RGB samples.
#include <vector>

#include "framework/core/lib.h"
#include "framework/core/util.h"
#include "video/output/gfxoutput.h"
#include "video/output/gfxoutput_file.h"

namespace {

// Writes a short text header and then plain red, green and blue bytes without coding or padding,
// so a line in the file is exactly the line buffer. For a screenshot, open creates the file and
// the state, write appends the next converted line, and close commits and frees; save runs them in
// that order. The memory-map save looks up the colours itself and needs no state record. When a
// line fails, the loops stop and the result comes from the commit.
struct ppmdrv_data_t {
    gfxoutput_file_t *file;
    unsigned int line;
    std::vector<uint8_t> line_buffer;
};

int ppmdrv_open(screenshot_t *screenshot, const char *filename)
{
    char *name = util_add_extension_const(filename, "ppm");
    gfxoutput_file_t *file = gfxoutput_file_open(name);
    lib_free(name);
    if (file == nullptr) {
        return -1;
    }
    // The samples begin right after the newline behind 255, so nothing may be written between this
    // header and the first line.
    if (gfxoutput_file_printf(file, "P6\n# OKRA generated PPM screenshot\n") < 0
        || gfxoutput_file_printf(file, "%u %u\n255\n", screenshot->width, screenshot->height)
               < 0) {
        gfxoutput_file_abort(file);
        return -1;
    }
    auto *data = new ppmdrv_data_t;
    data->file = file;
    data->line = 0;
    // Three bytes per pixel to match the RGB24 mode, so 320 pixels take 960 bytes. The size must
    // stay fixed, because write sends the whole buffer.
    data->line_buffer.assign((size_t)screenshot->width * 3, 0);
    screenshot->driver_data = data;
    return 0;
}

// Needs one call per line between open and close, since the header has already announced the
// height.
int ppmdrv_write(screenshot_t *screenshot)
{
    auto *data = static_cast<ppmdrv_data_t *>(screenshot->driver_data);
    screenshot->convert_line(screenshot, data->line_buffer.data(), data->line++,
                             SCREENSHOT_MODE_RGB24);
    return gfxoutput_file_write(data->file, data->line_buffer.data(), data->line_buffer.size());
}

int ppmdrv_close(screenshot_t *screenshot)
{
    auto *data = static_cast<ppmdrv_data_t *>(screenshot->driver_data);
    screenshot->driver_data = nullptr;
    // The record is freed whatever the commit returns, so a caller has nothing to release after a
    // failure.
    int result = gfxoutput_file_commit(data->file);
    delete data;
    return result;
}

int ppmdrv_save(screenshot_t *screenshot, const char *filename)
{
    if (ppmdrv_open(screenshot, filename) < 0) {
        return -1;
    }
    // a failed line write makes the commit fail, which removes the file
    for (unsigned int i = 0; i < screenshot->height; ++i) {
        if (ppmdrv_write(screenshot) < 0) {
            break;
        }
    }
    return ppmdrv_close(screenshot);
}

int ppmdrv_save_memmap(const char *filename, unsigned int x_size, unsigned int y_size,
                       uint8_t *gfx, uint8_t *palette)
{
    char *name = util_add_extension_const(filename, "ppm");
    gfxoutput_file_t *file = gfxoutput_file_open(name);
    lib_free(name);
    if (file == nullptr) {
        return -1;
    }
    gfxoutput_file_printf(file, "P6\n# OKRA generated PPM mem map grafix\n");
    gfxoutput_file_printf(file, "%d %d\n255\n", (int)x_size, (int)y_size);
    std::vector<uint8_t> row((size_t)x_size * 3);
    for (unsigned int y = 0; y < y_size; ++y) {
        for (unsigned int x = 0; x < x_size; ++x) {
            // A pixel value of 2 picks palette bytes 6 to 8.
            const uint8_t *rgb = palette + 3 * gfx[(size_t)y * x_size + x];
            row[x * 3 + 0] = rgb[0];
            row[x * 3 + 1] = rgb[1];
            row[x * 3 + 2] = rgb[2];
        }
        if (gfxoutput_file_write(file, row.data(), row.size()) < 0) {
            break;
        }
    }
    // Also reached after the break above, so this result tells the caller whether the picture was
    // saved.
    return gfxoutput_file_commit(file);
}

gfxoutput_driver_t ppm_drv = {
    GFXOUTPUT_TYPE_BITMAP, "PPM", "PPM screenshot", "ppm", nullptr, ppmdrv_open, ppmdrv_close,
    ppmdrv_write, ppmdrv_save, nullptr, nullptr, nullptr, nullptr, nullptr, ppmdrv_save_memmap,
};

}  // namespace

int gfxoutput_init_ppm(int help)
{
    (void)help;
    return gfxoutput_register(&ppm_drv);
}
