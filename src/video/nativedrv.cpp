// The native picture formats of the 64 (Godot, Art Studio, Koala, MiniPaint).
// Not built yet: none of them registers a driver.
#include "video/gfxoutput.h"

int gfxoutput_init_godot(int help)
{
    (void)help;
    return 0;
}

int gfxoutput_init_artstudio(int help)
{
    (void)help;
    return 0;
}

int gfxoutput_init_koala(int help)
{
    (void)help;
    return 0;
}

int gfxoutput_init_minipaint(int help)
{
    (void)help;
    return 0;
}
