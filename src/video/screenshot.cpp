// Screenshots. No graphics output driver exists yet, so saving fails.
#include "video/screenshot.h"

#include "framework/log.h"

namespace {

// Messages go to the default log until screenshot_init has run.
log_t screenshot_log = LOG_DEFAULT;

}  // namespace

void screenshot_init(void)
{
    screenshot_log = log_open("Screenshot");
}

void screenshot_shutdown(void)
{
}

int screenshot_resources_init(void)
{
    return 0;
}

int screenshot_cmdline_options_init(void)
{
    return 0;
}

int screenshot_save(const char *drvname, const char *filename, struct video_canvas_s *canvas)
{
    (void)canvas;
    // Either name may be null; an empty string takes its place, because passing a null pointer to
    // %s is undefined in printf-style formatting.
    log_error(screenshot_log, "Sorry. No graphics output driver '%s' to save '%s'.",
              drvname != nullptr ? drvname : "", filename != nullptr ? filename : "");
    return -1;
}

void screenshot_record(void)
{
}
