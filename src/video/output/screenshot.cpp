// Screenshot front end: completes the record the machine fills, hands it to a
// graphics output driver, converts lines for the drivers and keeps the one
// active video recording.
#include "video/output/screenshot.h"

#include <cerrno>
#include <cstring>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/core/util.h"
#include "framework/core/vsync.h"
#include "ui/core/ui.h"
#include "ui/statusbar/uistatusbar.h"
#include "video/output/gfxoutput.h"
#include "video/output/screenshot_internal.h"

namespace {

// Builds a screenshot_t from a canvas and sends it through screenshot_save_core, whether a picture
// is saved, a recording starts or a frame joins one. The source function supplies the picture,
// take_picture checks it, and the core derives the saved size and lends the driver a colour map
// and line_data for one call. Recording state is kept in variables here: screenshot_save sets it,
// screenshot_record uses it, and a failed frame or a stop clears it. A second set outlives the
// stop, so a recording can be started again after a sound restart. Memory-map pictures go to the
// driver directly.
log_t screenshot_log = LOG_DEFAULT;

// Doubles as the recording flag: non-null means that a recording is active.
gfxoutput_driver_t *recording_driver = nullptr;
struct video_canvas_s *recording_canvas = nullptr;

// What screenshot_try_reopen needs to start the last recording again.
char *reopen_recording_drivername = nullptr;
char *reopen_filename = nullptr;
struct video_canvas_s *reopen_canvas = nullptr;
bool reopen_pending = false;

// Never null, because screenshot_set_source falls back to machine_screenshot; take_picture calls
// it without a test.
screenshot_source_t screenshot_source = machine_screenshot;

void line_data(screenshot_t *screenshot, uint8_t *data, unsigned int line, unsigned int mode)
{
    // There is no result to report a bad line with, so it is logged and the caller's buffer stays
    // as it was.
    if (line >= screenshot->height) {
        log_error(screenshot_log, "Invalild line `%u' request.", line);
        return;
    }
    const uint8_t *src = screenshot->draw_buffer
                         + (size_t)(line + screenshot->y_offset) * screenshot->scale_y
                               * screenshot->line_size;
    const palette_t *palette = screenshot->palette;
    auto pixel = [&](unsigned int x) {
        // Reads one byte per horizontal repeat. The offset is added after scaling, so with scale_x
        // 2 and x_offset 8, pixel 3 comes from byte 14.
        return screenshot->color_map[src[(size_t)screenshot->scale_x * x + screenshot->x_offset]];
    };
    auto entry = [&](unsigned int x) -> const palette_entry_t * {
        unsigned int index = pixel(x);
        // Null makes the RGB modes write black, which covers a missing or empty palette.
        if (palette == nullptr || index >= palette->num_entries) {
            return nullptr;
        }
        return &palette->entries[index];
    };
    switch (mode) {
        case SCREENSHOT_MODE_PALETTE:
            for (unsigned int x = 0; x < screenshot->width; ++x) {
                data[x] = pixel(x);
            }
            break;
        case SCREENSHOT_MODE_RGB32:
        case SCREENSHOT_MODE_RGB24: {
            unsigned int step = mode == SCREENSHOT_MODE_RGB32 ? 4 : 3;
            for (unsigned int x = 0; x < screenshot->width; ++x) {
                const palette_entry_t *e = entry(x);
                uint8_t *out = data + (size_t)x * step;
                out[0] = e != nullptr ? e->red : 0;
                out[1] = e != nullptr ? e->green : 0;
                out[2] = e != nullptr ? e->blue : 0;
                if (step == 4) {
                    // The PNG driver depends on this 0, as it has libpng invert the alpha to make
                    // the pixel opaque.
                    out[3] = 0;
                }
            }
            break;
        }
        default:
            log_error(screenshot_log, "Invalid mode %u.", mode);
            break;
    }
}

// Fills the record from the source; false (logged) when there is no usable
// picture. A picture without lines or narrower than 4 pixels is refused here
// instead of reaching the drivers with an empty or wrapped-around size.
bool take_picture(screenshot_t *screenshot, struct video_canvas_s *canvas)
{
    // Whatever the source leaves unset is then 0 or null, so a missing draw buffer shows up in the
    // test below.
    memset(screenshot, 0, sizeof *screenshot);
    if (screenshot_source(screenshot, canvas) < 0 || screenshot->draw_buffer == nullptr
        || screenshot->last_line < screenshot->first_line || screenshot->max_width < 4) {
        log_error(screenshot_log, "Retrieving screen geometry failed.");
        return false;
    }
    return true;
}

void clear_recording(void)
{
    recording_driver = nullptr;
    recording_canvas = nullptr;
}

}  // namespace

