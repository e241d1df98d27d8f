// Joysticks. No joystick device or key set is configured yet.
#include "ports/joystick.h"

namespace {

void (*change_callback)(void) = nullptr;
int event_delay = 0;

}  // namespace

// Nothing is registered here, so the result is a constant 0, as with the other init calls below.
int joystick_resources_init(void)
{
    return 0;
}

int joystick_cmdline_options_init(void)
{
    return 0;
}

void joystick_resources_shutdown(void)
{
}

int joystick_init(void)
{
    return 0;
}

void joystick_host_poll(void)
{
}

void joystick_host_shutdown(void)
{
}

void joystick_clear_all(void)
{
}

void joystick_clear_keysets(void)
{
}

// Gives 0 for every key, set and port, which tells the caller that the key belongs to no set and
// no port's lines were updated.
int joystick_check_set(int keysym, int keysetnum, unsigned int joyport)
{
    (void)keysym;
    (void)keysetnum;
    (void)joyport;
    return 0;
}

int joystick_check_clr(int keysym, int keysetnum, unsigned int joyport)
{
    (void)keysym;
    (void)keysetnum;
    (void)joyport;
    return 0;
}

void joystick_register_change_callback(void (*callback)(void))
{
    // Replaces the earlier pointer, so a single listener is held at a time and nullptr removes it.
    change_callback = callback;
}

void joystick_event_playback(uint64_t offset, void *data)
{
    (void)offset;
    (void)data;
}

void joystick_event_delayed_playback(void *data)
{
    (void)data;
}

void joystick_set_event_delay(int value)
{
    event_delay = value;
}
