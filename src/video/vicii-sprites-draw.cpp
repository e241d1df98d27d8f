// VIC-II sprite drawing: the pixels of the eight sprites of a line segment,
// with priority among the sprites and against the foreground, the
// collisions they find, and the line buffer that records which sprite
// already has a pixel at each position.
#include <cstring>

#include "framework/lib.h"
#include "video/raster.h"
#include "video/vicii-internal.h"

namespace {

uint8_t *line_buffer;       // sprite mask per draw position
int line_buffer_size;

uint8_t pair_mask[256];
uint16_t doubling[256];

raster_sprite_status_t *S(void)
{
    return vicii.raster.sprite_status;
}

// The byte at bank offset $3FFF at the given cycle of this line.
uint8_t byte_3fff_at(int cycle)
{
    unsigned int line = vicii_line();
    const vicii_ram_store_t *lists[2] = {vicii.ram_stores, vicii.ram_stores_prev};
    uint32_t counts[2] = {vicii.ram_stores_count, vicii.ram_stores_prev_count};
    for (int l = 0; l < 2; l++) {
        if (lists[l] == nullptr) {
            continue;
        }
        for (uint32_t i = counts[l]; i-- > 0;) {
            uint64_t clk = lists[l][i].clk;
            unsigned int at_line = (unsigned int)((clk / (uint64_t)vicii.cycles_per_line)
                                                  % vicii.screen_height);
            int at_cycle = (int)(clk % (uint64_t)vicii.cycles_per_line);
            if (at_line <= line && at_cycle <= cycle) {
                return lists[l][i].value;
            }
        }
    }
    return vicii.ram_phi2[(vicii.vbank_phi2 + 0x3fff) & 0xffff];
}

// The 24 pixels of a sprite line as colour indexes (-1 transparent).
void decode_pixels(const raster_sprite_t *sp, const uint8_t *data, int *pixels)
{
    uint32_t bits = ((uint32_t)data[0] << 16) | ((uint32_t)data[1] << 8) | data[2];
    const raster_sprite_status_t *s = S();
    if (sp->multicolor) {
        const int colors[4] = {-1, (int)s->mc_sprite_color_1, (int)sp->color, (int)s->mc_sprite_color_2};
        for (int j = 0; j < 12; j++) {
            pixels[2 * j] = pixels[2 * j + 1] = colors[(bits >> (22 - 2 * j)) & 3];
        }
    } else {
        const int colors[2] = {-1, (int)sp->color};
        for (int k = 0; k < 24; k++) {
            pixels[k] = colors[(bits >> (23 - k)) & 1];
        }
    }
}

struct Collisions {
    uint8_t ss = 0;
    uint8_t sb = 0;
};

// Draws one copy of sprite n at draw position x0, clipped to [from, to].
void draw_copy(int n, const raster_sprite_t *sp, const uint8_t *data, int x0, uint8_t *line,
               const uint8_t *mask, int from, int to, Collisions *coll)
{
    int scale = sp->x_expanded ? 2 : 1;
    int width = 24 * scale;
    int lbw = vicii.left_border_width;
    int t = lbw + 16 * n + (vicii.sprite_x_wrap > 511 ? 351 : 343);
    int cut_start = t - (sp->x_expanded ? 61 : 37);
    int data_end = x0 + width - 1;          // last position from the data
    int stretch_end = data_end;
    int stretch_color = -2;                 // -2: the colour of the last pixel
    if (sp->x > cut_start && sp->x < t) {
        if (sp->x >= t - 12) {
            return;
        }
        int limit = t - 13 + sp->x_shift;
        if (limit < data_end && limit >= x0) {
            data_end = limit;
            stretch_end = limit + 7;
            int pair_width = 2 * scale;
            int q = limit - x0;
            if (sp->multicolor && (q + 1) % pair_width != 0) {
                // The cut falls inside a bit pair: its second bit decides.
                uint32_t bits = ((uint32_t)data[0] << 16) | ((uint32_t)data[1] << 8) | data[2];
                int pair = (int)(bits >> (22 - 2 * (q / pair_width))) & 3;
                stretch_end = limit + 6;
                stretch_color = (pair & 1) ? sp->color : -1;
            }
        }
    }
    uint8_t bit = (uint8_t)(1u << n);
    uint8_t met = 0;
    int first = x0 > from ? x0 : from;
    int last = stretch_end < to ? stretch_end : to;
    int offset = 136 - lbw;
    // Positions outside the line buffer draw nothing.
    if (first < -offset) {
        first = -offset;
    }
    if (last > line_buffer_size - 1 - offset) {
        last = line_buffer_size - 1 - offset;
    }
    if (first > last) {
        return;
    }
    int pixels[24];
    decode_pixels(sp, data, pixels);
    // Every position from x0 on: the pixel index is a shift, and the
    // foreground bit under the position (the graphics mask is offset by the
    // smooth scroll) a mask of it: no division per pixel.
    const int shift = sp->x_expanded ? 1 : 0;
    const int xs = vicii.raster.sprite_xsmooth;
    const int mask_base = 200 - lbw - xs;
    // (x0 <= first and data_end < x0 + width: every index is 0..23; the
    // clipping above keeps every position inside the line buffer.)
    const int tail_color = stretch_color != -2 ? stretch_color : pixels[(data_end - x0) >> shift];
    // Where the mask's byte index and bit index move together (the border
    // width a multiple of 8 from 200) the foreground bits of the at most 55
    // positions are one bit stream: a 64-bit window of it, read once.
    const bool stream = ((200 - lbw) & 7) == 0;
    uint64_t window = 0;
    int bit0 = 0;
    if (stream) {
        int g = first + mask_base;
        int byte0 = g >> 3;
        for (int j = 0; j < 8; j++) {
            int index = byte0 + j;
            uint64_t byte = index >= 0 && index < RASTER_GFX_MSK_SIZE ? mask[index] : 0;
            window |= byte << (56 - 8 * j);
        }
        bit0 = g & 7;
    }
    for (int p = first; p <= last; p++) {
        int color = p <= data_end ? pixels[(p - x0) >> shift] : tail_color;
        if (color < 0) {
            continue;
        }
        int at = p + offset;
        bool fg;
        if (stream) {
            fg = (window >> (63 - (bit0 + (p - first)))) & 1;
        } else {
            int index = (p + mask_base) >> 3;
            fg = index >= 0 && index < RASTER_GFX_MSK_SIZE && ((mask[index] >> (7 - ((p - xs) & 7))) & 1);
        }
        if (fg) {
            coll->sb |= bit;
        }
        uint8_t before = line_buffer[at];
        if (before == 0 && !(sp->in_background && fg)) {
            line[p] = (uint8_t)color;
        }
        line_buffer[at] = before | bit;
        met |= before;
    }
    if (met != 0) {
        coll->ss |= (uint8_t)(bit | met);
    }
}

void draw_sprites(uint8_t *line, uint8_t *mask, int from, int to)
{
    raster_sprite_status_t *s = S();
    if (s == nullptr || (s->visible_msk == 0 && s->new_dma_msk == 0) || line_buffer == nullptr) {
        return;
    }
    int lbw = vicii.left_border_width;
    int w = vicii.sprite_x_wrap;
    Collisions coll;
    for (int n = 0; n < VICII_NUM_SPRITES; n++) {
        raster_sprite_t *sp = &s->sprites[n];
        uint8_t bit = (uint8_t)(1u << n);
        if (sp->x >= w) {
            continue;
        }
        int base = sp->x + sp->x_shift;
        for (int copy = 0; copy < 2; copy++) {
            int x0 = copy == 0 ? base : base - w;
            if (x0 > to || x0 + 48 + 7 < from) {
                continue;
            }
            uint8_t *data;
            bool visible = (s->visible_msk & bit) != 0;
            bool dma = (s->new_dma_msk & bit) != 0;
            if (visible && x0 < lbw + 332) {
                data = s->sprite_data + 4 * n;
            } else if (dma && x0 >= lbw + 332) {
                if (x0 > lbw + 16 * n + 342) {
                    data = s->new_sprite_data + 4 * n;
                } else {
                    data = s->sprite_data + 4 * n;
                    if (!visible) {
                        data[0] = 0xff;
                        data[1] = byte_3fff_at((2 * n + 57) % vicii.cycles_per_line);
                        data[2] = 0xff;
                    }
                }
            } else {
                continue;
            }
            draw_copy(n, sp, data, x0, line, mask, from, to, &coll);
        }
    }
    for (int n = 0; n < VICII_NUM_SPRITES; n++) {
        s->sprites[n].mc_phase = 0;
    }
    s->sprite_sprite_collisions |= coll.ss;
    s->sprite_background_collisions |= coll.sb;
    vicii.sprite_sprite_collisions |= coll.ss;
    vicii.sprite_background_collisions |= coll.sb;
}

void sprites_draw_partial(uint8_t *line, uint8_t *mask, int from, int to)
{
    draw_sprites(line, mask, from, to);
}

void sprites_draw(uint8_t *line, uint8_t *mask)
{
    draw_sprites(line, mask, 0, (int)vicii.raster.geometry->screen_width - 1);
}

}  // namespace