void screenshot_set_source(screenshot_source_t source)
{
    screenshot_source = source != nullptr ? source : machine_screenshot;
}

void screenshot_init(void)
{
    screenshot_log = log_open("Screenshot");
    clear_recording();
    reopen_pending = false;
}

void screenshot_shutdown(void)
{
    lib_free(reopen_recording_drivername);
    reopen_recording_drivername = nullptr;
    lib_free(reopen_filename);
    reopen_filename = nullptr;
    screenshot_quicksave_shutdown();
}

// With a driver this saves a picture or starts a recording; with a null one it adds a frame to the
// active recording. The record must have passed take_picture.
int screenshot_save_core(screenshot_t *screenshot, gfxoutput_driver_t *drv, const char *filename)
{
    // Rounds down to a multiple of 4, dropping up to three pixels at the right edge: 383 becomes
    // 380.
    screenshot->width = screenshot->max_width & ~3u;
    // Both end lines count, so 16 to 287 gives 272 lines.
    screenshot->height = screenshot->last_line - screenshot->first_line + 1;
    screenshot->y_offset = screenshot->first_line;
    screenshot->color_map = static_cast<uint8_t *>(lib_calloc(256, 1));
    unsigned int entries = screenshot->palette != nullptr ? screenshot->palette->num_entries : 0;
    // Colours in the palette map to themselves. Higher pixel values keep the 0 from lib_calloc, so
    // with 16 entries a value of 20 is saved as entry 0 and not as an index outside the palette.
    for (unsigned int i = 0; i < entries && i < 256; ++i) {
        screenshot->color_map[i] = (uint8_t)i;
    }
    screenshot->convert_line = line_data;

    int result = 0;
    if (drv != nullptr) {
        // Cleared so that the error text below can't come from an earlier, unrelated failure.
        errno = 0;
        // The native save takes precedence, and a driver with neither function counts as failed.
        int saved = drv->save_native != nullptr ? drv->save_native(screenshot, filename)
                    : drv->save != nullptr      ? drv->save(screenshot, filename)
                                                : -1;
        if (saved < 0) {
            log_error(screenshot_log, "Saving failed: '%s': %s", filename, util_write_error_text(filename, errno));
            result = -1;
        }
    } else if (!vsync_get_warp_mode()) {
        if (recording_driver == nullptr || recording_driver->record == nullptr
            || recording_driver->record(screenshot) < 0) {
            log_error(screenshot_log, "Recording failed...");
            result = -1;
        }
    }
    // The map lasts for this call only, so a driver must not use convert_line after returning.
    lib_free(screenshot->color_map);
    screenshot->color_map = nullptr;
    return result;
}

