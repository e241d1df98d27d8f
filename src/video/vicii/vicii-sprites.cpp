// VIC-II sprites: register writes as timed sprite changes, the DMA check and
// the fetches of the sprite data.
#include <cstring>

#include "cart/core/cartridge.h"
#include "c64/bus/c64export.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "framework/core/alarm.h"
#include "framework/core/lib.h"
#include "video/raster/raster.h"
#include "video/vicii/vicii-internal.h"


namespace {

// Register writes become changes to the eight sprite records, applied at once, at a later position
// of the line or on the next line, depending on where the beam is. Writes that alter which sprites
// need data can also bring the fetch alarm forward. The DMA check compares each sprite's y with
// the line, starts, advances or ends its DMA and leaves the result in new_dma_msk; the group fetch
// then reads three bytes per sprite into new_sprite_data at the offset memptr gives. Drawing reads
// the same records, so shifts and phases must be cleared for each line.
const int crunch[64] = {1, 4, 3, 4, 1, 0, -1, 0, 1, 4, 3, 4, 1, 8, 7, 8,
                        1, 4, 3, 4, 1, 0, -1, 0, 1, 4, 3, 4, 1, -8, -9, -8,
                        1, 4, 3, 4, 1, 0, -1, 0, 1, 4, 3, 4, 1, 8, 7, 8,
                        1, 4, 3, 4, 1, 0, -1, 0, 1, 4, 3, 4, 1, -40, -41, 0};

raster_sprite_status_t *S(void)
{
    return vicii.raster.sprite_status;
}

int wrap_mod(int v, int w)
{
    // C++ keeps the sign of v: -342 % 504 is -342, which becomes 162. The width w must be above 0.
    int m = v % w;
    return m < 0 ? m + w : m;
}

// Draw position of a 9-bit X register value, and the value before the wrap.
int sprite_x_position(int x, int *unwrapped)
{
    int w = vicii.sprite_x_wrap;
    int lbw = vicii.left_border_width;
    // On a 520-position line the 9-bit values cannot reach every position, so the gap of 8 is put
    // before 392: 391 stays, 392 becomes 400 and 511 becomes 519.
    if (w > 512 && x >= 392) {
        x += 8;
    }
    int g = x + lbw - 24;
    *unwrapped = g;
    // Values from w - 112 on belong left of the line's start: with w 504 and a border of 32, X 400
    // gives 408 and then -96. X 504 and above has no position on that line and gets w, which the
    // drawing skips.
    if (g >= w + lbw - 136) {
        g = x >= w ? w : g - w;
    }
    return g;
}

void sprite_change(int pos, int *field, int value)
{
    raster_changes_sprites_add_int(&vicii.raster, pos, field, value);
}

void rerun_dma_check(void)
{
    // Step 1 replaces whichever step was pending. As the line was already checked, dma_check_step
    // passes again = 1 and then schedules the sprite fetches anew from the new mask.
    vicii.fetch_idx = 1;
    vicii.fetch_clk = maincpu_clock;
    alarm_set(vicii.raster_fetch_alarm, vicii.fetch_clk);
    vicii_store_sync_update();
}

void start_dma(raster_sprite_t *sp, uint8_t bit)
{
    S()->new_dma_msk |= bit;
    sp->dma_flag = 1;
    sp->memptr = 0;
    // A Y-expanded sprite starts with the flop at 0 and an increment of 0, so its first three
    // bytes are fetched on two lines before memptr moves to 3.
    sp->exp_flop = sp->y_expanded ? 0 : 1;
    sp->memptr_inc = sp->exp_flop ? 3 : 0;
}

// What a sprite fetch in one clock phase reads: the RAM and bank, the
// character ROM window and whether the cartridge may show in ultimax mode.
struct FetchPhase {
    const uint8_t *ram;
    unsigned int bank;
    uint16_t mask;
    uint16_t value;
    bool ultimax;
    int phase;

