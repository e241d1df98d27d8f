// VIC-II display control: the control registers $D011 and $D016 placed in
// the line by the beam position, bad lines that start or stop in the middle
// of a line (with their partial matrix fetch and cycle steal), and the video
// mode bookkeeping.
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "framework/core/interrupt.h"
#include "video/raster/raster.h"
#include "video/vicii/vicii-internal.h"

namespace {

// Turns writes to $D011 and $D016 into changes of the raster state, timed by the cycle and line of
// the beam. A change takes effect at once or is queued for a pixel, a column or the next line. A
// $D011 write settles the bad line enable, has vicii_bad_line_recheck compare old and new scroll,
// and only then stores the new scroll; a bad line begun in mid-line steals cycles and fetches part
// of the matrix. Both register writes end by storing the register and calling
// vicii_video_mode_recompute, which reads it back.
raster_t *R(void)
{
    return &vicii.raster;
}

// At once at or before the line start, else on this line or the next.
void pixel_change(int pos, int *field, int value)
{
    if (pos <= 0) {
        *field = value;
    } else {
        raster_changes_background_add_int(R(), pos, field, value);
    }
}

void pixel_change(int pos, unsigned int *field, unsigned int value)
{
    if (pos <= 0) {
        *field = value;
    } else {
        raster_changes_background_add_int(R(), pos, field, value);
    }
}

// Foreground changes are counted in character columns: the column is cycle - delay, so cycle 30
// with delay 16 takes effect from column 14. A cycle up to the delay means the whole line is still
// to be drawn, and the field is set directly.
void column_change(int cycle, int delay, int *field, int value)
{
    if (cycle <= delay) {
        *field = value;
    } else {
        raster_changes_foreground_add_int(R(), cycle - delay, field, value);
    }
}

// The idle flag is cleared in both queues, since foreground columns and background pixels are
// drawn from separate change lists and would otherwise disagree about where display state begins.
void draw_display_state(int cycle, int column_delay, int pixel_delay)
{
    column_change(cycle, column_delay, &R()->draw_idle_state, 0);
    pixel_change(vicii_beam_pixel(cycle) + pixel_delay, &R()->draw_idle_state, 0);
}

// In mode 4 the top two bits of the last matrix byte pick one of the registers $D021 to $D024,
// otherwise its low nibble is the colour: 0x85 gives the colour in $D023 or colour 5.
unsigned int matrix_background(void)
{
    if (vicii.background_from_matrix == 4) {
        return vicii.regs[0x21 + ((vicii.last_matrix_byte >> 6) & 3)] & 0x0fu;
    }
    return (unsigned int)vicii.last_matrix_byte & 0x0fu;
}

}  // namespace

// --- $D011 ---

void vicii_control1_write(uint8_t value)
{
    raster_t *r = R();
    int cycle = vicii_cycle();
    unsigned int line = vicii_line();
    vicii_compare_write(value, 1);

    // Kept from before the two updates below, because the recheck needs the old enable to tell
    // whether this line was a bad line until now.
    int old_enable = vicii.bad_lines_enabled;
    if ((int)line == vicii.first_dma_line && cycle == 0) {
        vicii.bad_lines_enabled = (value & 0x10) ? 1 : 0;
    }
    // The line is worked out from the clock one cycle earlier, so a write on the very first clock
    // of the following line still counts. With 63 cycles per line and first_dma_line 48, clock
    // 3087 gives 3086 / 63 = 48. This test can only set the enable, not clear it.
    uint64_t before = maincpu_clock - 1;
    if ((value & 0x10)
        && (int)((before / (uint64_t)vicii.cycles_per_line) % vicii.screen_height)
               == vicii.first_dma_line) {
        vicii.bad_lines_enabled = 1;
    }
    // The recheck must run before r->ysmooth is overwritten below, as it reads the old scroll from
    // there.
    if (((unsigned int)(value & 7) != (unsigned int)r->ysmooth
         || vicii.bad_lines_enabled != old_enable)
        && (int)line >= vicii.first_dma_line && (int)line <= vicii.last_dma_line) {
        vicii_bad_line_recheck(value, cycle, line, old_enable);
    }
    r->ysmooth = value & 7;

    // Besides moving the window limits, the branches handle a start or stop line that is the
    // current line. After cycle 0 the old limit still has its effect here: leaving 24 rows on
    // row24_stop_line turns blanking on although the stop line has just moved.
    if ((value ^ vicii.regs[0x11]) & 0x08) {
        if (value & 0x08) {
            r->display_ystart = (unsigned int)vicii.row25_start_line;
            r->display_ystop = (unsigned int)vicii.row25_stop_line;
            if (cycle > 0 && (int)line == vicii.row24_stop_line) {
                r->blank_enabled = 1;
            } else if (!r->blank && cycle > 0
                       && ((int)line == vicii.row25_start_line
                           || (int)line == vicii.row24_start_line)) {
                r->blank_enabled = 0;
            }
        } else {
            r->display_ystart = (unsigned int)vicii.row24_start_line;
            r->display_ystop = (unsigned int)vicii.row24_stop_line;
            if (!r->blank && cycle > 0 && (int)line == vicii.row25_start_line) {
                r->blank_enabled = 0;
            }
            if (cycle > 0 && (int)line == vicii.row25_stop_line) {
                r->blank_enabled = 1;
            }
        }
    }
    // r->blank still holds the state from before this write, so the display opens on its start
    // line only if it was already switched on.
    if (cycle > 0 && line == r->display_ystart && !r->blank) {
        r->blank_off = 1;
    }
    r->blank = (value & 0x10) ? 0 : 1;
    // Stored only now, since the test of bit 3 above needs the old register, and before the mode
    // is recomputed, which reads the new one.
    vicii.regs[0x11] = value;
    vicii_video_mode_recompute(cycle);
}

