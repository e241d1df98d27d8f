// Screenshots and video recording through the graphics output drivers.
//
// A screenshot_t is one frame as a driver sees it: the machine fills the
// chip's share (palette, draw buffer, geometry, registers), the screenshot
// front end completes it (saved size, colour map, line conversion) and hands
// it to the driver for the length of one call.
#pragma once

#include <cstdint>

#include "video/canvas/palette.h"

struct video_canvas_s;

// Modes of the line conversion.
#define SCREENSHOT_MODE_PALETTE 0   // one palette index per pixel
#define SCREENSHOT_MODE_RGB32   1   // red, green, blue, 0 per pixel
#define SCREENSHOT_MODE_RGB24   2   // red, green, blue per pixel

typedef struct screenshot_s screenshot_t;

// Writes line `line` (0 .. height - 1) of the saved area in the given mode.
typedef void (*screenshot_convert_line_t)(screenshot_t *screenshot, uint8_t *data,
                                          unsigned int line, unsigned int mode);

struct screenshot_s {
    palette_t *palette;             // canvas palette
    uint8_t *color_map;             // 256 entries: pixel value -> palette index
    uint8_t *draw_buffer;           // one palette index per pixel
    uint32_t line_size;             // bytes per draw-buffer line
    uint32_t width;                 // saved width: max_width rounded down to 4
    uint32_t height;                // saved lines: last_line - first_line + 1
    uint32_t max_width;             // the chip's screen in pixels
    uint32_t max_height;            // and lines
    uint32_t visible_width;         // shown and stored size (no driver reads them)
    uint32_t visible_height;
    uint32_t stored_width;
    uint32_t stored_height;
    uint32_t first_line;            // first and last displayed raster line
    uint32_t last_line;
    uint32_t gfx_x;                 // top-left pixel of the 320x200 graphics window
    uint32_t gfx_y;
    uint32_t x_offset;              // first displayed column of a draw-buffer line
    uint32_t y_offset;              // first saved line (set to first_line)
    uint32_t reserved_0;            // 0
    uint32_t reserved_1;            // 0
    uint32_t scale_x;               // pixel and line repeat in the draw buffer
    uint32_t scale_y;
    uint32_t dpi_x;                 // resolution written into file headers
    uint32_t dpi_y;
    uint32_t first_displayed_col;   // viewport's first column plus the extra left border
    screenshot_convert_line_t convert_line;
    void *driver_data;              // the driver's state while a file is open
    const char *chip_id;            // "VICII"
    uint8_t *chip_regs;             // register 32 is the border colour
    uint8_t *screen_ptr;            // video matrix
    uint8_t *chargen_ptr;           // character generator
    uint8_t *bitmap_ptr;
    uint8_t *bitmap_low_ptr;
    uint8_t *bitmap_high_ptr;
    uint8_t *color_ram_ptr;
};

void screenshot_init(void);
void screenshot_shutdown(void);
int screenshot_resources_init(void);
int screenshot_cmdline_options_init(void);

// Saves the canvas with the named driver, or starts a recording when the
// driver records video; 0 or -1.
int screenshot_save(const char *drvname, const char *filename, struct video_canvas_s *canvas);
// The monitor's memory-map picture: one byte per pixel, palette of 256 RGB
// triplets; 0 or -1.
int screenshot_save_memmap(const char *drvname, const char *filename, int mx, int my,
                           uint8_t *gfx, uint8_t *palette);

// Video recording: the per-frame step (0 or -1), stopping, and the restart
// around a re-open of the sound system.
int screenshot_record(void);
void screenshot_stop_recording(void);
int screenshot_is_recording(void);
void screenshot_prepare_reopen(void);
void screenshot_try_reopen(void);

// Quicksave screenshots ("okra-screen-<timestamp>.<ext>").
char *screenshot_get_autosave_timestamp(void);
char *screenshot_create_quicksave_filename(const char *format);
const char *screenshot_get_fext_for_format(const char *format);
const char *screenshot_get_quicksave_format(void);
void screenshot_ui_auto_screenshot(void);
void screenshot_auto_save(struct video_canvas_s *canvas);
