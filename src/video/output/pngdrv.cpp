// PNG screenshots through libpng: 8-bit RGBA rows, every pixel opaque.
//
// libpng reports errors by a long jump back into the function that set the
// jump target, so the code between setjmp and the library calls keeps its
// state in the heap record and holds no objects with destructors.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "framework/core/lib.h"
#include "framework/core/util.h"
#include "video/output/gfxoutput.h"
#include "video/output/gfxoutput_file.h"

namespace {

// Feeds rows of four bytes per pixel to libpng, which codes them into the opened file. A heap
// record ties the file, the libpng structs and the row buffer together from start_file until
// data_finish releases them. The screenshot calls and the memory-map save both fill the row, pass
// it to write_row once per line from the top, and end with end_file. After a libpng error the
// record is already gone when the helper returns, so callers must drop their pointer and not clean
// up again.
struct pngdrv_data_t {
    gfxoutput_file_t *file;
    png_structp png_ptr;
    png_infop info_ptr;
    uint8_t *row;
    unsigned int line;
};

// Takes over the file and both libpng structs, which data_finish releases from here on. The record
// is zeroed, so the line count starts at 0.
pngdrv_data_t *data_new(gfxoutput_file_t *file, png_structp png_ptr, png_infop info_ptr,
                        size_t row_size)
{
    auto *data = static_cast<pngdrv_data_t *>(lib_calloc(1, sizeof(pngdrv_data_t)));
    data->file = file;
    data->png_ptr = png_ptr;
    data->info_ptr = info_ptr;
    data->row = static_cast<uint8_t *>(lib_calloc(row_size, 1));
    return data;
}

// Frees everything; the file is removed unless `commit` succeeds.
int data_finish(pngdrv_data_t *data, bool commit)
{
    png_destroy_write_struct(&data->png_ptr, &data->info_ptr);
    // Stays -1 on the abort path, so an error branch can return this result directly.
    int result = -1;
    if (commit) {
        result = gfxoutput_file_commit(data->file);
    } else {
        gfxoutput_file_abort(data->file);
    }
    lib_free(data->row);
    lib_free(data);
    return result;
}

// Creates the file and writes the header; NULL on any failure.
pngdrv_data_t *start_file(const char *filename, unsigned int width, unsigned int height)
{
    char *name = util_add_extension_const(filename, "png");
    gfxoutput_file_t *file = gfxoutput_file_open(name);
    lib_free(name);
    if (file == nullptr) {
        return nullptr;
    }
    png_structp png_ptr = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info_ptr = png_ptr != nullptr ? png_create_info_struct(png_ptr) : nullptr;
    // A null info_ptr means that either create call failed, so one test covers both; the destroy
    // call accepts a png_ptr that is null.
    if (info_ptr == nullptr) {
        png_destroy_write_struct(&png_ptr, nullptr);
        gfxoutput_file_abort(file);
        return nullptr;
    }
    // Assigned before setjmp and not changed afterwards, so the pointer still has a defined value
    // when an error jumps back.
    pngdrv_data_t *data = data_new(file, png_ptr, info_ptr, (size_t)width * 4);
    if (setjmp(png_jmpbuf(png_ptr))) {
        data_finish(data, false);
        return nullptr;
    }
    png_init_io(png_ptr, gfxoutput_file_stream(file));
    png_set_compression_level(png_ptr, 9);
    png_set_IHDR(png_ptr, info_ptr, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png_ptr, info_ptr);
    // the rows carry alpha 0, which the inversion stores as opaque
    png_set_invert_alpha(png_ptr);
    return data;
}

// Writes the row buffer; false after a libpng error (everything is freed).
bool write_row(pngdrv_data_t *data)
{
    // The jump target is set anew in each function that calls libpng: the one from start_file
    // ended with that function's return, and jumping to it would be undefined.
    if (setjmp(png_jmpbuf(data->png_ptr))) {
        data_finish(data, false);
        return false;
    }
    png_write_row(data->png_ptr, data->row);
    return true;
}

int end_file(pngdrv_data_t *data)
{
    if (setjmp(png_jmpbuf(data->png_ptr))) {
        return data_finish(data, false);
    }
    png_write_end(data->png_ptr, data->info_ptr);
    return data_finish(data, true);
}

int pngdrv_open(screenshot_t *screenshot, const char *filename)
{
    pngdrv_data_t *data = start_file(filename, screenshot->width, screenshot->height);
    // Stored even when null, which is how write and close recognise a failed open.
    screenshot->driver_data = data;
    return data != nullptr ? 0 : -1;
}

int pngdrv_write(screenshot_t *screenshot)
{
    auto *data = static_cast<pngdrv_data_t *>(screenshot->driver_data);
    if (data == nullptr) {
        return -1;
    }
    screenshot->convert_line(screenshot, data->row, data->line++, SCREENSHOT_MODE_RGB32);
    // The record has been freed by now, so the pointer is cleared; a later close then finds null
    // and returns -1.
    if (!write_row(data)) {
        screenshot->driver_data = nullptr;
        return -1;
    }
    return 0;
}

int pngdrv_close(screenshot_t *screenshot)
{
    auto *data = static_cast<pngdrv_data_t *>(screenshot->driver_data);
    screenshot->driver_data = nullptr;
    return data != nullptr ? end_file(data) : -1;
}

int pngdrv_save(screenshot_t *screenshot, const char *filename)
{
    if (pngdrv_open(screenshot, filename) < 0) {
        return -1;
    }
    for (unsigned int i = 0; i < screenshot->height; ++i) {
        // Nothing is left to release here, because the failed write has aborted the file and freed
        // the record.
        if (pngdrv_write(screenshot) < 0) {
            return -1;
        }
    }
    return pngdrv_close(screenshot);
}

int pngdrv_save_memmap(const char *filename, unsigned int x_size, unsigned int y_size,
                       uint8_t *gfx, uint8_t *palette)
{
    pngdrv_data_t *data = start_file(filename, x_size, y_size);
    if (data == nullptr) {
        return -1;
    }
    for (unsigned int y = 0; y < y_size; ++y) {
        for (unsigned int x = 0; x < x_size; ++x) {
            // The pixel value selects a triplet: 255 reads bytes 765 to 767, so the palette must
            // hold 768 bytes.
            const uint8_t *rgb = palette + 3 * gfx[(size_t)y * x_size + x];
            memcpy(data->row + x * 4, rgb, 3);
            data->row[x * 4 + 3] = 0;
        }
        if (!write_row(data)) {
            return -1;
        }
    }
    return end_file(data);
}

gfxoutput_driver_t png_drv = {
    GFXOUTPUT_TYPE_BITMAP, "PNG", "PNG screenshot", "png", nullptr, pngdrv_open, pngdrv_close,
    pngdrv_write, pngdrv_save, nullptr, nullptr, nullptr, nullptr, nullptr, pngdrv_save_memmap,
};

}  // namespace

int gfxoutput_init_png(int help)
{
    (void)help;
    return gfxoutput_register(&png_drv);
}
