// The VIC-II: its state record, life cycle (init, reset, power-up, shutdown),
// the beam position helpers and the hooks through which the machine and the
// screenshot code reach its canvas and memory.
#include "video/vicii/vicii.h"

#include <cstring>

#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "framework/core/interrupt.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "video/raster/raster.h"
#include "video/output/screenshot.h"
#include "video/vicii/vicii-draw.h"
#include "video/vicii/vicii-internal.h"

// Holds the single VIC-II record shared by the chip's modules and takes it from creation to
// release. The beam position is not stored: cycle, line and line start are computed from
// maincpu_clock and the timing fields at each call. vicii_init needs a canvas already present in
// the raster, then builds alarms, sprite state and geometry, resets the chip and sets the
// initialized flag last. Power-up and screenshots do nothing useful until that flag is set,
// whereas vicii_reset runs without it because init calls it earlier.
vicii_t vicii;

// --- beam position ---

uint64_t vicii_clk(void)
{
    return maincpu_clock;
}

int vicii_cycle(void)
{
    return (int)(maincpu_clock % (uint64_t)vicii.cycles_per_line);
}

unsigned int vicii_line(void)
{
    return (unsigned int)((maincpu_clock / (uint64_t)vicii.cycles_per_line) % vicii.screen_height);
}

uint64_t vicii_line_start(void)
{
    return maincpu_clock - maincpu_clock % (uint64_t)vicii.cycles_per_line;
}

int vicii_beam_pixel(int cycle)
{
    // Cycle 17 cancels the 136 (8 * 17) and gives left_border_width, the same pixel as
    // display_xstart; earlier cycles fall left of it and can be negative.
    return vicii.left_border_width + 8 * cycle - 136;
}

// --- life cycle ---

static void clear_state_fields(void)
{
    std::memset(vicii.regs, 0, sizeof(vicii.regs));
    vicii.irq_latch = 0;
    vicii.irq_compare_line = 0;
    vicii.ram_phi1 = vicii.ram_phi2 = vicii_ram_default();
    vicii.vaddr_mask_phi1 = vicii.vaddr_mask_phi2 = 0xffff;
    vicii.vaddr_offset_phi1 = vicii.vaddr_offset_phi2 = 0;
    vicii.bad_lines_enabled = 0;
    vicii.sprite_sprite_collisions = vicii.sprite_background_collisions = 0;
    vicii.fetch_idx = 0;
    vicii.idle_data_location = 0;
    vicii.last_emulate_line_clk = 0;
    vicii.idle = vicii.force_display_state = vicii.memory_fetch_done = 0;
    vicii.row_base_counter = vicii.video_counter = vicii.video_counter_step = 0;
    vicii.bad_line = vicii.ycounter_reset_checked = 0;
    vicii.overscan_background_fixed = 0;
    vicii.light_pen_line = vicii.light_pen_triggered = 0;
    vicii.light_pen_x = vicii.light_pen_y = vicii.light_pen_x_extra = 0;
    vicii.vbank_phi1 = vicii.vbank_phi2 = 0;
    vicii.idle_data = 0;
}

struct video_canvas_s *vicii_init(unsigned int chip_type)
{
    (void)chip_type;
    raster_t *raster = &vicii.raster;
    if (raster->canvas == nullptr) {
        return nullptr;     // the settings were not registered
    }
    vicii.log = log_open("VIC-II");
    // The alarm pointer marks whether this part has run, so a repeated init does not register a
    // second interrupt source.
    if (vicii.raster_irq_alarm == nullptr) {
        vicii.int_num = interrupt_source_new(maincpu_int_status, "VICII");
        vicii_alarms_create();
    }
    // Zero height means no timing has been chosen yet; one set earlier is kept.
    if (vicii.screen_height == 0) {
        vicii_timing_setup(vicii_border_mode_setting);
    }

    raster->sprite_status = raster_sprite_status_new(VICII_NUM_SPRITES,
                                                     vicii_sprite_x_offset());
    if (raster_init(raster, VICII_NUM_VMODES) < 0) {
        return nullptr;
    }
    raster_modes_set_idle_mode(raster->modes, VICII_IDLE_MODE);
    resources_reapply("VICIIVideoCache");

    vicii_raster_geometry_set();
    vicii_palette_load();
    if (raster_realize(raster) < 0) {
        return nullptr;
    }

    raster->display_ystart = (unsigned int)vicii.row25_start_line;
    raster->display_ystop = (unsigned int)vicii.row25_stop_line;
    raster->display_xstart = (unsigned int)vicii.left_border_width;
    raster->display_xstop = (unsigned int)vicii.left_border_width + VICII_SCREEN_WIDTH;
    clear_state_fields();
    vicii_mem_reset_last();

