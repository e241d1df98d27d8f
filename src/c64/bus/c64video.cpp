// The machine's video glue: the VIC-II's canvas and its video settings.
#include "framework/machine/machine.h"
#include "video/vicii/vicii.h"
#include "video/canvas/video.h"

int machine_video_resources_init(void)
{
    return video_resources_machine_init() < 0 ? -1 : 0;
}

struct video_canvas_s *machine_video_canvas_get(unsigned int window)
{
    return window == 0 ? vicii_get_canvas() : nullptr;
}
