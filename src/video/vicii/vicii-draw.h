// The VIC-II's line renderers: the drawing modes it installs in its raster
// engine's mode table.
#pragma once

// Builds the lookup tables and installs the modes 0-7 and the idle mode (19)
// into the mode table of the chip's raster.
void vicii_draw_init(void);
