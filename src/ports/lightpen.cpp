// Light pens. The callbacks are kept; no pen is emulated yet.
#include "ports/lightpen.h"

namespace {

lightpen_timing_callback_t timing = nullptr;
lightpen_trigger_callback_t trigger = nullptr;

}  // namespace

void lightpen_init(void)
{
}

int lightpen_register_timing_callback(lightpen_timing_callback_t timing_callback, int window)
{
    // Only window 0 is accepted: any other number gives -1 and leaves the callback registered
    // before in place.
    if (window != 0) {
        return -1;
    }
    timing = timing_callback;
    return 0;
}

int lightpen_register_trigger_callback(lightpen_trigger_callback_t trigger_callback)
{
    trigger = trigger_callback;
    return 0;
}

namespace {

// Until the first update the pointer counts as outside the window, which is (-1, -1).
int host_x = -1;
int host_y = -1;
int host_buttons = 0;

}  // namespace

void lightpen_host_update(int window, int x, int y, int buttons)
{
    // Updates for other windows are dropped, so the last state of window 0 stays readable.
    if (window != 0) {
        return;
    }
    host_x = x;
    host_y = y;
    host_buttons = buttons;
}

void lightpen_host_state(int *x, int *y, int *buttons)
{
    *x = host_x;
    *y = host_y;
    *buttons = host_buttons;
}
