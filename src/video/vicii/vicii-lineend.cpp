// VIC-II line end and catch-up: the finished line is drawn and the row
// counters advance; CPU accesses to the chip and stores to the RAM it reads
// first run the work that is due.
#include "c64/cpu/maincpu.h"
#include "framework/core/alarm.h"
#include "framework/core/vsync.h"
#include "video/raster/raster.h"
#include "video/vicii/vicii-internal.h"
#include "video/vicii/vicii.h"

// --- line end ---

static bool in_active_area(int line)
{
    // The range covers both the displayed lines and the lines with matrix fetches. The 7 is there
    // because a row begun on the last DMA line runs for seven more lines.
    int first = vicii.first_dma_line < vicii.first_displayed_line ? vicii.first_dma_line
                                                                   : vicii.first_displayed_line;
    int last = vicii.last_displayed_line > vicii.last_dma_line + 7 ? vicii.last_displayed_line
                                                                   : vicii.last_dma_line + 7;
    if (line >= first && line <= last) {
        return true;
    }
    return vicii.last_displayed_line >= (int)vicii.screen_height
           && line <= vicii.last_displayed_line - (int)vicii.screen_height;
}

// Moves the row state on by one line. It consumes bad_line and force_display_state, so it must run
// once per active line, after that line has been drawn with the old values.
static void advance_row_counters(void)
{
    raster_t *r = &vicii.raster;
    if (vicii.idle) {
        vicii.video_counter_step = 40;
    } else {
        // The counter has ten bits: 1000 + 40 wraps to 16. In idle state it stands still.
        vicii.video_counter = (vicii.video_counter + vicii.video_counter_step) & 0x3ff;
        vicii.video_counter_step = 40;
    }
    unsigned int y = r->ycounter;
    bool skip = false;
    // The row is finished: the chip goes idle and the next row will start where this one's counter
    // ended. Leaving skip false lets a bad line on this same line wrap y from 7 to 0 and resume
    // display at once; otherwise y stays at 7.
    if (y == 7) {
        vicii.idle = 1;
        vicii.row_base_counter = vicii.video_counter;
    } else if (!vicii.idle) {
        y = (y + 1) & 7;
        skip = true;
    }
    // For a line that was idle or has just ended its row. A displayed line has already stepped y
    // above, and skip keeps it from stepping twice.
    if (!skip && vicii.bad_line) {
        y = (y + 1) & 7;
        vicii.idle = 0;
    }
    r->ycounter = y;
    if (vicii.force_display_state) {
        vicii.force_display_state = 0;
        vicii.idle = 0;
    }
    r->draw_idle_state = vicii.idle;
    vicii.bad_line = 0;
}

