// The sprite state a chip shares with its raster engine.
#include <cstring>

#include "framework/core/lib.h"
#include "video/raster/raster.h"

raster_sprite_status_t *raster_sprite_status_new(unsigned int num_sprites, int x)
{
    auto *s = (raster_sprite_status_t *)lib_calloc(1, sizeof(raster_sprite_status_t));
    s->num_sprites = num_sprites;
    // With no sprites one element is still allocated, so the request is never for zero bytes.
    s->sprites = (raster_sprite_t *)lib_calloc(num_sprites > 0 ? num_sprites : 1,
                                               sizeof(raster_sprite_t));
    // Four bytes for each sprite, the size the reset clears: 8 sprites take 32 bytes.
    s->sprite_data_1 = (uint8_t *)lib_calloc(num_sprites > 0 ? num_sprites : 1, 4);
    s->sprite_data_2 = (uint8_t *)lib_calloc(num_sprites > 0 ? num_sprites : 1, 4);
    raster_sprite_status_reset(s, x);
    return s;
}

// Leaves the drawing functions and the sprite count alone, so a chip that has set its functions
// keeps them.
void raster_sprite_status_reset(raster_sprite_status_t *status, int x)
{
    status->dma_msk = 0;
    status->visible_msk = 0;
    status->new_dma_msk = 0;
    status->mc_sprite_color_1 = 0;
    status->mc_sprite_color_2 = 0;
    std::memset(status->sprite_data_1, 0, (size_t)status->num_sprites * 4);
    std::memset(status->sprite_data_2, 0, (size_t)status->num_sprites * 4);
    // Puts the current and the next data back on separate buffers, whichever way the two pointers
    // stood before.
    status->sprite_data = status->sprite_data_1;
    status->new_sprite_data = status->sprite_data_2;
    for (unsigned int i = 0; i < status->num_sprites; i++) {
        // Clears the whole sprite first, as doing it later would wipe the x set next.
        status->sprites[i] = raster_sprite_t{};
        status->sprites[i].x = x;
    }
}

void raster_sprite_status_destroy(raster_sprite_status_t *status)
{
    if (status == nullptr) {
        return;
    }
    // Memory is freed through the owning pointers; sprite_data and new_sprite_data only refer to
    // the same buffers.
    lib_free(status->sprites);
    lib_free(status->sprite_data_1);
    lib_free(status->sprite_data_2);
    lib_free(status);
}
