// The video output layer's module hooks: the host's own video settings and
// options (none on this host) and their release.
#include "video/canvas/video.h"
#include "video/canvas/video_internal.h"

int video_options_register(void)
{
    return video_arch_cmdline_options_init();
}

int video_resources_register(void)
{
    return video_arch_resources_init();
}

void video_resources_release(void)
{
    video_arch_resources_shutdown();
}

int video_resources_machine_init(void)
{
    return video_resources_register();
}

int video_cmdline_options_init(void)
{
    return video_options_register();
}

void video_resources_shutdown(void)
{
    video_resources_release();
}

void video_sound_init(void)
{
    video_leak_sound_register();
}
