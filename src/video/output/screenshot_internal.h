// Shared between the files of the screenshot front end.
#pragma once

#include "video/output/gfxoutput.h"

// Completes the record and runs the driver (save), or the recording driver's
// frame step when drv is NULL; 0 or -1 (logged).
int screenshot_save_core(screenshot_t *screenshot, gfxoutput_driver_t *drv, const char *filename);
void screenshot_quicksave_shutdown(void);

// Where screenshot_save and screenshot_record get their picture from
// (machine_screenshot; tests put in a synthetic source). NULL restores it.
typedef int (*screenshot_source_t)(screenshot_t *screenshot, struct video_canvas_s *canvas);
void screenshot_set_source(screenshot_source_t source);
