// Mice. None is emulated yet, and the host mouse stays off, so the devices
// that follow it (paddles) read as released.
#include "ports/mouse.h"

#include "ports/paddles.h"

int mouse_resources_init(void)
{
    return 0;
}

int mouse_cmdline_options_init(void)
{
    return paddles_cmdline_options_init();
}

void mouse_init(void)
{
}

void mouse_shutdown(void)
{
}

void mouse_set_clock_rate(long clock_rate)
{
    (void)clock_rate;
}

namespace {

float host_motion_x = 0.0f;
float host_motion_y = 0.0f;

}  // namespace

void mouse_host_move(float dx, float dy)
{
    host_motion_x += dx;
    host_motion_y += dy;
}

void mouse_host_motion(float *dx, float *dy)
{
    *dx = host_motion_x;
    *dy = host_motion_y;
}

int mouse_is_enabled(void)
{
    return 0;
}

void mouse_get_host_position(int16_t *x, int16_t *y)
{
    *x = 0;
    *y = 0;
}