// --- bad lines started or cancelled by a $D011 write ---

static void start_bad_line_fetching(int c)
{
    raster_t *r = R();
    vicii.bad_line = 1;
    if (c <= 13) {
        r->ycounter = 0;
    }
    // The stolen cycles run up to cycle 54: a start at cycle 20 takes 34.
    maincpu_steal_cycles(maincpu_clock, (uint64_t)(54 - c), 0);
    vicii.video_counter = vicii.row_base_counter;
    int first;
    int count;
    int ff;
    if (c <= 13) {
        first = 0;
        count = 40;
        ff = c - 11;
        vicii.video_counter_step = 40;
    } else {
        // From cycle 14 on, the columns already passed are lost, and 54 - c remain. At cycle 20 in
        // display state, columns 6 to 39 are fetched into their own places. In idle state the same
        // 34 entries go to the start of the buffers, and buf_offset 6 lets the range renderers
        // find entry 0 for column 6.
        ff = 3;
        count = 54 - c;
        if (!vicii.idle) {
            first = c - 14;
            vicii.video_counter_step = 40;
        } else {
            first = 0;
            vicii.buf_offset = c == 14 ? 0 : c - 14;
            vicii.video_counter_step = 54 - c;
        }
    }
    draw_display_state(c, 14, 8);
    vicii.idle = 0;
    vicii.idle_data_location = 0;
    vicii_matrix_fetch_partial(first, count, ff, c);
    vicii.memory_fetch_done = 2;
}

// Compares the bad line condition before and after the write and acts only if it flipped. It
// relies on r->ysmooth being the old scroll and bad_lines_enabled the new enable.
void vicii_bad_line_recheck(uint8_t value, int c, unsigned int line, int old_enable)
{
    raster_t *r = R();
    bool was = (line & 7) == (unsigned int)r->ysmooth && old_enable;
    bool now = (line & 7) == (unsigned int)(value & 7) && vicii.bad_lines_enabled;
    if (was == now) {
        return;
    }
    if (now) {
        if (c >= 11 && c <= 53) {
            start_bad_line_fetching(c);
        } else if (c <= 57) {
            vicii.bad_line = 1;
            if (c >= 54 && vicii.idle) {
                vicii.video_counter_step = 0;
            }
            // Up to cycle 10 the delay of 10 makes the foreground change apply to the whole line.
            draw_display_state(c, c <= 10 ? 10 : 14, 8);
            vicii.idle = 0;
            vicii.idle_data_location = 0;
        } else {
            vicii.force_display_state = 1;
            if (c == 58) {
                vicii.video_counter_step = 0;
            }
        }
        vicii.ycounter_reset_checked = 1;
        return;
    }
    // The bad line is withdrawn only up to cycle 10; later the flag stays set.
    if (c <= 10) {
        vicii.bad_line = 0;
    }
    if (c == 0) {
        return;
    }
    // Except at cycle 0, a cancelled bad line still leaves the chip in display state. From cycle
    // 14 the row counter is reset too, unless that was already dealt with on this line.
    draw_display_state(c, 15, 0);
    vicii.idle = 0;
    vicii.idle_data_location = 0;
    if (c >= 14 && !vicii.ycounter_reset_checked) {
        r->ycounter = 0;
        vicii.ycounter_reset_checked = 1;
    }
}