void vicii_raster_line_end(void)
{
    raster_t *r = &vicii.raster;
    int line = (int)r->current_line;
    // Decided from the line number taken before raster_line_emulate; the tests on current_line
    // further down use its value after that call.
    bool active = in_active_area(line);
    // The collision interrupts fire on the change from zero to non-zero. Further collisions raise
    // nothing until a register read has cleared the collected bits.
    bool ss_was_zero = vicii.sprite_sprite_collisions == 0;
    bool sb_was_zero = vicii.sprite_background_collisions == 0;
    bool wraps = vicii.last_displayed_line >= (int)vicii.screen_height;

    r->xsmooth_shift_right = 0;
    vicii_sprite_line_reset();
    r->line_number = vicii.last_emulate_line_clk / (uint64_t)vicii.cycles_per_line;
    raster_line_emulate(r);
    vsync_do_vsync();

    // At the top of the frame the matrix counters restart and the light pen may latch again. If
    // its line is still held, it latches immediately.
    if (r->current_line == 0) {
        if (!wraps) {
            vsync_do_end_of_frame();
        }
        vicii.row_base_counter = 0;
        vicii.video_counter = 0;
        vicii.light_pen_triggered = 0;
        if (vicii.light_pen_line) {
            vicii_light_pen_latch(maincpu_clock);
        }
        r->blank_off = 0;
    }
    if (wraps && (int)r->current_line == vicii.last_displayed_line - (int)vicii.screen_height + 1) {
        vsync_do_end_of_frame();
    }
    if (active) {
        advance_row_counters();
    }
    vicii.ycounter_reset_checked = 0;
    vicii.memory_fetch_done = 0;
    vicii.buf_offset = 0;
    // Whether the frame gets bad lines is taken from the blanking state at the first DMA line.
    if ((int)r->current_line == vicii.first_dma_line) {
        vicii.bad_lines_enabled = !r->blank;
    }
    raster_sprite_status_t *s = r->sprite_status;
    if (vicii_check_ss_coll && s->sprite_sprite_collisions != 0 && ss_was_zero) {
        vicii_ss_flag_raise();
    }
    if (vicii_check_sb_coll && s->sprite_background_collisions != 0 && sb_was_zero) {
        vicii_sb_flag_raise();
    }
    // Records where the idle byte came from: 0 for display state, 1 for $3fff, 2 for $39ff in
    // extended mode. The RAM store hooks and the bank change use this to keep idle_data current.
    if (!vicii.idle) {
        vicii.idle_data_location = 0;
    } else if (vicii.regs[0x11] & 0x40) {
        vicii.idle_data_location = 2;
        vicii.idle_data = vicii.ram_phi2[(vicii.vbank_phi2 + 0x39ff) & 0xffff];
    } else {
        vicii.idle_data_location = 1;
        vicii.idle_data = vicii.ram_phi2[(vicii.vbank_phi2 + 0x3fff) & 0xffff];
    }
    vicii.last_emulate_line_clk += (uint64_t)vicii.cycles_per_line;
    vicii.draw_clk = vicii.last_emulate_line_clk + (uint64_t)vicii.draw_cycle;
    alarm_set(vicii.raster_draw_alarm, vicii.draw_clk);
    // Must follow the new draw_clk, or RAM stores would be measured against the old line end.
    vicii_store_sync_update();
}

// --- catch-up ---

void vicii_catch_up_to(uint64_t clk, int strict_fetch)
{
    // Runs due work in clock order, a line end before a fetch on the same clock. With
    // strict_fetch, a fetch falling exactly on clk is left for later, so the access being made can
    // still affect it.
    for (;;) {
        bool fetch_due = strict_fetch ? vicii.fetch_clk < clk : vicii.fetch_clk <= clk;
        bool draw_due = vicii.draw_clk <= clk;
        if (draw_due && (!fetch_due || vicii.draw_clk <= vicii.fetch_clk)) {
            vicii_raster_line_end();
        } else if (fetch_due) {
            vicii_fetch_alarm(0);
        } else {
            break;
        }
    }
}

void vicii_catch_up_now(int cycles_back)
{
    if (!vicii.initialized) {
        return;
    }
    if (cycles_back == 0) {
        vicii_catch_up_to(maincpu_clock, 0);
    } else {
        uint64_t back = (uint64_t)cycles_back;
        vicii_catch_up_to(maincpu_clock > back ? maincpu_clock - back : 0, 1);
    }
}

void vicii_catch_up_for_read(int rmw_count)
{
    if (!vicii.initialized) {
        return;
    }
    if (rmw_count == 0) {
        vicii_catch_up_to(maincpu_clock, 0);
        return;
    }
    // An access directly after the previous one skips the catch-up, as the chip was already
    // brought up to date for it. Comparing by addition avoids unsigned wrap-around at low clocks.
    if (vicii.last_read_clk + 1 < maincpu_clock) {
        vicii_catch_up_to(maincpu_clock - 1, 1);
    }
    vicii.last_read_clk = maincpu_clock;
}

void vicii_catch_up_for_store(void)
{
    if (!vicii.initialized) {
        return;
    }
    if (vicii.last_read_clk + 1 < maincpu_clock) {
        vicii_catch_up_to(maincpu_clock - 1, 1);
    }
    vicii.last_read_clk = maincpu_clock;
}