    bool same_as(const FetchPhase &o) const
    {
        // In ultimax mode the cartridge is asked for a pointer per phase and may answer
        // differently, so one source cannot serve both.
        return !ultimax && !o.ultimax && ram == o.ram && bank == o.bank && mask == o.mask
               && value == o.value;
    }
};

FetchPhase fetch_phase(int phase)
{
    if (phase == 1) {
        return {vicii.ram_phi1, (unsigned int)vicii.vbank_phi1, vicii.chargen_mask_phi1,
                vicii.chargen_value_phi1, export_lines.ultimax_phi1 != 0, 1};
    }
    return {vicii.ram_phi2, (unsigned int)vicii.vbank_phi2, vicii.chargen_mask_phi2,
            vicii.chargen_value_phi2, export_lines.ultimax_phi2 != 0, 2};
}

const uint8_t *fetch_source(const FetchPhase &f, unsigned int a)
{
    // Only blocks from $3000 on can come from the cartridge: $3000 asks for $1000, $3fc0 for
    // $1fc0. A null answer falls through to the character ROM and RAM.
    if (f.ultimax && a >= 0xc0 * 64) {
        uint16_t at = (uint16_t)((a - 0x2000) & 0xffff);
        uint8_t *p = f.phase == 1 ? cartridge_ultimax_phi1_ptr(at) : cartridge_ultimax_phi2_ptr(at);
        if (p != nullptr) {
            return p;
        }
    }
    if (((f.bank + a) & f.mask) == f.value) {
        return (mem_chargen_rom_ptr != nullptr ? mem_chargen_rom_ptr : mem_chargen_rom)
               + (a & 0xfc0);
    }
    return f.ram + ((f.bank + a) & 0xffff);
}

}  // namespace

int vicii_sprite_x_offset(void)
{
    return vicii.left_border_width - 24;
}

void vicii_sprite_line_reset(void)
{
    raster_sprite_status_t *s = S();
    for (int n = 0; n < VICII_NUM_SPRITES; n++) {
        s->sprites[n].x_shift = 0;
        s->sprites[n].x_shift_sum = 0;
        s->sprites[n].mc_phase = 0;
    }
    s->sprite_sprite_collisions = 0;
    s->sprite_background_collisions = 0;
}

// --- registers ---

void vicii_sprite_x_set(int i, int x, int store_pos)
{
    raster_sprite_t *sp = &S()->sprites[i];
    int w = vicii.sprite_x_wrap;
    int unwrapped;
    int g = sprite_x_position(x, &unwrapped);
    // Positions are compared by their distance after h, so that the order holds across the wrap of
    // the line. The same h is where the new value takes over in every case.
    int h = vicii.left_border_width + 16 * i + 342;
    int s8 = store_pos + 8;
    int ln = wrap_mod(unwrapped - h, w);
    int lo = sp->x == w ? w : wrap_mod(sp->x - h, w);
    int b = wrap_mod(s8 - h, w);
    bool late = s8 >= sp->x || s8 >= g;     // the beam is past one of the positions
    if (ln < lo) {
        if (ln >= b) {
            if (g >= s8) {
                sp->x = g;
            }
        } else if (lo >= b) {
            // The beam has passed the new position but not the old one, so the sprite starts at
            // neither. For sprite 0 with w 504, a border of 32 and s8 100, h is 374 and b 230;
            // moving from 200 to 32 gives lo 330 and ln 162, and x becomes 504.
            sp->x = w;
        } else if (!late) {
            sp->x = g;
        }
    } else if (lo >= b) {
        if (g >= s8) {
            sp->x = g;
        }
    } else if (b >= ln && !late) {
        sp->x = g;
    }
    sprite_change(h, &sp->x, g);
}

void vicii_sprite_x_msb_write(uint8_t value)
{
    int pos = vicii_beam_pixel(vicii_cycle());
    uint8_t old = vicii.regs[0x10];
    vicii.regs[0x10] = value;
    for (int i = 0; i < VICII_NUM_SPRITES; i++) {
        if ((old ^ value) & (1 << i)) {
            int x = vicii.regs[2 * i] | (((value >> i) & 1) << 8);
            vicii_sprite_x_set(i, x, pos);
        }
    }
}

void vicii_sprite_y_write(int i, uint8_t value)
{
    vicii.regs[2 * i + 1] = value;
    S()->sprites[i].y = value;
    // The check for this line ran one cycle ago with the old y. Only the low 8 bits of the line
    // count, as in the check itself.
    if (vicii_cycle() == vicii.sprite_fetch_cycle + 1 && value == (vicii_line() & 0xff)) {
        rerun_dma_check();
    }
}