// The first ff entries receive 0xff and the low nibble of the RAM byte at the program counter; the
// others come from screen and colour memory. For a start at cycle 20 in display state, columns 6
// to 8 get 0xff and columns 9 to 39 are read. With a count of 3 or less and ff 3, nothing is read
// from the screen.
void vicii_matrix_fetch_partial(int first, int count, int ff, int cycle)
{
    (void)cycle;
    raster_t *r = R();
    int n_ff = ff < count ? ff : count;
    uint8_t bus_color = (uint8_t)(vicii.ram_phi2[maincpu_pc & 0xffff] & 0x0f);
    for (int i = 0; i < n_ff; i++) {
        vicii.matrix_line[first + i] = 0xff;
        vicii.color_line[first + i] = bus_color;
    }
    if (n_ff == count) {
        vicii.last_matrix_byte = 0xff;
    }
    int offset = vicii.video_counter + first + ff;
    for (int i = n_ff; i < count; i++) {
        // The 10-bit mask wraps the matrix address: counter 1000 with column 39 gives 1039, which
        // becomes 15.
        int at = (offset + (i - n_ff)) & 0x3ff;
        vicii.matrix_line[first + i] = vicii.screen_base_phi2[at];
        vicii.color_line[first + i] = (uint8_t)(mem_color_ram_vicii[at] & 0x0f);
    }
    if (n_ff < count) {
        vicii.last_matrix_byte = vicii.matrix_line[VICII_SCREEN_TEXTCOLS - 1];
    }
    // Only a fetch that reaches column 39 changes the border strip colour, and then from the next
    // line.
    if (first + count >= VICII_SCREEN_TEXTCOLS
        && (vicii.background_from_matrix == 4 || vicii.background_from_matrix == 2)) {
        raster_changes_next_line_add_int(r, &r->xsmooth_color, matrix_background());
    }
}

// --- $D016 ---

void vicii_control2_write(uint8_t value)
{
    raster_t *r = R();
    int c = vicii_cycle();
    int p = vicii_beam_pixel(c);
    unsigned int line = vicii_line();
    int old_x = vicii.regs[0x16] & 7;
    int x = value & 7;
    int lbw = vicii.left_border_width;

    // A falling scroll cuts pixels one column before the new scroll applies: at cycle 30 going
    // from 5 to 2, a cut of 3 starts at column 13 and xsmooth becomes 2 at column 14.
    if (x < old_x && c <= 55) {
        column_change(c, 17, &r->xsmooth_shift_right, old_x - x);
    }
    // A rising scroll opens a gap instead. Going from 2 to 5, the background gets a strip of 3
    // pixels, and the sprite mask is suppressed from p + 10 up to p + 13.
    if (x > old_x) {
        pixel_change(p, &r->xsmooth_shift_left, x - old_x);
        raster_changes_sprites_add_int(r, p + 8 + old_x, &r->sprite_mask_suppress, 1);
        raster_changes_sprites_add_int(r, p + 8 + x, &r->sprite_mask_suppress, 0);
    }
    if (x != old_x) {
        column_change(c, 16, &r->xsmooth, x);
        raster_changes_sprites_add_int(r, p + 8 + x, &r->sprite_xsmooth, x);
    }

    // The left edge can still move on this line up to cycle 17 and the right edge up to cycle 56;
    // later changes wait for the next line. The window spans 0 to 320 from the left border for 40
    // columns, and 7 to 311 for 38.
    if ((value ^ vicii.regs[0x16]) & 0x08) {
        if (value & 0x08) {
            if (c > 17) {
                raster_changes_next_line_add_int(r, &r->display_xstart, (unsigned int)lbw);
                if (c <= 56) {
                    r->display_xstop = (unsigned int)(lbw + 320);
                } else {
                    raster_changes_next_line_add_int(r, &r->display_xstop,
                                                     (unsigned int)(lbw + 320));
                }
            } else {
                r->display_xstart = (unsigned int)lbw;
                r->display_xstop = (unsigned int)(lbw + 320);
                if (c == 17) {
                    r->blank_this_line = 1;
                }
            }
        } else {
            if (c <= 17) {
                r->display_xstart = (unsigned int)(lbw + 7);
            } else {
                raster_changes_next_line_add_int(r, &r->display_xstart, (unsigned int)(lbw + 7));
            }
            if (c <= 56) {
                r->display_xstop = (unsigned int)(lbw + 311);
            } else {
                raster_changes_next_line_add_int(r, &r->display_xstop, (unsigned int)(lbw + 311));
            }
            // A switch to 38 columns at exactly cycle 56 opens the right border, provided the line
            // was not already closed by blanking or the stop line. The strip from column 39 on
            // (312 = 39 * 8) then needs the matrix colour in the modes that have one.
            if (c == 56
                && (r->open_left_border || (!r->blank_enabled && line != r->display_ystop))) {
                r->open_right_border = 1;
                if (vicii.background_from_matrix == 4 || vicii.background_from_matrix == 2) {
                    pixel_change(lbw + 312, &r->xsmooth_color, matrix_background());
                }
            }
        }
    }
    vicii.regs[0x16] = value;
    vicii_video_mode_recompute(c);
}

