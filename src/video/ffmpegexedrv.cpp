// The video capture driver that feeds the external ffmpeg program. Not built
// yet: it registers nothing, so "FFMPEG" is not offered.
#include "video/gfxoutput.h"

int gfxoutput_init_ffmpegexe(int help)
{
    (void)help;
    return 0;
}
