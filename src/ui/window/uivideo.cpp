// The VIC-II is this machine's only video chip: it has border modes and
// sprites, neither vertical stretching nor the VSP bug.
#include "ui/window/uivideo.h"

const char *uivideo_chip_name(void)
{
    return "VICII";
}

bool uivideo_chip_has_vert_stretch(const char *chip)
{
    return false;
}

bool uivideo_chip_has_border_mode(const char *chip)
{
    return true;
}

bool uivideo_chip_has_vsp_bug(const char *chip)
{
    return false;
}

bool uivideo_chip_has_sprites(const char *chip)
{
    return true;
}
