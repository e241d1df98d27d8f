// The VIC-II's modules among themselves: registers, raster timing, memory
// access, display control, sprites, settings, snapshot and dump.
#pragma once

#include <cstdint>

#include "video/vicii/viciitypes.h"

// --- helpers on the beam position ---
uint64_t vicii_clk(void);
int vicii_cycle(void);                      // cycle of the current line
unsigned int vicii_line(void);              // raster line of the current clock
uint64_t vicii_line_start(void);            // clock of cycle 0 of the current line
int vicii_beam_pixel(int cycle);            // left_border_width + 8 * cycle - 136
extern int maincpu_rmw_active;
inline int vicii_rmw_active(void)           // the CPU is in a read-modify-write
{
    return maincpu_rmw_active != 0;
}

// --- registers, interrupts, light pen (vicii-registers.cpp) ---
void vicii_irq_line_recheck(void);
void vicii_irq_line_recheck_at(uint64_t clk);
void vicii_irq_raster_raise_at(uint64_t clk);
void vicii_sb_flag_raise(void);
void vicii_ss_flag_raise(void);
void vicii_sb_flag_clear(void);
void vicii_ss_flag_clear(void);
void vicii_lightpen_flag_raise_at(uint64_t clk);
void vicii_light_pen_latch(uint64_t clk);
void vicii_compare_write(uint8_t value, int high);
extern int vicii_check_ss_coll;
extern int vicii_check_sb_coll;
extern int vicii_border_mode_setting;

// --- raster timing (vicii-timing.cpp) ---
// The clock before which a RAM store needs no catch-up: the earlier of the
// next fetch step and the next line end, none while the chip is not set up.
// Every path that changes either clock ends here.
inline void vicii_store_sync_update(void)
{
    vicii.store_sync_before = !vicii.initialized            ? 0
                              : vicii.fetch_clk < vicii.draw_clk ? vicii.fetch_clk
                                                                 : vicii.draw_clk;
}
void vicii_fetch_alarm(uint64_t lateness);
void vicii_raster_line_end(void);
void vicii_raster_irq_alarm(uint64_t lateness);
void vicii_raster_irq_advance(void);
void vicii_compare_line_set(unsigned int line);
void vicii_catch_up_now(int cycles_back);
void vicii_catch_up_to(uint64_t clk, int strict_fetch);
void vicii_timing_setup(int border_mode);
void vicii_alarms_stop(void);
void vicii_schedule_restart(void);
void vicii_alarms_create(void);
void vicii_dma_check_forget(void);
// The sprite fetch table: per mask, up to four groups and an end marker.
typedef struct vicii_sprite_fetch_s {
    int offset;     // from sprite_fetch_cycle, -1 ends the row
    int cycles;
    int first;
    int last;
} vicii_sprite_fetch_t;
extern vicii_sprite_fetch_t vicii_sprite_fetch_tab[256][5];
void vicii_sprite_fetch_table_build(void);

// --- memory access (vicii-mem.cpp) ---
void vicii_memory_ptrs_recompute(int cycle);
void vicii_memory_ptrs_refresh(void);
void vicii_banks_select(int phi1_base, int phi2_base);
void vicii_ram_bases_select(uint8_t *phi1, uint8_t *phi2);
void vicii_mem_reset_last(void);
uint8_t *vicii_ram_default(void);
int vicii_ram_pointer_valid(const uint8_t *ptr);
// Snapshot positions of the RAM arrays: offsets from the machine RAM; an
// offset that designates no array the chip was handed gives none.
int64_t vicii_ram_offset(const uint8_t *ptr);
uint8_t *vicii_ram_from_offset(int64_t offset);

// --- display control (vicii-badline.cpp) ---
void vicii_control1_write(uint8_t value);
void vicii_control2_write(uint8_t value);
void vicii_bad_line_recheck(uint8_t value, int cycle, unsigned int line, int old_enable);
void vicii_matrix_fetch_partial(int first, int count, int ff, int cycle);
void vicii_video_mode_recompute(int cycle);
void vicii_idle_data_set(int cycle_base, int value);

// --- sprites (vicii-sprites.cpp) ---
void vicii_sprites_setup(void);
void vicii_sprite_x_set(int i, int x, int store_pos);
void vicii_sprite_x_msb_write(uint8_t value);
void vicii_sprite_y_write(int i, uint8_t value);
void vicii_sprite_enable_write(uint8_t value);
void vicii_sprite_y_expand_write(uint8_t value);
void vicii_sprite_priority_write(uint8_t value);
void vicii_sprite_multicolor_write(uint8_t value);
void vicii_sprite_x_expand_write(uint8_t value);
void vicii_sprite_line_reset(void);
void vicii_sprite_dma_check(int again);
void vicii_sprite_fetch_group(int first, int last, uint8_t mask);
void vicii_sprite_line_buffer_clear(void);
void vicii_sprite_line_buffer_resize(void);
void vicii_sprite_line_buffer_free(void);
int vicii_sprite_x_offset(void);

// --- settings (vicii-resources.cpp) ---
void vicii_palette_load(void);
void vicii_raster_geometry_set(void);
int vicii_video_standard(void);