int screenshot_save(const char *drvname, const char *filename, struct video_canvas_s *canvas)
{
    gfxoutput_driver_t *drv = gfxoutput_get_driver(drvname);
    if (drv == nullptr) {
        return -1;
    }
    // A record function marks a video driver. Still pictures may be saved during a recording, but
    // a second recording is refused.
    if (recording_driver != nullptr && drv->record != nullptr) {
        ui_error("Sorry. Multiple recording is not supported.");
        return -1;
    }
    if (filename == nullptr || *filename == '\0') {
        log_error(screenshot_log, "Saving failed...");
        return -1;
    }
    // The drivers add their extension: a device or a FIFO named here would
    // get a new file beside it.
    if (util_file_is_special(filename)) {
        log_error(screenshot_log, "Saving failed: '%s': %s", filename, util_write_error_text(filename, 0));
        return -1;
    }
    screenshot_t screenshot;
    if (!take_picture(&screenshot, canvas)) {
        return -1;
    }
    // Set before the driver runs and cleared again if it fails; the reopen values are kept either
    // way.
    if (drv->record != nullptr) {
        recording_driver = drv;
        recording_canvas = canvas;
        util_string_set(&reopen_recording_drivername, drvname);
        util_string_set(&reopen_filename, filename);
        reopen_canvas = canvas;
    }
    if (screenshot_save_core(&screenshot, drv, filename) < 0) {
        if (drv->record != nullptr) {
            clear_recording();
        }
        return -1;
    }
    return 0;
}

int screenshot_save_memmap(const char *drvname, const char *filename, int mx, int my,
                           uint8_t *gfx, uint8_t *palette)
{
    gfxoutput_driver_t *drv = gfxoutput_get_driver(drvname);
    if (drv == nullptr || drv->save_memmap == nullptr) {
        return -1;
    }
    // The sizes are tested while still signed, as the cast below would turn -1 into 4294967295.
    if (filename == nullptr || *filename == '\0' || mx <= 0 || my <= 0 || gfx == nullptr
        || palette == nullptr) {
        log_error(screenshot_log, "Saving failed...");
        return -1;
    }
    errno = 0;
    if (drv->save_memmap(filename, (unsigned int)mx, (unsigned int)my, gfx, palette) < 0) {
        log_error(screenshot_log, "Saving failed: '%s': %s", filename, util_write_error_text(filename, errno));
        return -1;
    }
    return 0;
}

int screenshot_record(void)
{
    if (recording_driver == nullptr) {
        return 0;
    }
    if (recording_canvas == nullptr) {
        log_error(screenshot_log, "Canvas is unknown.");
        return -1;
    }
    screenshot_t screenshot;
    // A failed picture leaves the recording active, so the next call tries again.
    if (!take_picture(&screenshot, recording_canvas)) {
        return -1;
    }
    if (screenshot_save_core(&screenshot, nullptr, nullptr) < 0) {
        // Tested again because the driver's record call could itself have stopped the recording,
        // which clears the pointer.
        if (recording_driver != nullptr && recording_driver->close != nullptr) {
            recording_driver->close(&screenshot);
        }
        clear_recording();
        ui_display_recording(0);
        return -1;
    }
    return 0;
}

void screenshot_stop_recording(void)
{
    gfxoutput_driver_t *drv = recording_driver;
    // cleared first: a driver's close may call back here
    clear_recording();
    if (drv != nullptr && drv->close != nullptr) {
        screenshot_t screenshot;
        // A recording driver's close gets an all-zero record here, so it can't expect a picture or
        // its driver_data in it.
        memset(&screenshot, 0, sizeof screenshot);
        drv->close(&screenshot);
    }
}

int screenshot_is_recording(void)
{
    return recording_driver != nullptr ? 1 : 0;
}

void screenshot_prepare_reopen(void)
{
    // Belongs before the sound restart, because it notes whether a recording is active at this
    // moment.
    reopen_pending = screenshot_is_recording() != 0;
}

// A recording that outlived the sound restart (its sound side never opened)
// is running still: starting it again would only be refused.
void screenshot_try_reopen(void)
{
    if (reopen_pending && !screenshot_is_recording()) {
        screenshot_save(reopen_recording_drivername, reopen_filename, reopen_canvas);
    }
    // Cleared even if the new start failed, so one prepare leads to at most one attempt.
    reopen_pending = false;
}