// --- set-up and the line buffer ---

void vicii_sprites_setup(void)
{
    for (int b = 0; b < 256; b++) {
        uint8_t m = 0;
        uint16_t d = 0;
        for (int k = 0; k < 4; k++) {
            if (b & (3 << (2 * k))) {
                m |= (uint8_t)(3 << (2 * k));
            }
        }
        for (int k = 0; k < 8; k++) {
            if (b & (1 << k)) {
                d |= (uint16_t)(3u << (2 * k));
            }
        }
        pair_mask[b] = m;
        doubling[b] = d;
    }
    raster_sprite_status_t *s = S();
    s->draw_function = sprites_draw;
    s->draw_partial_function = sprites_draw_partial;
    s->cache_function = nullptr;
    vicii_sprite_line_buffer_resize();
}

void vicii_sprite_line_buffer_resize(void)
{
    if (vicii.sprite_x_wrap <= 0 || vicii.sprite_x_wrap == line_buffer_size) {
        return;
    }
    lib_free(line_buffer);
    line_buffer_size = vicii.sprite_x_wrap;
    line_buffer = (uint8_t *)lib_calloc((size_t)line_buffer_size, 1);
}

void vicii_sprite_line_buffer_clear(void)
{
    if (line_buffer != nullptr) {
        std::memset(line_buffer, 0, (size_t)line_buffer_size);
    }
}

void vicii_sprite_line_buffer_free(void)
{
    lib_free(line_buffer);
    line_buffer = nullptr;
    line_buffer_size = 0;
}
