// Temporary weak stand-ins for services of other modules that are not there yet.
#include <cstdint>



// Machine layer.
struct video_canvas_s;
// A weak definition gives way at link time to an ordinary one of the same name, so the real
// function takes over with no edit here and no duplicate-symbol error.
__attribute__((weak)) int machine_specific_init(void)
{
    return 0;
}
__attribute__((weak)) void machine_specific_reset(void)
{
}
__attribute__((weak)) void machine_specific_powerup(void)
{
}
__attribute__((weak)) void machine_specific_shutdown(void)
{
}
__attribute__((weak)) void machine_resources_shutdown(void)
{
}
// Gives no canvas for any window number, so callers must allow for nullptr.
__attribute__((weak)) struct video_canvas_s *machine_video_canvas_get(unsigned int window)
{
    return nullptr;
}

// Event recording, typed-text buffer, profiler, joysticks.
__attribute__((weak)) bool event_playback_active(void)
{
    return false;
}
__attribute__((weak)) void event_record(unsigned int type, void *data, unsigned int size)
{
}
__attribute__((weak)) void event_reset_ack(void)
{
}
__attribute__((weak)) void kbdbuf_reset(void)
{
}
__attribute__((weak)) void kbdbuf_shutdown(void)
{
}
__attribute__((weak)) void profiler_shutdown(void)
{
}
// This function and the two after it are also weak in pending_startup.cpp; the linker keeps one of
// each, so the bodies have to agree.
__attribute__((weak)) void machine_setup_context(void)
{
}
__attribute__((weak)) int machine_resources_init(void)
{
    return 0;
}
__attribute__((weak)) int machine_cmdline_options_init(void)
{
    return 0;
}
