// The video audio leak: the picture's brightness leaking into the sound
// output. Not emulated yet: a frame leaks nothing.
#include "video/video.h"

void video_leak_measure_frame(video_render_config_t *config,
                              const uint8_t *src, int width, int xs,
                              int pitchs, const video_viewport_t *viewport)
{
}
