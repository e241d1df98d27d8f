// Godot pictures (".4bt"): the whole screen in 4 bits per pixel, cells of
// 8x8 pixels, run-length coded.
#include <vector>

#include "framework/core/lib.h"
#include "framework/core/util.h"
#include "video/output/gfxoutput.h"
#include "video/output/gfxoutput_file.h"

namespace {

// 64 colour index -> Godot's colour number.
const uint8_t godot_colours[16] = {0, 15, 4, 12, 5, 10, 1, 13, 6, 2, 9, 3, 7, 14, 8, 11};
// Starts a packed run of three bytes, and alone it ends the file. A pixel byte of this value must
// therefore never be written plainly.
constexpr uint8_t ESCAPE = 0xAD;

// State of one save, kept in the screenshot's driver_data from godot_open to godot_close. A run
// may continue from one strip into the next, so it lives here and not in emit_strip.
struct godot_data_t {
    gfxoutput_file_t *file = nullptr;
    unsigned int line = 0;
    std::vector<uint8_t> strip;  // eight saved lines
    uint8_t run_value = 0;
    unsigned int run_length = 0;
};

// Writes the pending run and empties it. Packing costs three bytes, so it pays only from four
// equal bytes on; the escape value is packed even for a run of one, so that it can't be taken for
// a marker.
void flush_run(godot_data_t *d)
{
    if (d->run_length > 3 || (d->run_length > 0 && d->run_value == ESCAPE)) {
        // The count has one byte, and a full run of 256 is stored as 0. No other run gives 0,
        // since empty runs are not written.
        const uint8_t packed[3] = {ESCAPE, (uint8_t)(d->run_length & 0xFF), d->run_value};
        gfxoutput_file_write(d->file, packed, sizeof packed);
    } else {
        for (unsigned int i = 0; i < d->run_length; ++i) {
            gfxoutput_file_write(d->file, &d->run_value, 1);
        }
    }
    d->run_length = 0;
}

void put_byte(godot_data_t *d, uint8_t value)
{
    // The limit of 256 is the longest run the count byte can express; the next equal byte starts a
    // new run. The initial run of length 0 writes nothing when flushed.
    if (value == d->run_value && d->run_length < 256) {
        ++d->run_length;
        return;
    }
    flush_run(d);
    d->run_value = value;
    d->run_length = 1;
}

// Sends the eight lines cell by cell, each cell row by row, with two pixels to a byte and the left
// one in the high nibble. Colours 1 and 2 side by side become 15 and 4, or 0xF4. Columns beyond
// the last full cell are left out, matching the width in cells in the header.
void emit_strip(godot_data_t *d, unsigned int width)
{
    for (unsigned int cell = 0; cell + 8 <= width; cell += 8) {
        for (unsigned int row = 0; row < 8; ++row) {
            const uint8_t *p = &d->strip[(size_t)row * width + cell];
            for (unsigned int x = 0; x < 8; x += 2) {
                put_byte(d, (uint8_t)((godot_colours[p[x] & 15] << 4) | godot_colours[p[x + 1] & 15]));
            }
        }
    }
}

int godot_open(screenshot_t *screenshot, const char *filename)
{
    char *name = util_add_extension_const(filename, "4bt");
    gfxoutput_file_t *file = gfxoutput_file_open(name);
    lib_free(name);
    if (file == nullptr) {
        return -1;
    }
    // Only 320x200 uses the short header without a size. Other pictures carry theirs in cells:
    // 384x272 gives 48 and 34.
    if (screenshot->width == 320 && screenshot->height == 200) {
        gfxoutput_file_write(file, "GOD0", 4);
    } else {
        const uint8_t header[8] = {'G', 'O', 'D', '1', 0, 0, (uint8_t)(screenshot->width / 8),
                                   (uint8_t)(screenshot->height / 8)};
        gfxoutput_file_write(file, header, sizeof header);
    }
    auto *d = new godot_data_t;
    d->file = file;
    d->strip.assign((size_t)screenshot->width * 8, 0);
    screenshot->driver_data = d;
    return 0;
}

int godot_write(screenshot_t *screenshot)
{
    auto *d = static_cast<godot_data_t *>(screenshot->driver_data);
    unsigned int row = d->line % 8;
    screenshot->convert_line(screenshot, &d->strip[(size_t)row * screenshot->width], d->line,
                             SCREENSHOT_MODE_PALETTE);
    ++d->line;
    // A strip goes out only when its eighth line is in. With a height of 204 the last 4 lines are
    // not written, which agrees with 204 / 8 = 25 in the header.
    if (row == 7) {
        emit_strip(d, screenshot->width);
    }
    return 0;
}

int godot_close(screenshot_t *screenshot)
{
    auto *d = static_cast<godot_data_t *>(screenshot->driver_data);
    screenshot->driver_data = nullptr;
    // The last run is still pending here and must be written before the end marker.
    flush_run(d);
    const uint8_t end = ESCAPE;
    gfxoutput_file_write(d->file, &end, 1);
    int result = gfxoutput_file_commit(d->file);
    delete d;
    return result;
}

// Runs the same open, write and close steps that the driver also offers singly, taking the lines
// from top to bottom.
int godot_save(screenshot_t *screenshot, const char *filename)
{
    if (godot_open(screenshot, filename) < 0) {
        return -1;
    }
    for (unsigned int i = 0; i < screenshot->height; ++i) {
        godot_write(screenshot);
    }
    return godot_close(screenshot);
}

gfxoutput_driver_t godot_drv = {
    GFXOUTPUT_TYPE_NATIVE, "4BT", "Godot screenshot", "4bt", nullptr, godot_open, godot_close,
    godot_write, godot_save, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

int gfxoutput_init_godot(int help)
{
    (void)help;
    return gfxoutput_register(&godot_drv);
}
