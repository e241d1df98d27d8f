// The VIC-II's register file: stores (placed in the line by the beam
// position), reads with their side effects, peeks for the monitor, the
// interrupt latch, the raster compare and the light pen.
#include <cstdint>

#include "c64/cpu/maincpu.h"
#include "framework/core/interrupt.h"
#include "video/raster/raster.h"
#include "video/vicii/vicii-internal.h"
#include "video/vicii/vicii.h"

// When 0, sprite-sprite collisions raise no interrupt and register $1e reads as 0, though a read
// still clears what was collected.
int vicii_check_ss_coll = 1;
// The same switch for sprite-background collisions and register $1f.
int vicii_check_sb_coll = 1;

// --- interrupt latch ---

void vicii_irq_line_recheck_at(uint64_t clk)
{
    // A source drives the interrupt line when both its latch bit and its enable bit are set; bit 7
    // mirrors the line. Every change to the latch or the enables has to be followed by this check.
    // clk dates the change, which may lie before the current clock.
    if (vicii.irq_latch & vicii.regs[0x1a] & 0x0f) {
        vicii.irq_latch |= 0x80;
        interrupt_set_irq(maincpu_int_status, vicii.int_num, 1, clk);
    } else {
        vicii.irq_latch &= ~0x80u;
        interrupt_set_irq(maincpu_int_status, vicii.int_num, 0, clk);
    }
}

void vicii_irq_line_recheck(void)
{
    vicii_irq_line_recheck_at(maincpu_clock);
}

void vicii_irq_raster_raise_at(uint64_t clk)
{
    vicii.irq_latch |= 0x01;
    vicii_irq_line_recheck_at(clk);
}

void vicii_sb_flag_raise(void)
{
    vicii.irq_latch |= 0x02;
    vicii_irq_line_recheck();
}

void vicii_ss_flag_raise(void)
{
    vicii.irq_latch |= 0x04;
    vicii_irq_line_recheck();
}

// The interrupt line drops only if no other enabled source is still latched.
void vicii_sb_flag_clear(void)
{
    vicii.irq_latch &= ~0x02u;
    vicii_irq_line_recheck();
}

void vicii_ss_flag_clear(void)
{
    vicii.irq_latch &= ~0x04u;
    vicii_irq_line_recheck();
}

void vicii_lightpen_flag_raise_at(uint64_t clk)
{
    vicii.irq_latch |= 0x08;
    vicii_irq_line_recheck_at(clk);
}

// --- raster compare ---

void vicii_compare_write(uint8_t value, int high)
{
    unsigned int old_line = vicii.irq_compare_line;
    // Register $11 supplies bit 8 from its bit 7: compare line $037 with $9b written becomes $137.
    unsigned int new_line = high ? ((old_line & 0xff) | ((value & 0x80u) << 1))
                                 : ((old_line & 0x100) | value);
    if (new_line == old_line) {
        return;
    }
    // Taken before vicii_compare_line_set is given the new line; at_old below needs the old match
    // clock.
    uint64_t old_clk = vicii.raster_irq_clk;
    unsigned int line = vicii_line();
    int cycle = vicii_cycle();
    uint64_t line_start = vicii_line_start();
    vicii_compare_line_set(new_line);
    if (!(vicii.regs[0x1a] & 0x01)) {
        return;
    }
    bool now = new_line == line && old_line != line;
    bool at_old = old_clk == line_start + (line == 0 ? 1 : 0);
    if (!now && vicii_rmw_active()) {
        // The dummy write of the read-modify-write instruction wrote back the
        // value it read, one cycle earlier.
        unsigned int prev = line == 0 ? vicii.screen_height - 1 : line - 1;
        // The line the chip was on during the dummy write: at cycle 0 that is still the previous
        // one.
        unsigned int seen = line;
        if (!high) {
            if (cycle == 0) {
                seen = prev;
            }
            // The dummy write put the line's own low byte into the compare, so bit 8 alone
            // decides: with a compare line of $80, a dummy write on line $30 matches. The last
            // test leaves out a compare that already matched.
            now = (old_line & 0x100) == (seen & 0x100) && old_line != seen;
        } else {
            // Here the line's bit 8 was written back and the low bytes must agree. The previous
            // line matters only where bit 8 can change, which is when the low byte is 0.
            if (cycle == 0 && (line & 0xff) == 0) {
                seen = prev;
            }
            now = (old_line & 0xff) == (seen & 0xff) && old_line != seen;
        }
    }
    if (now) {
        vicii_irq_raster_raise_at(maincpu_clock);
    } else if (at_old) {
        vicii_irq_raster_raise_at(old_clk);
    }
}

// --- colour stores ---