// --- video mode ---

void vicii_video_mode_recompute(int c)
{
    raster_t *r = R();
    // The three mode bits are packed as 4, 2 and 1: $D011 = 0x3b and $D016 = 0x18 give 0 + 2 + 1 =
    // mode 3.
    int mode = ((vicii.regs[0x11] & 0x40) >> 4) | ((vicii.regs[0x11] & 0x20) >> 4)
               | ((vicii.regs[0x16] & 0x10) >> 4);
    if (mode == vicii.video_mode) {
        return;
    }
    int p = vicii_beam_pixel(c);
    unsigned int bg = vicii.regs[0x21] & 0x0fu;
    unsigned int idle_bg = bg;
    unsigned int xs_color = bg;
    int fixed = 0;
    int from_matrix = 0;
    switch (mode) {
        case VICII_HIRES_BITMAP_MODE:
            idle_bg = 0;
            xs_color = (unsigned int)vicii.last_matrix_byte & 0x0fu;
            fixed = 1;
            from_matrix = 2;
            break;
        case VICII_EXTENDED_TEXT_MODE:
            xs_color = vicii.regs[0x21 + ((vicii.last_matrix_byte >> 6) & 3)] & 0x0fu;
            from_matrix = 4;
            break;
        case VICII_ILLEGAL_TEXT_MODE:
        case VICII_ILLEGAL_BITMAP_MODE_1:
        case VICII_ILLEGAL_BITMAP_MODE_2:
            idle_bg = 0;
            xs_color = 0;
            fixed = 1;
            break;
        default:
            break;
    }
    pixel_change(p, &r->idle_background_color, idle_bg);
    pixel_change(p, &r->xsmooth_color, xs_color);
    vicii.overscan_background_fixed = fixed;
    vicii.background_from_matrix = from_matrix;

    int old_mode = vicii.video_mode;
    // After cycle 16 the mode is queued twice, by pixel for the background and by column for the
    // foreground. The old mode goes along, so that the next columns still show the data it
    // fetched.
    if (c <= 16) {
        r->video_mode = (unsigned int)mode;
        r->last_video_mode = old_mode;
    } else {
        pixel_change(p, &r->video_mode, (unsigned int)mode);
        raster_changes_foreground_add_int(r, c - 16, &r->video_mode, (unsigned int)mode);
        raster_changes_foreground_add_int(r, c - 16, &r->last_video_mode, old_mode);
    }
    if (vicii.idle_data_location != 0) {
        // Bit 6 of $D011 pulls two address lines low, so the idle byte comes from 0x39ff instead
        // of 0x3fff in the bank.
        unsigned int at = (unsigned int)vicii.vbank_phi2
                          + ((vicii.regs[0x11] & 0x40) ? 0x39ffu : 0x3fffu);
        column_change(c, 15, &vicii.idle_data, vicii.ram_phi2[at & 0xffff]);
    }
    // Ends the transition two columns after it began: at cycle 30 columns 14 and 15 use the old
    // mode's data. The value -1 matches no mode, so the renderers go back to their own fetch.
    column_change(c, 14, &r->last_video_mode, -1);
    vicii.video_mode = mode;
}
