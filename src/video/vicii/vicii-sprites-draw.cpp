// VIC-II sprite drawing: the pixels of the eight sprites of a line segment,
// with priority among the sprites and against the foreground, the
// collisions they find, and the bit sets that record which sprite already
// has a pixel at each position of the line.
#include <bit>
#include <cassert>
#include <cstring>

#include "framework/core/lib.h"
#include "video/raster/raster.h"
#include "video/vicii/vicii-internal.h"

namespace {

// The draw positions of the line each sprite took, and all of them: bit
// sets of line_buffer_size bits (and a spare word), from position -offset.
uint64_t *line_sets;
uint64_t *taken_by;
uint64_t *taken_any;
int set_words;
int line_buffer_size;
bool sets_dirty;

// Per byte value: its bit order turned round, and each of its bits twice.
struct byte_bits_table_t {
    uint8_t reversed[256];
    uint16_t doubling[256];
    constexpr byte_bits_table_t() : reversed(), doubling()
    {
        for (unsigned int v = 0; v < 256; v++) {
            for (unsigned int k = 0; k < 8; k++) {
                if (v & (1u << k)) {
                    reversed[v] |= (uint8_t)(0x80u >> k);
                    doubling[v] |= (uint16_t)(3u << (2 * k));
                }
            }
        }
    }
};
constexpr byte_bits_table_t byte_bits;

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

struct Collisions {
    uint8_t ss = 0;
    uint8_t sb = 0;
};

// Bits [lo, hi] set (0 <= lo, hi < 64; none when lo > hi).
uint64_t bit_range(int lo, int hi)
{
    if (lo > hi) {
        return 0;
    }
    uint64_t upto = hi >= 63 ? ~0ull : (2ull << hi) - 1;
    return upto & ~((1ull << lo) - 1);
}

// 64 bits of a line bit set from bit position a on.
uint64_t read_bits(const uint64_t *set, int a)
{
    int w = a >> 6;
    int s = a & 63;
    uint64_t v = set[w] >> s;
    return s != 0 ? v | (set[w + 1] << (64 - s)) : v;
}

void or_bits(uint64_t *set, int a, uint64_t m)
{
    int w = a >> 6;
    int s = a & 63;
    set[w] |= m << s;
    if (s != 0) {
        set[w + 1] |= m >> (64 - s);
    }
}

// The 24 bits of a sprite line, the leftmost pixel in bit 0.
uint32_t leftmost_first(const uint8_t *data)
{
    return (uint32_t)byte_bits.reversed[data[0]] | ((uint32_t)byte_bits.reversed[data[1]] << 8)
           | ((uint32_t)byte_bits.reversed[data[2]] << 16);
}

// A 24-pixel mask stretched to 48 pixels.
uint64_t doubled(uint32_t m)
{
    return (uint64_t)byte_bits.doubling[m & 0xff] | ((uint64_t)byte_bits.doubling[(m >> 8) & 0xff] << 16)
           | ((uint64_t)byte_bits.doubling[m >> 16] << 32);
}

static_assert(std::endian::native == std::endian::little, "the masks are read as little-endian words");

// The foreground bits of the draw positions first.. (bit 0 = first). The
// mask's byte index and bit index move together: one bit stream, 57
// positions or more of it from one 8-byte window, which lies inside the
// mask for every position the line buffer holds.
uint64_t foreground_bits(const uint8_t *mask, int first, int mask_base)
{
    int g = first + mask_base;
    int byte0 = g >> 3;
    assert(byte0 >= 0 && byte0 + 8 <= RASTER_GFX_MSK_SIZE);
    // The 8 bytes in memory order with the bits of each turned round, all
    // eight at once (the word form of the reversed table).
    uint64_t f;
    std::memcpy(&f, mask + byte0, 8);
    f = ((f >> 1) & 0x5555555555555555ull) | ((f & 0x5555555555555555ull) << 1);
    f = ((f >> 2) & 0x3333333333333333ull) | ((f & 0x3333333333333333ull) << 2);
    f = ((f >> 4) & 0x0f0f0f0f0f0f0f0full) | ((f & 0x0f0f0f0f0f0f0f0full) << 4);
    return f >> (g & 7);
}

void store_pixels(uint8_t *line, uint64_t bits, uint8_t color)
{
    while (bits != 0) {
        line[__builtin_ctzll(bits)] = color;
        bits &= bits - 1;
    }
}

// Each bit of a byte spread to a whole pixel byte, bit 0 first in memory.
struct byte_spread_table_t {
    uint64_t bytes[256];
    constexpr byte_spread_table_t() : bytes()
    {
        for (unsigned int v = 0; v < 256; v++) {
            for (unsigned int i = 0; i < 8; i++) {
                bytes[v] |= (v & (1u << i)) ? 0xffull << (8 * i) : 0;
            }
        }
    }
};
constexpr byte_spread_table_t byte_spread;

// The shown positions [0, count) of the colour masks, 8 pixels to a word
// where all 8 lie inside; the rest one by one.
void store_colors(uint8_t *line, const uint64_t *cls, const uint8_t *colors, int classes, uint64_t shown,
                  int count)
{
    uint64_t fills[3];
    for (int k = 0; k < classes; k++) {
        fills[k] = 0x0101010101010101ull * colors[k];
    }
    int g = 0;
    for (; g + 8 <= count; g += 8) {
        unsigned int b = (unsigned int)(shown >> g) & 0xff;
        if (b == 0) {
            continue;
        }
        uint64_t pixels = 0;
        for (int k = 0; k < classes; k++) {
            pixels |= byte_spread.bytes[(cls[k] >> g) & b] & fills[k];
        }
        uint64_t keep = ~byte_spread.bytes[b];
        uint64_t old;
        std::memcpy(&old, line + g, 8);
        old = (old & keep) | pixels;
        std::memcpy(line + g, &old, 8);
    }
    if (g < count) {
        for (int k = 0; k < classes; k++) {
            store_pixels(line, (cls[k] & shown) >> g << g, colors[k]);
        }
    }
}

// How many positions before the sprite's first pixel its first multicolour
// pair begins. Pairs begin at the first pixel, unless the sprite was
// switched into multicolour in the middle: then they begin where the switch
// took effect, which its phase tells: bit 1 one data bit further on, bit 0
// (X-expanded) one position more.
int pair_lead(const raster_sprite_t *sp)
{
    int half = sp->x_expanded ? 2 : 1;
    int begin = (((sp->mc_phase & 2) ? half : 0) + (sp->mc_phase & 1)) % (2 * half);
    return (2 * half - begin) % (2 * half);
}

// The pixels of each multicolour class (0 multicolour 1, 1 the sprite's
// colour, 2 multicolour 2) from the sprite's pixels, bit i the position
// x0 + i. A bit pair is one wide pixel of 2 positions (4 expanded), its
// first bit the pixel at the pair's first position, its second the pixel
// one data bit on; a pair that begins before the sprite takes nothing from
// before it.
void multicolor_classes(uint64_t pixels, bool expanded, int lead, uint64_t cls[3])
{
    int half = expanded ? 2 : 1;
    uint64_t starts = expanded ? 0x1111111111111111ull : 0x5555555555555555ull;
    uint64_t p = pixels << lead;
    uint64_t hi = p & starts;
    uint64_t lo = (p >> half) & starts;
    const uint64_t pairs[3] = {lo & ~hi, hi & ~lo, hi & lo};
    for (int k = 0; k < 3; k++) {
        uint64_t c = pairs[k] | (pairs[k] << 1);
        if (expanded) {
            c |= c << 2;
        }
        cls[k] = c >> lead;
    }
}

// Draws one copy of sprite n at draw position x0, clipped to [from, to]:
// the sprite's line as bit masks of its colours, the positions other
// sprites took and the foreground under it as masks of the same positions.
void draw_copy(int n, const raster_sprite_t *sp, const uint8_t *data, int x0, uint8_t *line,
               const uint8_t *mask, int from, int to, Collisions *coll)
{
    int scale = sp->x_expanded ? 2 : 1;
    int width = 24 * scale;
    uint32_t r = leftmost_first(data);
    uint64_t pixels = sp->x_expanded ? doubled(r) : r;
    int lead = sp->multicolor ? pair_lead(sp) : 0;
    int lbw = vicii.left_border_width;
    int t = lbw + 16 * n + (vicii.sprite_x_wrap > 511 ? 351 : 343);
    int cut_start = t - (sp->x_expanded ? 61 : 37);
    int data_end = x0 + width - 1;          // last position from the data
    int stretch_end = data_end;
    int stretch_class = -1;                 // -1: the colour of the last pixel, 3: none
    if (sp->x > cut_start && sp->x < t) {
        if (sp->x >= t - 12) {
            return;
        }
        int limit = t - 13 + sp->x_shift;
        if (limit < data_end && limit >= x0) {
            data_end = limit;
            stretch_end = limit + 7;
            int pair_width = 2 * scale;
            int q = limit - x0 + lead;
            if (sp->multicolor && (q + 1) % pair_width != 0) {
                // The cut falls inside a bit pair: its second bit decides.
                int second = q / pair_width * pair_width + scale - lead;
                bool set = second >= 0 && ((pixels >> second) & 1) != 0;
                stretch_end = limit + 6;
                stretch_class = set ? 1 : 3;
            }
        }
    }
    uint8_t bit = (uint8_t)(1u << n);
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
    // The pixels of each colour, bit i the position x0 + i: in multicolour
    // 0 the multicolour 1, 1 the sprite's colour, 2 the multicolour 2.
    const raster_sprite_status_t *s = S();
    uint8_t colors[3];
    uint64_t cls[3];
    int classes = 1;
    if (sp->multicolor) {
        colors[0] = (uint8_t)s->mc_sprite_color_1;
        colors[1] = (uint8_t)sp->color;
        colors[2] = (uint8_t)s->mc_sprite_color_2;
        classes = 3;
        multicolor_classes(pixels, sp->x_expanded != 0, lead, cls);
    } else {
        colors[0] = (uint8_t)sp->color;
        cls[0] = pixels;
    }
    int d = data_end - x0;
    if (stretch_end > data_end) {
        uint64_t tail = bit_range(d + 1, stretch_end - x0);
        uint64_t kept = bit_range(0, d);
        for (int k = 0; k < classes; k++) {
            bool last_pixel = (cls[k] >> d) & 1;
            cls[k] &= kept;
            if (stretch_class < 0 ? last_pixel : stretch_class == k) {
                cls[k] |= tail;
            }
        }
    }
    // From here on bit j is the position first + j.
    int f0 = first - x0;
    uint64_t clip = bit_range(0, last - first);
    uint64_t opaque = 0;
    for (int k = 0; k < classes; k++) {
        cls[k] = (cls[k] >> f0) & clip;
        opaque |= cls[k];
    }
    if (opaque == 0) {
        return;
    }
    // Every border width keeps the mask's bytes aligned with the pixels.
    assert(((200 - lbw) & 7) == 0);
    const int mask_base = 200 - lbw - vicii.raster.sprite_xsmooth;
    uint64_t fg = foreground_bits(mask, first, mask_base) & clip;
    if (opaque & fg) {
        coll->sb |= bit;
    }
    int a = first + offset;
    uint64_t taken = read_bits(taken_any, a);
    if (taken & opaque) {
        uint8_t met = 0;
        for (int m = 0; m < VICII_NUM_SPRITES; m++) {
            if (read_bits(taken_by + m * set_words, a) & opaque) {
                met |= (uint8_t)(1u << m);
            }
        }
        coll->ss |= (uint8_t)(bit | met);
    }
    or_bits(taken_any, a, opaque);
    or_bits(taken_by + n * set_words, a, opaque);
    sets_dirty = true;
    uint64_t shown = opaque & ~taken & ~(sp->in_background ? fg : 0);
    store_colors(line + first, cls, colors, classes, shown, last - first + 1);
}

void draw_sprites(uint8_t *line, uint8_t *mask, int from, int to)
{
    raster_sprite_status_t *s = S();
    if (s == nullptr || (s->visible_msk == 0 && s->new_dma_msk == 0) || line_sets == nullptr) {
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
        bool visible = (s->visible_msk & bit) != 0;
        bool dma = (s->new_dma_msk & bit) != 0;
        for (int copy = 0; copy < 2; copy++) {
            int x0 = copy == 0 ? base : base - w;
            if (x0 > to || x0 + 48 + 7 < from) {
                continue;
            }
            uint8_t *data;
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
    // The multicolour phases hold for the rest of the line (a later change
    // may split it into more segments); the line reset clears them.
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
    lib_free(line_sets);
    line_buffer_size = vicii.sprite_x_wrap;
    set_words = line_buffer_size / 64 + 2;
    line_sets = (uint64_t *)lib_calloc((size_t)set_words * (VICII_NUM_SPRITES + 1), sizeof(uint64_t));
    taken_by = line_sets;
    taken_any = line_sets + VICII_NUM_SPRITES * set_words;
    sets_dirty = false;
}

void vicii_sprite_line_buffer_clear(void)
{
    if (line_sets != nullptr && sets_dirty) {
        std::memset(line_sets, 0, sizeof(uint64_t) * (size_t)set_words * (VICII_NUM_SPRITES + 1));
        sets_dirty = false;
    }
}

void vicii_sprite_line_buffer_free(void)
{
    lib_free(line_sets);
    line_sets = taken_by = taken_any = nullptr;
    line_buffer_size = 0;
    set_words = 0;
    sets_dirty = false;
}