static void border_store(uint8_t value)
{
    // At or before pixel 0 nothing of the line is affected yet, so the colour is set directly;
    // later it is queued at that pixel. With a left border of 32, cycle 13 gives 0 and cycle 14
    // gives 8.
    int pos = vicii_beam_pixel(vicii_cycle());
    raster_t *r = &vicii.raster;
    if (pos <= 0) {
        r->border_color = value;
    } else {
        raster_changes_border_add_int(r, pos, &r->border_color, (unsigned int)value);
    }
}

static void pixel_change(int pos, unsigned int *field, unsigned int value)
{
    if (pos <= 0) {
        *field = value;
    } else {
        raster_changes_background_add_int(&vicii.raster, pos, field, value);
    }
}

static void background_store(uint8_t value)
{
    int pos = vicii_beam_pixel(vicii_cycle());
    raster_t *r = &vicii.raster;
    // With a fixed overscan background, the idle and scroll-gap colours keep their values and just
    // the main background changes.
    if (!vicii.overscan_background_fixed) {
        pixel_change(pos, &r->idle_background_color, value);
        pixel_change(pos, &r->xsmooth_color, value);
    }
    pixel_change(pos, &r->background_color, value);
}

static void ext_background_store(int reg, uint8_t value)
{
    int cycle = vicii_cycle();
    int pos = vicii_beam_pixel(cycle);
    raster_t *r = &vicii.raster;
    // Stored here, before the colour lookup below reads it back; color_store therefore does not
    // store these three registers itself.
    vicii.regs[reg] = value;
    if (vicii.video_mode == VICII_EXTENDED_TEXT_MODE) {
        // In extended text the scroll gap takes the background chosen by the last matrix byte: $80
        // selects register $23.
        pixel_change(pos, &r->xsmooth_color, vicii.regs[0x21 + (vicii.last_matrix_byte >> 6)]);
    }
    int *field = &vicii.ext_background_color[reg - 0x22];
    // These colours take effect one column later than pointers and idle data, hence 16 instead of
    // 15.
    if (cycle <= 16) {
        *field = value;
    } else {
        raster_changes_foreground_add_int(r, cycle - 16, field, (int)value);
    }
}

static void sprite_color_store(int reg, uint8_t value)
{
    // Sprite colours change one pixel after the beam position used for the other colours, and are
    // queued even at the start of the line.
    int pos = vicii_beam_pixel(vicii_cycle()) + 1;
    raster_sprite_status_t *s = vicii.raster.sprite_status;
    int *field;
    if (reg == 0x25) {
        field = &s->mc_sprite_color_1;
    } else if (reg == 0x26) {
        field = &s->mc_sprite_color_2;
    } else {
        // Registers $27-$2e map to sprites 0-7; vicii_store passes nothing higher, which keeps the
        // index in range.
        field = &s->sprites[reg - 0x27].color;
    }
    raster_changes_sprites_add_int(&vicii.raster, pos, field, value);
}

static void color_store(int reg, uint8_t value)
{
    value &= 0x0f;
    // Colours have four bits, so a store that differs in the upper nibble alone queues no change.
    if ((vicii.regs[reg] & 0x0f) == value) {
        return;
    }
    switch (reg) {
        case 0x20:
            border_store(value);
            vicii.regs[reg] = value;
            break;
        case 0x21:
            background_store(value);
            vicii.regs[reg] = value;
            break;
        case 0x22:
        case 0x23:
        case 0x24:
            ext_background_store(reg, value);
            break;
        default:
            sprite_color_store(reg, value);
            vicii.regs[reg] = value;
            break;
    }
}

// --- interrupt acknowledge ---

static void raster_irq_catch(uint64_t behind_exact)
{
    // irq_flags_store passes 2 for the dummy write and 1 for the real one. A match exactly that
    // many cycles old is moved on without the alarm handler; an older one still pending goes
    // through the handler first.
    if (maincpu_clock - vicii.raster_irq_clk == behind_exact) {
        vicii_raster_irq_advance();
    } else {
        vicii_raster_irq_alarm(0);
    }
}

// Acknowledges the sources whose bits are written as 1. A raster match already past is dealt with
// before the bits are cleared, so that it cannot turn up as a new interrupt after the acknowledge.
static void irq_flags_store(uint8_t value)
{
    bool valid = vicii.irq_compare_line < vicii.screen_height
                 && vicii.raster_irq_clk != VICII_CLOCK_NONE;
    if (vicii_rmw_active()) {
        // The dummy write returned the value just read, so it acknowledged each flag that was set
        // in it. vicii_read keeps that value in last_read.
        vicii.irq_latch &= ~((uint32_t)vicii.last_read & 0x0f);
        vicii.irq_latch &= ~0x80u;
        if (valid && vicii.raster_irq_clk + 1 < maincpu_clock) {
            raster_irq_catch(2);
        }
    }
    // Checked again because the step above may have moved raster_irq_clk.
    valid = vicii.irq_compare_line < vicii.screen_height
            && vicii.raster_irq_clk != VICII_CLOCK_NONE;
    if ((value & 0x01) && valid && vicii.raster_irq_clk < maincpu_clock) {
        raster_irq_catch(1);
    }
    // Bit 7 goes too and is rebuilt by the recheck: latch $83 with $01 written leaves $02, and bit
    // 7 returns if that source is enabled.
    vicii.irq_latch &= ~(0x80u | (value & 0x0fu));
    vicii_irq_line_recheck();
}

