// The ZMBV video capture driver (AVI files). Not built yet: it registers
// nothing, so "ZMBV" is not offered.
#include "video/gfxoutput.h"

int gfxoutput_init_zmbv(int help)
{
    (void)help;
    return 0;
}
