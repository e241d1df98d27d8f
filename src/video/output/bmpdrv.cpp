// BMP screenshots: 1, 4 or 8 bits per pixel with the palette, or 24 bits per
// pixel for more than 256 colours; rows bottom-up, padded to 32 bits.
#include <cstring>
#include <vector>

#include "framework/core/lib.h"
#include "framework/core/util.h"
#include "video/output/gfxoutput.h"
#include "video/output/gfxoutput_file.h"

namespace {

// Writes screenshots and memory maps as uncompressed BMP files. For a screenshot, bmpdrv_open
// writes header and palette and hangs this state on screenshot->driver_data, bmpdrv_write converts
// and packs one line per call into the pixel buffer, and bmpdrv_close writes that buffer and frees
// the state. The whole picture is buffered because lines are converted top-down while the file
// stores them bottom-up. bmpdrv_save runs this sequence in one call. bmpdrv_save_memmap keeps no
// state: its picture is already complete in memory, so it writes the rows straight from the last
// to the first.
struct bmpdrv_data_t {
    gfxoutput_file_t *file;
    unsigned int bpp;
    size_t row_size;
    unsigned int line;
    std::vector<uint8_t> line_buffer;
    std::vector<uint8_t> pixels;
};

void put_le16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

void put_le32(uint8_t *p, uint32_t v)
{
    put_le16(p, v);
    put_le16(p + 2, v >> 16);
}

// Picks the smallest depth used here that holds the colour count: 16 colours give 4 bits, 17 give
// 8, and 257 give 24, where no palette is written.
unsigned int bits_per_pixel(unsigned int colours)
{
    return colours <= 2 ? 1 : colours <= 16 ? 4 : colours <= 256 ? 8 : 24;
}

size_t row_bytes(unsigned int width, unsigned int bpp)
{
    // Rounds the bits up to whole 32-bit words: 9 pixels at 1 bpp give 40 / 32 * 4 = 4 bytes, 33
    // pixels give 8, and 5 pixels at 24 bpp give 16.
    return ((size_t)width * bpp + 31) / 32 * 4;
}

// The 54-byte file and information headers.
void fill_header(uint8_t *h, unsigned int width, unsigned int height, unsigned int bpp,
                 unsigned int entries, size_t row_size, uint32_t xres, uint32_t yres,
                 uint32_t used)
{
    // Fields not set below stay 0, among them the compression type (0 is uncompressed) and the
    // image size, which may be 0 for such files.
    memset(h, 0, 54);
    h[0] = 'B';
    h[1] = 'M';
    put_le32(h + 2, (uint32_t)(row_size * height + 4 * entries + 54));
    // Offset of the pixels, behind the headers and 4 bytes per palette entry: 54 + 64 = 118 for 16
    // colours.
    put_le32(h + 10, 54 + 4 * entries);
    put_le32(h + 14, 40);
    put_le32(h + 18, width);
    put_le32(h + 22, height);
    put_le16(h + 26, 1);
    put_le16(h + 28, bpp);
    put_le32(h + 38, xres);
    put_le32(h + 42, yres);
    put_le32(h + 46, used);
    put_le32(h + 50, used);
}

int write_palette(gfxoutput_file_t *file, unsigned int entries, const uint8_t *rgb_triplets,
                  const palette_t *palette)
{
    // BMP palette entries are blue, green, red and a zero byte, so both sources are reordered.
    // With 0 entries the loop reads neither source, so both pointers may then be null.
    std::vector<uint8_t> out((size_t)entries * 4, 0);
    for (unsigned int i = 0; i < entries; ++i) {
        if (rgb_triplets != nullptr) {
            out[i * 4 + 0] = rgb_triplets[i * 3 + 2];
            out[i * 4 + 1] = rgb_triplets[i * 3 + 1];
            out[i * 4 + 2] = rgb_triplets[i * 3 + 0];
        } else {
            out[i * 4 + 0] = palette->entries[i].blue;
            out[i * 4 + 1] = palette->entries[i].green;
            out[i * 4 + 2] = palette->entries[i].red;
        }
    }
    return gfxoutput_file_write(file, out.data(), out.size());
}

int bmpdrv_open(screenshot_t *screenshot, const char *filename)
{
    unsigned int colours = screenshot->palette != nullptr ? screenshot->palette->num_entries : 0;
    unsigned int bpp = bits_per_pixel(colours);
    unsigned int entries = bpp == 24 ? 0 : colours;
    size_t row_size = row_bytes(screenshot->width, bpp);

    char *name = util_add_extension_const(filename, "bmp");
    gfxoutput_file_t *file = gfxoutput_file_open(name);
    lib_free(name);
    if (file == nullptr) {
        return -1;
    }
    uint8_t header[54];
    // Dots per inch become pixels per metre: an inch is 0.0254 m, and 1 / 0.0254 = 5000 / 127. For
    // example, 96 dpi gives 3779.
    fill_header(header, screenshot->width, screenshot->height, bpp, entries, row_size,
                screenshot->dpi_x * 5000 / 127, screenshot->dpi_y * 5000 / 127,
                bpp == 24 ? 0 : colours);
    if (gfxoutput_file_write(file, header, sizeof header) < 0
        || write_palette(file, entries, nullptr, screenshot->palette) < 0) {
        gfxoutput_file_abort(file);
        return -1;
    }
    auto *data = new bmpdrv_data_t;
    data->file = file;
    data->bpp = bpp;
    data->row_size = row_size;
    data->line = 0;
    // Three bytes per pixel, enough for RGB triplets as well as for one palette index per pixel.
    data->line_buffer.assign((size_t)screenshot->width * 3, 0);
    // Has to start as zeros: pack_row ORs pixels into the row at 1 and 4 bpp, and the padding at
    // the row ends is never written.
    data->pixels.assign(row_size * screenshot->height, 0);
    screenshot->driver_data = data;
    return 0;
}

// Packs one line of palette indices (or RGB triplets at 24 bpp) into a row.
void pack_row(uint8_t *row, const uint8_t *src, unsigned int width, unsigned int bpp)
{
    switch (bpp) {
        case 1:
            // every pixel, a short last group of eight too: the row has room
            for (unsigned int x = 0; x < width; ++x) {
                if (src[x] != 0) {
                    // The leftmost pixel goes into the highest bit: x = 10 sets 0x80 >> 2 = 0x20
                    // in byte 1.
                    row[x / 8] |= (uint8_t)(0x80 >> (x & 7));
                }
            }
            break;
        case 4:
            for (unsigned int x = 0; x < width; ++x) {
                // The even pixel takes the high nibble: indices 5 and 3 become 0x53. The mask
                // keeps a larger index from spilling into its neighbour.
                row[x / 2] |= (uint8_t)((src[x] & 0x0f) << ((x & 1) ? 0 : 4));
            }
            break;
        case 8:
            memcpy(row, src, width);
            break;
        default:
            for (unsigned int x = 0; x < width; ++x) {
                // The source is red, green, blue; BMP stores blue first.
                row[x * 3 + 0] = src[x * 3 + 2];
                row[x * 3 + 1] = src[x * 3 + 1];
                row[x * 3 + 2] = src[x * 3 + 0];
            }
            break;
    }
}

int bmpdrv_write(screenshot_t *screenshot)
{
    auto *data = static_cast<bmpdrv_data_t *>(screenshot->driver_data);
    // Past the last line, the row computed below would fall outside the buffer.
    if (data->line >= screenshot->height) {
        return -1;
    }
    screenshot->convert_line(screenshot, data->line_buffer.data(), data->line,
                             data->bpp == 24 ? SCREENSHOT_MODE_RGB24 : SCREENSHOT_MODE_PALETTE);
    uint8_t *row = data->pixels.data() + (screenshot->height - 1 - data->line) * data->row_size;
    pack_row(row, data->line_buffer.data(), screenshot->width, data->bpp);
    ++data->line;
    return 0;
}

// Detaches the state from the screenshot, writes all rows in one call and reports -1 if either the
// write or the commit fails.
int bmpdrv_close(screenshot_t *screenshot)
{
    auto *data = static_cast<bmpdrv_data_t *>(screenshot->driver_data);
    screenshot->driver_data = nullptr;
    int result = gfxoutput_file_write(data->file, data->pixels.data(), data->pixels.size());
    if (gfxoutput_file_commit(data->file) < 0) {
        result = -1;
    }
    delete data;
    return result;
}

// Counterpart of bmpdrv_close for a save that failed half way: the file is aborted instead of
// committed, and the state is freed as well.
void bmpdrv_discard(screenshot_t *screenshot)
{
    auto *data = static_cast<bmpdrv_data_t *>(screenshot->driver_data);
    screenshot->driver_data = nullptr;
    gfxoutput_file_abort(data->file);
    delete data;
}

int bmpdrv_save(screenshot_t *screenshot, const char *filename)
{
    if (bmpdrv_open(screenshot, filename) < 0) {
        return -1;
    }
    for (unsigned int i = 0; i < screenshot->height; ++i) {
        if (bmpdrv_write(screenshot) < 0) {
            bmpdrv_discard(screenshot);
            return -1;
        }
    }
    return bmpdrv_close(screenshot);
}

// Expects x_size * y_size palette indices in gfx without row padding, and 256 RGB triplets (768
// bytes) in palette.
int bmpdrv_save_memmap(const char *filename, unsigned int x_size, unsigned int y_size,
                       uint8_t *gfx, uint8_t *palette)
{
    size_t row_size = ((size_t)x_size + 3) & ~(size_t)3;
    char *name = util_add_extension_const(filename, "bmp");
    gfxoutput_file_t *file = gfxoutput_file_open(name);
    lib_free(name);
    if (file == nullptr) {
        return -1;
    }
    uint8_t header[54];
    fill_header(header, x_size, y_size, 8, 256, row_size, 0, 0, 256);
    int result = gfxoutput_file_write(file, header, sizeof header);
    if (result == 0) {
        result = write_palette(file, 256, palette, nullptr);
    }
    std::vector<uint8_t> row(row_size, 0);
    // The test decrements y, so the body sees y_size - 1 down to 0 and the unsigned counter never
    // wraps inside it; a height of 0 writes no rows. The first failed write ends the loop.
    for (unsigned int y = y_size; result == 0 && y-- > 0;) {
        // Only x_size bytes are replaced, so the padding behind them stays zero in each row.
        memcpy(row.data(), gfx + (size_t)y * x_size, x_size);
        result = gfxoutput_file_write(file, row.data(), row.size());
    }
    if (result < 0) {
        gfxoutput_file_abort(file);
        return -1;
    }
    return gfxoutput_file_commit(file);
}

// The initialisers go by position and must follow the member order of gfxoutput_driver_t.
gfxoutput_driver_t bmp_drv = {
    GFXOUTPUT_TYPE_BITMAP, "BMP", "BMP screenshot", "bmp", nullptr, bmpdrv_open, bmpdrv_close,
    bmpdrv_write, bmpdrv_save, nullptr, nullptr, nullptr, nullptr, nullptr, bmpdrv_save_memmap,
};

}  // namespace

int gfxoutput_init_bmp(int help)
{
    (void)help;
    return gfxoutput_register(&bmp_drv);
}