// --- store ---

void vicii_store(uint16_t addr, uint8_t value)
{
    // The 64 registers repeat through the address range: $d060 is register $20.
    int reg = addr & 0x3f;
    vicii_catch_up_for_store();
    // The catch-up stops at the previous cycle. A line end due now must run as well, so that beam
    // positions and queued changes refer to the new line.
    if (vicii.initialized && maincpu_clock >= vicii.draw_clk) {
        vicii_raster_line_end();
    }
    if (!vicii.initialized) {
        vicii.regs[reg] = value;
        return;
    }
    // Rewriting the same value is skipped for the plain registers. Those listed reach their
    // handlers regardless; $19, for instance, acknowledges interrupts by the write itself. Colours
    // make their own four-bit comparison.
    if (reg != 0x11 && reg != 0x15 && reg != 0x16 && reg != 0x19 && reg != 0x1a
        && reg < 0x20 && vicii.regs[reg] == value) {
        return;
    }
    if (reg < 0x10) {
        if (reg & 1) {
            vicii_sprite_y_write(reg >> 1, value);
        } else {
            vicii.regs[reg] = value;
            // Register 2n is the low byte of sprite n; the ninth bit is bit n of register $10.
            int x = value | ((vicii.regs[0x10] >> (reg >> 1) & 1) << 8);
            vicii_sprite_x_set(reg >> 1, x, vicii_beam_pixel(vicii_cycle()));
        }
        return;
    }
    switch (reg) {
        case 0x10:
            vicii_sprite_x_msb_write(value);
            break;
        case 0x11:
            vicii_control1_write(value);
            break;
        case 0x12:
            vicii.regs[reg] = value;
            vicii_compare_write(value, 0);
            break;
        case 0x15:
            vicii_sprite_enable_write(value);
            break;
        case 0x16:
            vicii_control2_write(value);
            break;
        case 0x17:
            vicii_sprite_y_expand_write(value);
            break;
        case 0x18:
            // Must be stored first, as the recompute reads the register from the array.
            vicii.regs[reg] = value;
            vicii_memory_ptrs_recompute(vicii_cycle());
            break;
        case 0x19:
            irq_flags_store(value);
            break;
        case 0x1a:
            // Enabling a source whose flag is already latched raises the interrupt right here.
            vicii.regs[reg] = value & 0x0f;
            vicii_irq_line_recheck();
            break;
        case 0x1b:
            vicii_sprite_priority_write(value);
            break;
        case 0x1c:
            vicii_sprite_multicolor_write(value);
            break;
        case 0x1d:
            vicii_sprite_x_expand_write(value);
            break;
        // The light pen and collision registers ignore writes.
        case 0x13:
        case 0x14:
        case 0x1e:
        case 0x1f:
            break;
        default:
            if (reg <= 0x2e) {
                color_store(reg, value);
            }
            break;
    }
}

// --- read and peek ---

static unsigned int shown_line(void)
{
    unsigned int line = vicii_line();
    if (line == 0 && vicii_cycle() == 0) {
        return vicii.screen_height - 1;
    }
    return line;
}

static uint8_t irq_flags_value(void)
{
    // Bits 4-6 read as 1. A raster match already reached on this line is shown even if its alarm
    // has not yet run; the latch itself is not changed, so peeks can use this too.
    uint8_t value = (uint8_t)(vicii.irq_latch | 0x70);
    if (vicii.initialized && vicii_line() == vicii.irq_compare_line
        && vicii.raster_irq_clk != VICII_CLOCK_NONE && maincpu_clock >= vicii.raster_irq_clk) {
        value |= 0x01;
        if (vicii.regs[0x1a] & 0x01) {
            value |= 0x80;
        }
    }
    return value;
}

