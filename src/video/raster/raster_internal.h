// Inside the raster engine: what its files share.
#pragma once

#include "video/raster/raster.h"

// Stores the change's value into its field.
void raster_change_apply(const raster_change_t *change);
// Applies every entry of the list in order and empties it.
void raster_change_list_apply_all(raster_change_list_t *list);

// Bytes of one draw-buffer row: extra left border, screen, extra right border.
unsigned int raster_row_width(const raster_t *raster);

// Realised rasters, for raster_force_repaint_all.
void raster_list_add(raster_t *raster);
void raster_list_remove(raster_t *raster);