void vicii_sprite_enable_write(uint8_t value)
{
    raster_sprite_status_t *s = S();
    int c = vicii_cycle();
    int line = (int)vicii_line();
    if (c == vicii.sprite_fetch_cycle + 1 && (value & ~s->dma_msk) != 0) {
        rerun_dma_check();
    } else if (s->dma_msk == 0 && s->visible_msk == 0 && value != 0) {
        bool covered = (vicii.fetch_idx != 0 || maincpu_clock >= vicii.fetch_clk
                        || c > vicii.sprite_fetch_cycle || c < 12)
                       && line >= vicii.first_dma_line && line <= vicii.last_dma_line - 1;
        if (!covered) {
            uint64_t next = vicii_line_start() + (uint64_t)vicii.sprite_fetch_cycle;
            if (c > vicii.sprite_fetch_cycle) {
                next += (uint64_t)vicii.cycles_per_line;
            }
            // The alarm is only ever moved earlier, so a step that is due sooner keeps its place.
            if (next < vicii.fetch_clk) {
                vicii.fetch_idx = 1;
                vicii.fetch_clk = next;
                alarm_set(vicii.raster_fetch_alarm, next);
                vicii_store_sync_update();
            }
        }
    }
    // Stored last, because the tests above need the old mask.
    s->dma_msk = value;
    vicii.regs[0x15] = value;
}

void vicii_sprite_y_expand_write(uint8_t value)
{
    int c = vicii_cycle();
    for (int i = 0; i < VICII_NUM_SPRITES; i++) {
        raster_sprite_t *sp = &S()->sprites[i];
        sp->y_expanded = (value >> i) & 1;
        if (!sp->y_expanded && sp->exp_flop == 0) {
            // Clearing the expansion in cycle 15 gives memptr an irregular step: from 3 the table
            // adds 4, and the next check makes it 7. From cycle 16 up to the sprite fetch cycle
            // the increment stays 0, so the row is fetched once more.
            if (c == 15) {
                sp->memptr_inc = crunch[sp->memptr & 63];
            } else if (c < 15 || c >= vicii.sprite_fetch_cycle) {
                sp->memptr_inc = 3;
            }
            sp->exp_flop = 1;
        }
    }
    vicii.regs[0x17] = value;
}

void vicii_sprite_priority_write(uint8_t value)
{
    int pos = vicii_beam_pixel(vicii_cycle());
    for (int i = 0; i < VICII_NUM_SPRITES; i++) {
        raster_sprite_t *sp = &S()->sprites[i];
        int bit = (value >> i) & 1;
        // A sprite the beam has already reached keeps its old priority for the rest of the line.
        if (sp->x >= pos) {
            sp->in_background = bit;
        } else {
            raster_changes_next_line_add_int(&vicii.raster, &sp->in_background, bit);
        }
    }
    vicii.regs[0x1b] = value;
}

void vicii_sprite_multicolor_write(uint8_t value)
{
    int pos = vicii_beam_pixel(vicii_cycle());
    int lbw = vicii.left_border_width;
    uint8_t old = vicii.regs[0x1c];
    for (int i = 0; i < VICII_NUM_SPRITES; i++) {
        if (!((old ^ value) & (1 << i))) {
            continue;
        }
        raster_sprite_t *sp = &S()->sprites[i];
        int on = (value >> i) & 1;
        int x = vicii.regs[2 * i] | (((vicii.regs[0x10] >> i) & 1) << 8);
        int f = x + lbw - 32;
        int e = sp->x_expanded ? 48 : 24;
        int xp = x + lbw;
        int h = 6;
        if (f < pos && pos <= f + e) {
            int phase;
            // The phase places the bit pairs on a fixed grid, in the form pair_lead reads.
            // Unexpanded pairs begin at even positions; expanded ones where the position is 2
            // modulo 4: xp 56, 57, 58 and 59 give phases 2, 1, 0 and 3, so pairs begin at 58, 58,
            // 58 and 62.
            if (on && !sp->x_expanded) {
                phase = (xp & 1) << 1;
            } else if (on) {
                h = 6 - (f & 1);
                phase = (f & 1) | (((~(xp ^ (xp >> 1))) & 1) << 1);
            } else {
                phase = 0;
                h = !sp->x_expanded ? 6 + (xp & 1) : ((xp & 1) ? 7 : 8 - (xp & 2));
            }
            sprite_change(pos + h, &sp->mc_phase, phase);
        }
        sprite_change(pos + h, &sp->multicolor, on);
    }
    vicii.regs[0x1c] = value;
}