// Shared by vicii_read and vicii_peek, so it must stay free of side effects. Unused bits read as
// 1.
static uint8_t plain_value(int reg)
{
    switch (reg) {
        case 0x11: {
            unsigned int line = vicii.initialized ? shown_line() : 0;
            // Line bit 8 lands in bit 7: line $120 sets $80 on top of the stored control bits.
            return (uint8_t)((vicii.regs[0x11] & 0x7f) | ((line & 0x100) >> 1));
        }
        case 0x12:
            return (uint8_t)((vicii.initialized ? shown_line() : 0) & 0xff);
        case 0x13:
            return (uint8_t)vicii.light_pen_x;
        case 0x14:
            return (uint8_t)vicii.light_pen_y;
        case 0x16:
            return vicii.regs[reg] | 0xc0;
        case 0x18:
            return vicii.regs[reg] | 0x01;
        case 0x19:
            return irq_flags_value();
        case 0x1a:
            return vicii.regs[reg] | 0xf0;
        default:
            if (reg >= 0x20 && reg <= 0x2e) {
                return vicii.regs[reg] | 0xf0;
            }
            if (reg >= 0x2f) {
                return 0xff;
            }
            return vicii.regs[reg];
    }
}

uint8_t vicii_read(uint16_t addr)
{
    int reg = addr & 0x3f;
    vicii_catch_up_now(0);
    uint8_t value;
    switch (reg) {
        case 0x11:
        case 0x12:
        case 0x19:
            value = plain_value(reg);
            // Kept for the dummy write of a read-modify-write instruction on $19, which
            // acknowledges exactly these flags.
            vicii.last_read = value;
            return value;
        case 0x1e:
            // Reading drops the interrupt flag and empties the collected collisions, taking the
            // value before the reset. Once they are zero, the next collision can interrupt again.
            vicii.irq_latch &= ~0x04u;
            vicii_irq_line_recheck();
            value = vicii_check_ss_coll ? vicii.sprite_sprite_collisions : 0;
            if (vicii_check_ss_coll) {
                vicii.regs[reg] = value;
            }
            vicii.sprite_sprite_collisions = 0;
            return value;
        case 0x1f:
            vicii.irq_latch &= ~0x02u;
            vicii_irq_line_recheck();
            value = vicii_check_sb_coll ? vicii.sprite_background_collisions : 0;
            if (vicii_check_sb_coll) {
                vicii.regs[reg] = value;
            }
            vicii.sprite_background_collisions = 0;
            return value;
        default:
            return plain_value(reg);
    }
}

// Shows the collisions without clearing them and runs no chip work, so looking at a register
// leaves the emulation unchanged.
uint8_t vicii_peek(uint16_t addr)
{
    int reg = addr & 0x3f;
    switch (reg) {
        case 0x1e:
            return vicii.sprite_sprite_collisions;
        case 0x1f:
            return vicii.sprite_background_collisions;
        default:
            return plain_value(reg);
    }
}

// --- light pen ---

void vicii_light_pen_latch(uint64_t clk)
{
    int cpl = vicii.cycles_per_line;
    // Blocks further latches until the line end at the top of the frame clears it.
    vicii.light_pen_triggered = 1;
    // The position counts from cycle 13, and earlier cycles wrap to the end of the X range. The
    // register holds half of it: cycle 20 gives 160 - 104 = 56, then 28 + 2 = 30 plus the extra.
    int x8 = 8 * (int)(clk % (uint64_t)cpl) - 104;
    if (x8 < 0) {
        x8 += vicii.sprite_x_wrap;
    }
    vicii.light_pen_x = x8 / 2 + vicii.light_pen_x_extra + 2;
    // The extra from vicii_light_pen_clock_for is used for one latch, then reset so that it cannot
    // shift a later one.
    vicii.light_pen_x_extra = 0;
    vicii.light_pen_y = (int)((clk / (uint64_t)cpl) % vicii.screen_height);
    vicii_lightpen_flag_raise_at(clk);
}

void vicii_light_pen_line_set(uint64_t clk, int level)
{
    if (level && !vicii.light_pen_triggered && vicii.initialized) {
        vicii_light_pen_latch(clk);
    }
    // The level is kept even when nothing latches, because the line end looks at it at the start
    // of a frame.
    vicii.light_pen_line = level;
}

void vicii_trigger_light_pen(uint64_t clk, int level)
{
    vicii_light_pen_line_set(clk, level);
}

void vicii_light_pen_trigger_at(uint64_t clk)
{
    if (!vicii.light_pen_triggered && vicii.initialized) {
        vicii_light_pen_latch(clk);
    }
}

uint64_t vicii_light_pen_clock_for(int x, int y)
{
    int dx = x - vicii.left_border_width;
    // Positions more than 24 pixels left of the display have no clock and give 0.
    if (dx + 128 < 104) {
        return 0;
    }
    // A clock resolves eight pixels, so the remainder is passed to the next latch in steps of two
    // pixels. For dx = 38 the clock lies 20 cycles into the line and the extra is 3, so the latch
    // gives 33.
    vicii.light_pen_x_extra = (dx >> 1) & 3;
    return vicii.last_emulate_line_clk + (uint64_t)((dx + 128) / 8)
           + (uint64_t)(y + vicii.first_displayed_line) * (uint64_t)vicii.cycles_per_line;
}
