// Settings and options of the frame pacing, and its start and end.
#include "framework/settings/cmdline.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/core/vsync.h"
#include "framework/core/vsync_internal.h"
#include "sound/sound.h"

namespace {

int initial_warp_mode = 0;
// -1 means that neither warp option was given, so that InitialWarpMode decides; 0 and 1 override
// it.
int warp_from_cmdline = -1;

// A positive value is a percentage, a negative one a frame rate: -25 on a 50 Hz machine means 50
// percent.
int set_speed(int value, void *param)
{
    (void)param;
    if (value == 0) {
        // The settings file may set it before the frame pacing starts.
        vsync_log_open();
        log_warning(vsync_log, "Setting speed to 0 is no longer supported - use warp instead.");
        value = 100;
    }
    // Has to be stored before vsync_update_speed_parameters runs, which derives the frame period
    // from it.
    vsync_speed = value;
    sound_set_speed(value);
    vsync_suspend_speed_eval();
    vsync_update_speed_parameters();
    return 0;
}

int set_initial_warp_mode(int value, void *param)
{
    (void)param;
    initial_warp_mode = value != 0 ? 1 : 0;
    return 0;
}

const resource_int_t resources_int[] = {
    { "Speed", 100, RES_SHARING_SHARED, 0, &vsync_speed, set_speed, nullptr },
    { "InitialWarpMode", 0, RES_SHARING_FIXED, 0, &initial_warp_mode, set_initial_warp_mode,
      nullptr },
    RESOURCE_INT_LIST_END
};

int warp_option(const char *param, void *extra)
{
    (void)param;
    // Both options share this handler; the table passes a non-null extra for -warp and null for
    // +warp.
    warp_from_cmdline = extra != nullptr ? 1 : 0;
    return 0;
}

const cmdline_option_t cmdline_options[] = {
    { "-speed", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "Speed", nullptr,
      "<percent or negative fps>", "Limit emulation speed to specified value", nullptr },
    { "-warp", CMDLINE_CALL_HANDLER, CMDLINE_ATTRIB_NONE, warp_option, (void *)1, nullptr,
      nullptr, nullptr, "Initially enable warp mode", nullptr },
    { "+warp", CMDLINE_CALL_HANDLER, CMDLINE_ATTRIB_NONE, warp_option, nullptr, nullptr, nullptr,
      nullptr, "Do not initially enable warp mode (default)", nullptr },
    CMDLINE_LIST_END
};

}  // namespace

int vsync_resources_init(void)
{
    return resources_register_int(resources_int);
}

int vsync_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

// Settings and options must have been processed before this, as the starting warp mode is worked
// out here once; later changes go through vsync_set_warp_mode.
void vsync_init(void (*hook)(void))
{
    vsync_log_open();
    vsync_warp_enabled = (warp_from_cmdline != -1 ? warp_from_cmdline : initial_warp_mode) != 0;
    sound_set_warp_mode(vsync_warp_enabled ? 1 : 0);
    vsync_reset_frame_state();
    vsync_frame_hook = hook;
    // Leaves the time base invalid, so the first vsync_do_vsync that gets as far as its clock
    // check starts from the current time.
    vsync_suspend_speed_eval();
}

void vsync_shutdown(void)
{
    vsync_free_queues();
}
