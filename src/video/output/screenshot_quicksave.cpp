// Quicksave screenshots: the format setting and option, the time-stamped file
// names and the save itself.
#include <cctype>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/time.h>

#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/main.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "framework/core/vsync.h"
#include "monitor/monitor.h"
#include "ui/core/ui.h"
#include "video/output/gfxoutput.h"
#include "video/output/screenshot.h"
#include "video/output/screenshot_internal.h"

// Saves the picture under a time-stamped name, in a format held as a string setting. A request
// from the user interface ends in screenshot_auto_save, either directly or through a vsync
// callback; it reads the setting, builds a file name from it and passes both to screenshot_save.
// The setting can be registered before the picture drivers, so its value is checked again when a
// name is built. Failures are logged and end that save, with nothing returned to the caller.
#define QUICKSAVE_DEFAULT_FORMAT "PNG"

// Services of the monitor and of the user interface.

namespace {

char *quicksave_format = nullptr;

// The extension is tested as well as the driver, since a driver without one could not complete a
// file name.
bool format_has_extension(const char *format)
{
    gfxoutput_driver_t *drv = gfxoutput_find_driver(format);
    return drv != nullptr && drv->default_extension != nullptr;
}

int set_quicksave_format(const char *value, void *param)
{
    (void)param;
    // Before the drivers are registered (the setting is registered first)
    // the value cannot be checked yet; the defaults are applied again later.
    // A start that only prints the help registers no picture formats.
    if (gfxoutput_num_drivers() > 0 && !help_requested && !format_has_extension(value)) {
        log_message(LOG_DEFAULT, "Invalid or unset autosave screenshot format, defaulting to %s",
                    QUICKSAVE_DEFAULT_FORMAT);
        value = QUICKSAVE_DEFAULT_FORMAT;
    } else if (value == nullptr || *value == '\0') {
        // Reached when the driver check was skipped or passed; an empty value is replaced here, so
        // an early start still leaves a usable format.
        value = QUICKSAVE_DEFAULT_FORMAT;
    }
    util_string_set(&quicksave_format, value);
    return 0;
}

// The name is repeated in quicksave_format_option and screenshot_get_quicksave_format; all three
// must stay the same.
const resource_string_t resources_string[] = {
    { "QuicksaveScreenshotFormat", QUICKSAVE_DEFAULT_FORMAT, RES_SHARING_LOCAL, nullptr,
      &quicksave_format, set_quicksave_format, nullptr },
    RESOURCE_STRING_LIST_END
};

int quicksave_format_option(const char *param, void *extra)
{
    (void)extra;
    std::string upper = param != nullptr ? param : "";
    // Only a to z are changed, whatever the locale, so "png" is looked up as "PNG".
    for (char &c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = (char)(c - 'a' + 'A');
        }
    }
    return resources_set_string("QuicksaveScreenshotFormat", upper.c_str());
}

const cmdline_option_t cmdline_options[] = {
    { "-quicksaveformat", CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM, quicksave_format_option,
      nullptr, nullptr, nullptr, "<Format>",
      "Specify format of quicksave screenshots (png, bmp, iff, pcx, ppm, 4bt, artstudio, koala, "
      "minipaint)",
      nullptr },
    CMDLINE_LIST_END
};

void auto_save_trap(void *param)
{
    screenshot_auto_save(static_cast<struct video_canvas_s *>(param));
}

}  // namespace

int screenshot_resources_init(void)
{
    return resources_register_string(resources_string);
}

int screenshot_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void screenshot_quicksave_shutdown(void)
{
    lib_free(quicksave_format);
    // Cleared so that a later shutdown or set does not work on the freed string.
    quicksave_format = nullptr;
}

// Returns 16 digits, or NULL after logging; the caller frees the string with lib_free.
char *screenshot_get_autosave_timestamp(void)
{
    time_t now = time(nullptr);
    struct tm local;
    char stamp[40];
    if (localtime_r(&now, &local) == nullptr
        || strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local) == 0) {
        log_error(LOG_DEFAULT, "Could not generate autosave screenshot timestamp!");
        return nullptr;
    }
    struct timeval tv;
    if (gettimeofday(&tv, nullptr) != 0) {
        log_error(LOG_DEFAULT, "Could not generate autosave screenshot microsecond timestamp!");
        return nullptr;
    }
    // The microseconds become hundredths, 0 to 99, padded to two digits: 54321 gives 05, so
    // 7:08:09 on 5 March 2024 ends up as 2024030507080905.
    return lib_msprintf("%s%02ld", stamp, (long)(tv.tv_usec / 10000));
}

const char *screenshot_get_fext_for_format(const char *format)
{
    gfxoutput_driver_t *drv = gfxoutput_get_driver(format);
    return drv != nullptr ? drv->default_extension : nullptr;
}

// The result has no directory part, for example okra-screen-2024030507080905.png with the
// extension png. The caller owns it; NULL means the reason is already logged.
char *screenshot_create_quicksave_filename(const char *format)
{
    gfxoutput_driver_t *drv = gfxoutput_find_driver(format);
    if (drv == nullptr || drv->default_extension == nullptr) {
        log_error(LOG_DEFAULT, "Invalid or unsupported autosave screenshot format '%s'!",
                  format != nullptr ? format : "(null)");
        return nullptr;
    }
    char *stamp = screenshot_get_autosave_timestamp();
    if (stamp == nullptr) {
        return nullptr;
    }
    char *name = lib_msprintf("okra-screen-%s.%s", stamp, drv->default_extension);
    lib_free(stamp);
    return name;
}

const char *screenshot_get_quicksave_format(void)
{
    const char *format = nullptr;
    if (resources_get_string("QuicksaveScreenshotFormat", &format) < 0 || format == nullptr) {
        log_error(LOG_DEFAULT, "Quicksave screenshot format resource not set in configuration?");
        return nullptr;
    }
    return format;
}

void screenshot_auto_save(struct video_canvas_s *canvas)
{
    const char *format = screenshot_get_quicksave_format();
    if (format == nullptr) {
        log_error(LOG_DEFAULT, "Failed to autosave screenshot.");
        return;
    }
    char *filename = screenshot_create_quicksave_filename(format);
    if (filename == nullptr) {
        log_error(LOG_DEFAULT, "Failed to autosave screenshot.");
        return;
    }
    if (screenshot_save(format, filename, canvas) < 0) {
        log_error(LOG_DEFAULT, "Failed to autosave screenshot.");
    } else {
        log_message(LOG_DEFAULT, "Autosaved %s screenshot to %s", format, filename);
    }
    // Reached after success and failure alike; format is not freed here because it was only
    // borrowed from the settings.
    lib_free(filename);
}

// With the monitor open the save runs inside this call. Otherwise it waits for the vsync callback,
// so the canvas must still exist when auto_save_trap runs.
void screenshot_ui_auto_screenshot(void)
{
    struct video_canvas_s *canvas = ui_get_active_canvas();
    if (monitor_is_open()) {
        screenshot_auto_save(canvas);
    } else {
        vsync_on_vsync_do(auto_save_trap, canvas);
    }
}
