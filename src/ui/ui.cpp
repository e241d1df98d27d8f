// The user interface without a toolkit window (see ui.h).
#include "ui/ui.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "framework/cmdline.h"
#include "framework/log.h"
#include "framework/resources.h"

namespace {

// The settings of the user interface that matter without a window: what the
// exit sequence and the quit action read.
int save_resources_on_exit = 0;
// Starts with the same value as its default in resources_int, so it is valid before the settings
// are registered.
int confirm_on_exit = 1;

// Setter shared by both settings: param is the address of the variable to write, taken from the
// table row. Any value is accepted, and 0 reports success.
int set_int(int value, void *param)
{
    *static_cast<int *>(param) = value;
    return 0;
}

// Each row names its variable twice, once as the storage to read and once as the param for
// set_int. The two must be the same, or a change would land in another variable.
const resource_int_t resources_int[] = {
    { "SaveResourcesOnExit", 0, RES_SHARING_LOCAL, 0, &save_resources_on_exit, set_int,
      &save_resources_on_exit },
    { "ConfirmOnExit", 1, RES_SHARING_LOCAL, 0, &confirm_on_exit, set_int, &confirm_on_exit },
    RESOURCE_INT_LIST_END
};

// A leading minus stores 1 and a leading plus stores 0. The options work through the setting's
// name, which has to match a row in resources_int.
const cmdline_option_t cmdline_options[] = {
    { "-confirmonexit", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
      "ConfirmOnExit", (resource_value_t)1, nullptr, "Confirm quitting OKRA", nullptr },
    { "+confirmonexit", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
      "ConfirmOnExit", (resource_value_t)0, nullptr, "Do not confirm quitting OKRA", nullptr },
    { "-saveres", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
      "SaveResourcesOnExit", (resource_value_t)1, nullptr, "Save settings on exit", nullptr },
    { "+saveres", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
      "SaveResourcesOnExit", (resource_value_t)0, nullptr, "Do not save settings on exit",
      nullptr },
    CMDLINE_LIST_END
};

}  // namespace

// Without a window, errors, messages and questions go to the log.
void ui_error(const char *format, ...)
{
    va_list ap;
    // The variable arguments can be passed on only as a va_list, which is why this calls log_vout;
    // va_end has to follow before returning.
    va_start(ap, format);
    log_vout(LOG_DEFAULT, LOG_LEVEL_ERROR, format, ap);
    va_end(ap);
}

void ui_message(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    log_vout(LOG_DEFAULT, LOG_LEVEL_MESSAGE, format, ap);
    va_end(ap);
}

int ui_init(int *argc, char **argv)
{
    (void)argc;
    (void)argv;
    // Leaves the arguments as they are and reports success, so startup carries on.
    return 0;
}

void ui_init_finalize(void)
{
}

void ui_shutdown(void)
{
}

int ui_resources_init(void)
{
    // The result of the registration goes to the caller unchanged, so a failure is not hidden
    // here.
    return resources_register_int(resources_int);
}

int ui_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void ui_resources_shutdown(void)
{
}

void ui_dialogs_shutdown(void)
{
}

// Logs the text and returns at once with a fixed answer, so the emulation never waits for a user.
int ui_jam_dialog(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    log_vout(LOG_DEFAULT, LOG_LEVEL_MESSAGE, format, ap);
    va_end(ap);
    return 0;  // as in console mode: reset
}

char *ui_get_file(const char *format, ...)
{
    (void)format;
    fprintf(stderr, "%s:%d: error: function %s() is not implemented yet, exiting\n", __FILE__,
            __LINE__, __func__);
    exit(1);
}

void ui_display_reset(int device, int mode)
{
    (void)device;
    (void)mode;
}

void ui_update_lightpen(void)
{
}

void ui_pause_frame_advance_finish(void)
{
}

void ui_machine_window_init(void)
{
}

void ui_machine_model_widget_init(void)
{
}

void ui_machine_shutdown(void)
{
}

// There is no canvas without a window, so callers have to handle null.
struct video_canvas_s *ui_get_active_canvas(void)
{
    return nullptr;
}

void ui_display_drive_current_image(unsigned int unit_index, unsigned int drive, const char *path)
{
    (void)unit_index;
    (void)drive;
    (void)path;
}