// --- RAM stores the chip may read ---

__attribute__((noinline)) static void store_sync(uint16_t addr, uint8_t value)
{
    // A store inside a read-modify-write instruction is placed one cycle further back than a plain
    // one.
    uint64_t back = vicii_rmw_active() ? 2 : 1;
    uint64_t d = maincpu_clock > back ? maincpu_clock - back : 0;
    for (;;) {
        bool fetch_due = d >= vicii.fetch_clk;
        bool draw_due = d >= vicii.draw_clk;
        if (fetch_due && (!draw_due || vicii.fetch_clk < vicii.draw_clk)) {
            // A fetch on the store's own clock must see the new byte, so it is written first.
            // Earlier fetches still read the old one.
            if (d == vicii.fetch_clk) {
                vicii.ram_phi2[addr] = value;
            }
            // Describes the pending store to the fetch step; store_clk is reset right after the
            // call so that it applies to this one fetch.
            if (vicii.fetch_idx == 1) {
                vicii.store_clk = d;
                vicii.store_addr = addr;
                vicii.store_value = value;
            }
            vicii_fetch_alarm(maincpu_clock - vicii.fetch_clk);
            vicii.store_clk = VICII_CLOCK_NONE;
        } else if (draw_due) {
            vicii_raster_line_end();
        } else {
            break;
        }
    }
    vicii.ram_phi2[addr] = value;
}

static void idle_data_store(uint8_t value)
{
    // Up to cycle 15 the line's first column is still ahead, so the value applies directly. Later
    // it is queued by column: cycle 20 changes the byte from column 5 on.
    int cycle = vicii_cycle();
    if (cycle <= 15) {
        vicii.idle_data = value;
    } else {
        raster_changes_foreground_add_int(&vicii.raster, cycle - 15, &vicii.idle_data, value);
    }
}

__attribute__((noinline)) static void store_sync_slow(uint16_t addr, uint8_t value)
{
    if (!vicii.initialized) {
        vicii_ram_default()[addr] = value;
        return;
    }
    store_sync(addr, value);
    vicii_store_sync_update();
}

void vicii_ram_store_sync(uint16_t addr, uint8_t value)
{
    // Nothing of the chip due before the store's clock: just the byte. (A
    // clock below `back` wraps round and takes the full path.)
    uint64_t back = maincpu_rmw_active != 0 ? 2 : 1;
    // While the chip is not set up the limit is 0, which no unsigned clock is below, so such
    // stores reach the slow path and go to the machine RAM.
    if (__builtin_expect(maincpu_clock - back < vicii.store_sync_before, 1)) {
        vicii.ram_phi2[addr] = value;
        return;
    }
    store_sync_slow(addr, value);
}

void vicii_ram_store_sync_39ff(uint16_t addr, uint8_t value)
{
    vicii_ram_store_sync(addr, value);
    // Tested after the store because a line end run by it may have changed idle_data_location. The
    // mask makes the address match in each 16 KiB bank.
    if (vicii.initialized && (addr & 0x3fff) == 0x39ff && vicii.idle_data_location == 2) {
        idle_data_store(value);
    }
}

void vicii_ram_store_sync_3fff(uint16_t addr, uint8_t value)
{
    vicii_ram_store_sync(addr, value);
    if (!vicii.initialized || (addr & 0x3fff) != 0x3fff) {
        return;
    }
    if (vicii.idle_data_location == 1) {
        idle_data_store(value);
    }
    raster_sprite_status_t *s = vicii.raster.sprite_status;
    // While sprites are fetched or shown, the store is also logged with its clock, up to the size
    // of the array.
    if ((s->dma_msk != 0 || s->visible_msk != 0)
        && vicii.ram_stores_count < VICII_RAM_STORES_MAX) {
        vicii.ram_stores[vicii.ram_stores_count].clk = maincpu_clock;
        vicii.ram_stores[vicii.ram_stores_count].value = value;
        vicii.ram_stores_count++;
    }
}