    vicii_reset();
    raster->blank = 1;
    // These must follow vicii_reset, which selects the 25-row limits. Register $11 is now 0, which
    // on this chip means display off, 24 rows and no vertical scroll, so the raster fields are
    // made to match.
    raster->display_ystart = (unsigned int)vicii.row24_start_line;
    raster->display_ystop = (unsigned int)vicii.row24_stop_line;
    raster->ysmooth = 0;
    // -1 equals none of the mode numbers (0 to 19), so no mode can pass for the current one.
    vicii.video_mode = -1;
    vicii_video_mode_recompute(0);
    vicii_memory_ptrs_recompute(0);

    vicii_draw_init();
    vicii_sprites_setup();

    vicii.ram_stores_count = vicii.ram_stores_prev_count = 0;
    // One test covers both lists, since they are allocated together here and freed and nulled
    // together in vicii_shutdown.
    if (vicii.ram_stores == nullptr) {
        vicii.ram_stores = (vicii_ram_store_t *)lib_calloc(VICII_RAM_STORES_MAX,
                                                           sizeof(vicii_ram_store_t));
        vicii.ram_stores_prev = (vicii_ram_store_t *)lib_calloc(VICII_RAM_STORES_MAX,
                                                                sizeof(vicii_ram_store_t));
    }
    vicii.buf_offset = 0;
    vicii.initialized = 1;
    vicii_store_sync_update();
    return raster->canvas;
}

struct video_canvas_s *vicii_get_canvas(void)
{
    return vicii.raster.canvas;
}

void vicii_reset(void)
{
    // Skipped while the raster has no change lists yet.
    if (vicii.raster.changes != nullptr) {
        raster_reset(&vicii.raster);
    }
    vicii_schedule_restart();
    // Written straight into the array, so the register handling in vicii_store does not run.
    vicii.regs[0x11] = 0;
    vicii.regs[0x12] = 0;
    vicii.force_display_state = 0;
    vicii.regs[0x1a] = 0;
    vicii.light_pen_line = vicii.light_pen_triggered = 0;
    vicii.light_pen_x = vicii.light_pen_y = vicii.light_pen_x_extra = 0;
    // Drops any RAM store still held back.
    vicii.store_clk = VICII_CLOCK_NONE;
    vicii.last_read_clk = 0;
    vicii.raster.display_ystart = (unsigned int)vicii.row25_start_line;
    vicii.raster.display_ystop = (unsigned int)vicii.row25_stop_line;
    // Colour registers $D020 to $D024 keep just their low four bits: 0xf6 becomes 0x06.
    for (int r = 0x20; r <= 0x24; r++) {
        vicii.regs[r] &= 0x0f;
    }
}

void vicii_powerup(void)
{
    if (!vicii.initialized) {
        return;
    }
    // Going through vicii_store lets each register's side effects take place, unlike the direct
    // writes in vicii_reset.
    for (uint16_t r = 0; r < 0x40; r++) {
        vicii_store(r, 0);
    }
    raster_sprite_status_reset(vicii.raster.sprite_status, vicii_sprite_x_offset());
}

void vicii_shutdown(void)
{
    // Alarms stop first so that none fires while the buffers below are being freed.
    vicii_alarms_stop();
    lib_free(vicii.ram_stores);
    lib_free(vicii.ram_stores_prev);
    vicii.ram_stores = vicii.ram_stores_prev = nullptr;
    vicii_sprite_line_buffer_free();
    // Tested separately from initialized because vicii_init can fail after creating the sprite
    // status.
    if (vicii.raster.sprite_status != nullptr) {
        raster_sprite_status_destroy(vicii.raster.sprite_status);
        vicii.raster.sprite_status = nullptr;
    }
    if (vicii.initialized) {
        raster_shutdown(&vicii.raster);
    }
    vicii.initialized = 0;
    vicii_store_sync_update();
}

int vicii_screenshot(struct screenshot_s *screenshot)
{
    if (!vicii.initialized) {
        return -1;
    }
    raster_screenshot(&vicii.raster, screenshot);
    screenshot->chip_id = "VICII";
    // The screenshot borrows pointers into live chip state, so it must be used before emulation
    // moves on.
    screenshot->chip_regs = vicii.regs;
    screenshot->screen_ptr = vicii.screen_base_phi2;
    screenshot->chargen_ptr = vicii.chargen_ptr;
    // The bitmap is passed as separate low and high halves instead of one pointer.
    screenshot->bitmap_ptr = nullptr;
    screenshot->bitmap_low_ptr = vicii.bitmap_low_ptr;
    screenshot->bitmap_high_ptr = vicii.bitmap_high_ptr;
    screenshot->color_ram_ptr = mem_color_ram_vicii;
    return 0;
}

void vicii_canvas_position(struct raster_canvas_position_s *position)
{
    raster_canvas_position(&vicii.raster, position);
}

void vicii_set_canvas_refresh(int enable)
{
    raster_set_canvas_refresh(&vicii.raster, enable);
}

void vicii_video_standard_hook(int standard)
{
    (void)standard;
}

void vicii_video_standard_changed(int standard)
{
    // The hook ignores its argument, so a change of standard has no effect through either name.
    vicii_video_standard_hook(standard);
}

void vicii_snapshot_prepare(void)
{
    vicii_alarms_stop();
}