void vicii_sprite_x_expand_write(uint8_t value)
{
    int d = vicii_beam_pixel(vicii_cycle()) + 6;
    uint8_t old = vicii.regs[0x1d];
    for (int i = 0; i < VICII_NUM_SPRITES; i++) {
        if (!((old ^ value) & (1 << i))) {
            continue;
        }
        raster_sprite_t *sp = &S()->sprites[i];
        int on = (value >> i) & 1;
        sprite_change(d, &sp->x_expanded, on);
        if (sp->x < d) {
            // The start is moved so that the data bit under the beam stays there. With x 100 and d
            // 120, expanding shifts by -20: 40 positions from 80 are 20 data bits, as before.
            // Shrinking shifts by 10, leaving 10 bits.
            int g = on ? sp->x - d : (d - sp->x) / 2;
            sp->x_shift_sum += g;
            sprite_change(d, &sp->x_shift, sp->x_shift_sum);
        }
    }
    vicii.regs[0x1d] = value;
}

// --- DMA and fetches ---

void vicii_sprite_dma_check(int again)
{
    raster_sprite_status_t *s = S();
    if (s->visible_msk == 0 && s->dma_msk == 0) {
        s->new_dma_msk = 0;
        return;
    }
    // Taken from the step's scheduled clock, since the alarm may be handled late.
    unsigned int line = (unsigned int)((vicii.fetch_clk / (uint64_t)vicii.cycles_per_line)
                                       % vicii.screen_height) & 0xff;
    if (!again) {
        s->new_dma_msk = s->visible_msk;
    }
    const uint8_t enabled = s->dma_msk;
    for (int n = 0; n < VICII_NUM_SPRITES; n++) {
        raster_sprite_t *sp = &s->sprites[n];
        uint8_t bit = (uint8_t)(1u << n);
        bool match = (enabled & bit) && (unsigned int)sp->y == line;
        if (!sp->dma_flag) {
            if (match) {
                start_dma(sp, bit);
            }
        } else if (!again) {
            // The increment chosen on the previous line is applied first, then the flop picks the
            // next one. A second run on the same line must not repeat this.
            sp->memptr = (sp->memptr + sp->memptr_inc) & 63;
            if (sp->y_expanded) {
                sp->exp_flop = !sp->exp_flop;
            }
            sp->memptr_inc = sp->exp_flop ? 3 : 0;
            // 21 rows of 3 bytes bring memptr to exactly 63. A sprite whose y matches on that very
            // line starts again at once.
            if (sp->memptr == 63) {
                sp->dma_flag = 0;
                s->new_dma_msk &= (uint8_t)~bit;
                if (match) {
                    start_dma(sp, bit);
                }
            }
        }
    }
    if (!again && (s->visible_msk != 0 || s->new_dma_msk != 0)) {
        vicii_sprite_line_buffer_clear();
    }
}

void vicii_sprite_fetch_group(int first, int last, uint8_t mask)
{
    raster_sprite_status_t *s = S();
    const FetchPhase f1 = fetch_phase(1);
    const FetchPhase f2 = fetch_phase(2);
    const bool same = f1.same_as(f2);
    for (int n = first; n <= last; n++) {
        // A group may span a sprite without DMA: mask 5 gives one group from 0 to 2, and sprite 1
        // is skipped.
        if (!(mask & (1 << n))) {
            continue;
        }
        unsigned int a = (unsigned int)vicii.screen_base_phi1[0x3f8 + n] * 64u;
        const uint8_t *p1 = fetch_source(f1, a);
        const uint8_t *p2 = same ? p1 : fetch_source(f2, a);
        int k = s->sprites[n].memptr;
        uint8_t *out = s->new_sprite_data + 4 * n;
        // The outer bytes come from phase 2, the middle one from phase 1. The offsets wrap within
        // the 64-byte block, as memptr need not be a multiple of 3.
        out[0] = p2[k & 63];
        out[1] = p1[(k + 1) & 63];
        out[2] = p2[(k + 2) & 63];
    }
}
