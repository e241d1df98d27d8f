// IFF ILBM screenshots: 8 uncompressed bit planes and a 256-entry colour map.
#include <cstring>
#include <vector>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/core/util.h"
#include "video/output/gfxoutput.h"
#include "video/output/gfxoutput_file.h"

namespace {

// Writes pictures as a fixed 836-byte header followed by the bit planes of each line. The
// screenshot path goes through iffdrv_open, one iffdrv_write per line and iffdrv_close, with the
// state in the screenshot's driver_data; iffdrv_save runs that whole sequence. iffdrv_save_memmap
// shares the header and plane code but takes plain pixels and colours. The header is written first
// with the final sizes, so exactly the announced number of lines must follow.
#define IFF_HEADER_SIZE 836

// Lives from iffdrv_open to iffdrv_close. Both buffers are sized once for the picture's width and
// reused for each line.
struct iffdrv_data_t {
    gfxoutput_file_t *file;
    unsigned int line;
    std::vector<uint8_t> line_buffer;   // padded to a whole plane row
    std::vector<uint8_t> plane_row;
};

// Bytes per plane row: whole 16-bit words.
unsigned int plane_row_bytes(unsigned int width)
{
    // Width 320 gives 335 >> 3 = 41, made even to 40; width 321 gives 42, which is room for 336
    // pixels.
    return ((width + 15) >> 3) & ~1u;
}

// Stores the low 16 bits only, high byte first; put_be32 relies on the upper half being cut off.
void put_be16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

void put_be32(uint8_t *p, uint32_t v)
{
    put_be16(p, v >> 16);
    put_be16(p + 2, v);
}

// The colours come from rgb_triplets, which must hold 768 bytes, or else from palette, which then
// must not be null.
void fill_header(uint8_t *h, unsigned int width, unsigned int height, const uint8_t *rgb_triplets,
                 const palette_t *palette)
{
    uint32_t body = plane_row_bytes(width) * height * 8;
    // Fields not set below stay 0, among them the compression byte, which marks the rows as
    // uncompressed, and the colours beyond the palette's last entry.
    memset(h, 0, IFF_HEADER_SIZE);
    memcpy(h, "FORM", 4);
    // The size leaves out the 8 bytes of the "FORM" tag and the size itself: 836 - 8 = 828. A 320
    // x 200 picture has a body of 40 * 200 * 8 = 64000 bytes, so 64828 is stored.
    put_be32(h + 4, body + 828);
    memcpy(h + 8, "ILBM", 4);
    memcpy(h + 12, "BMHD", 4);
    put_be32(h + 16, 20);
    put_be16(h + 20, width);
    put_be16(h + 22, height);
    h[28] = 8;
    put_be16(h + 36, width);
    put_be16(h + 38, height);
    memcpy(h + 40, "CMAP", 4);
    put_be32(h + 44, 768);
    if (rgb_triplets != nullptr) {
        memcpy(h + 48, rgb_triplets, 768);
    } else {
        for (unsigned int i = 0; i < palette->num_entries && i < 256; ++i) {
            h[48 + i * 3] = palette->entries[i].red;
            h[49 + i * 3] = palette->entries[i].green;
            h[50 + i * 3] = palette->entries[i].blue;
        }
    }
    memcpy(h + 816, "CAMG", 4);
    put_be32(h + 820, 4);
    memcpy(h + 828, "BODY", 4);
    put_be32(h + 832, body);
}

// Writes one line as 8 plane rows, plane 0 (bit 0 of the colour) first.
int write_planes(gfxoutput_file_t *file, const uint8_t *pixels, unsigned int row_bytes,
                 std::vector<uint8_t> &plane_row)
{
    for (unsigned int plane = 0; plane < 8; ++plane) {
        for (unsigned int i = 0; i < row_bytes; ++i) {
            uint8_t byte = 0;
            for (unsigned int bit = 0; bit < 8; ++bit) {
                // The leftmost of eight pixels ends up in the top bit. A pixel of colour 5, binary
                // 101, sets its bit in planes 0 and 2. The loop reads row_bytes * 8 pixels, so the
                // caller's line must be padded to that length.
                byte = (uint8_t)((byte << 1) | ((pixels[i * 8 + bit] >> plane) & 1));
            }
            plane_row[i] = byte;
        }
        if (gfxoutput_file_write(file, plane_row.data(), row_bytes) < 0) {
            return -1;
        }
    }
    return 0;
}

// Returns a file positioned at the first line, or null with nothing left for the caller to clean
// up: a failed header write already removes the temporary file.
gfxoutput_file_t *open_with_header(const char *filename, unsigned int width, unsigned int height,
                                   const uint8_t *rgb_triplets, const palette_t *palette)
{
    char *name = util_add_extension_const(filename, "iff");
    gfxoutput_file_t *file = gfxoutput_file_open(name);
    lib_free(name);
    if (file == nullptr) {
        return nullptr;
    }
    std::vector<uint8_t> header(IFF_HEADER_SIZE);
    fill_header(header.data(), width, height, rgb_triplets, palette);
    if (gfxoutput_file_write(file, header.data(), header.size()) < 0) {
        gfxoutput_file_abort(file);
        return nullptr;
    }
    return file;
}

int iffdrv_open(screenshot_t *screenshot, const char *filename)
{
    // Checked before a file is created; eight planes cannot hold a colour index above 255.
    if (screenshot->palette == nullptr || screenshot->palette->num_entries > 256) {
        log_error(LOG_DEFAULT, "Max 256 colors supported.");
        return -1;
    }
    gfxoutput_file_t *file = open_with_header(filename, screenshot->width, screenshot->height,
                                              nullptr, screenshot->palette);
    if (file == nullptr) {
        return -1;
    }
    unsigned int row_bytes = plane_row_bytes(screenshot->width);
    auto *data = new iffdrv_data_t;
    data->file = file;
    data->line = 0;
    data->line_buffer.assign((size_t)row_bytes * 8, 0);
    data->plane_row.assign(row_bytes, 0);
    screenshot->driver_data = data;
    return 0;
}

int iffdrv_write(screenshot_t *screenshot)
{
    auto *data = static_cast<iffdrv_data_t *>(screenshot->driver_data);
    // The line counter advances with each call, so lines come out from top to bottom and the
    // caller cannot pick one.
    screenshot->convert_line(screenshot, data->line_buffer.data(), data->line++,
                             SCREENSHOT_MODE_PALETTE);
    return write_planes(data->file, data->line_buffer.data(), plane_row_bytes(screenshot->width),
                        data->plane_row);
}

// Must follow each successful open, as it frees the state. The result is that of the commit, so an
// earlier failed line write shows up here too.
int iffdrv_close(screenshot_t *screenshot)
{
    auto *data = static_cast<iffdrv_data_t *>(screenshot->driver_data);
    screenshot->driver_data = nullptr;
    int result = gfxoutput_file_commit(data->file);
    delete data;
    return result;
}

// Goes through the same functions as a caller that writes line by line, and closes the file on
// every path after a successful open.
int iffdrv_save(screenshot_t *screenshot, const char *filename)
{
    if (iffdrv_open(screenshot, filename) < 0) {
        return -1;
    }
    // a failed line write makes the commit fail, which removes the file
    for (unsigned int i = 0; i < screenshot->height; ++i) {
        if (iffdrv_write(screenshot) < 0) {
            break;
        }
    }
    return iffdrv_close(screenshot);
}

// gfx holds one byte per pixel in lines of x_size without padding, and palette 256 red, green and
// blue triplets.
int iffdrv_save_memmap(const char *filename, unsigned int x_size, unsigned int y_size,
                       uint8_t *gfx, uint8_t *palette)
{
    gfxoutput_file_t *file = open_with_header(filename, x_size, y_size, palette, nullptr);
    if (file == nullptr) {
        return -1;
    }
    unsigned int row_bytes = plane_row_bytes(x_size);
    std::vector<uint8_t> pixels((size_t)row_bytes * 8, 0);
    std::vector<uint8_t> plane_row(row_bytes, 0);
    for (unsigned int y = 0; y < y_size; ++y) {
        // The line is copied because write_planes reads up to the padded width, which would run
        // into the next line or past the end of gfx. The padding pixels stay 0.
        memcpy(pixels.data(), gfx + (size_t)y * x_size, x_size);
        if (write_planes(file, pixels.data(), row_bytes, plane_row) < 0) {
            break;
        }
    }
    // After a failed line the commit returns -1 and removes the file, so the loop only has to
    // stop.
    return gfxoutput_file_commit(file);
}

// The values are matched by position with gfxoutput_driver_t; the empty slots are native saving,
// recording, shutdown, resources and options.
gfxoutput_driver_t iff_drv = {
    GFXOUTPUT_TYPE_BITMAP, "IFF", "IFF screenshot", "iff", nullptr, iffdrv_open, iffdrv_close,
    iffdrv_write, iffdrv_save, nullptr, nullptr, nullptr, nullptr, nullptr, iffdrv_save_memmap,
};

}  // namespace

int gfxoutput_init_iff(int help)
{
    (void)help;
    return gfxoutput_register(&iff_drv);
}
