// The VIC-II's state record, shared by the chip's modules (registers, timing,
// memory access, display control, sprites, snapshot) and its line renderers.
#pragma once

#include <cstdint>

#include "framework/core/alarm.h"
#include "framework/core/log.h"
#include "video/raster/raster.h"

// Display modes: ECM * 4 + BMM * 2 + MCM, and the idle state.
#define VICII_NORMAL_TEXT_MODE       0
#define VICII_MULTICOLOR_TEXT_MODE   1
#define VICII_HIRES_BITMAP_MODE      2
#define VICII_MULTICOLOR_BITMAP_MODE 3
#define VICII_EXTENDED_TEXT_MODE     4
#define VICII_ILLEGAL_TEXT_MODE      5
#define VICII_ILLEGAL_BITMAP_MODE_1  6
#define VICII_ILLEGAL_BITMAP_MODE_2  7
#define VICII_IDLE_MODE              19
#define VICII_NUM_VMODES             20

// Size of the display window.
#define VICII_SCREEN_TEXTCOLS  40
#define VICII_SCREEN_TEXTLINES 25
#define VICII_SCREEN_WIDTH     320
#define VICII_SCREEN_HEIGHT    200

#define VICII_NUM_SPRITES 8

// Register bytes kept (64 used, 16 reserved).
#define VICII_NUM_REGS_KEPT 0x50

// Entries of each list of stores to bank offset $3FFF.
#define VICII_RAM_STORES_MAX 64

// A due clock that is not scheduled.
#define VICII_CLOCK_NONE (~(uint64_t)0)

// A store to bank offset $3FFF seen during a line.
typedef struct vicii_ram_store_s {
    uint64_t clk;
    uint8_t value;
} vicii_ram_store_t;

typedef struct vicii_s {
    int initialized;                    // vicii_init succeeded

    raster_t raster;

    uint8_t regs[VICII_NUM_REGS_KEPT];  // last value written to $00-$3F

    uint32_t irq_latch;                 // bit 0 raster, 1 sprite-bg, 2 sprite-sprite,
                                        // 3 light pen, 7 IRQ line asserted
    uint32_t irq_compare_line;          // 9 bits

    uint8_t *ram_phi1;                  // RAM read in the first clock phase
    uint8_t *ram_phi2;                  // RAM read in the second clock phase

    uint16_t vaddr_mask_phi1;
    uint16_t vaddr_mask_phi2;
    uint16_t vaddr_offset_phi1;
    uint16_t vaddr_offset_phi2;

    uint16_t chargen_mask_phi1;         // address bits selecting the character ROM
    uint16_t chargen_mask_phi2;
    uint16_t chargen_value_phi1;
    uint16_t chargen_value_phi2;

    // As the line renderers see them.
    uint8_t *screen_ptr;
    uint8_t *chargen_ptr;
    uint8_t *bitmap_low_ptr;
    uint8_t *bitmap_high_ptr;

    uint8_t *screen_base_phi1;          // sprite pointers
    uint8_t *screen_base_phi2;          // matrix fetch

    int buf_offset;                     // first valid column of matrix_line

    uint8_t matrix_line[VICII_SCREEN_TEXTCOLS];
    uint8_t color_line[VICII_SCREEN_TEXTCOLS];

    int bad_lines_enabled;              // display-enable latch of the first DMA line

    uint8_t sprite_sprite_collisions;   // behind $D01E
    uint8_t sprite_background_collisions;   // behind $D01F

    int ext_background_color[3];        // $D022-$D024

    int video_mode;

    int idle;
    int force_display_state;
    int memory_fetch_done;              // 0 none, 1 tested, 2 fetched

    int row_base_counter;
    int video_counter;
    int video_counter_step;

    int bad_line;
    int ycounter_reset_checked;

    int overscan_background_fixed;

    int last_matrix_byte;

    int light_pen_line;
    int light_pen_triggered;
    int light_pen_x;
    int light_pen_y;
    int light_pen_x_extra;

    int vbank_phi1;
    int vbank_phi2;

    int idle_data;
    int idle_data_location;             // 0 nowhere, 1 bank offset $3FFF, 2 $39FF

    log_t log;

    alarm_t *raster_fetch_alarm;
    alarm_t *raster_draw_alarm;
    alarm_t *raster_irq_alarm;

    int fetch_idx;                      // 0 matrix fetch, 1 sprite DMA check, 2 sprite fetch
    int sprite_fetch_idx;
    uint8_t sprite_fetch_msk;

    uint64_t fetch_clk;
    uint64_t draw_clk;
    uint64_t store_sync_before;         // no fetch or line end due before (0: none known)
    uint64_t raster_irq_clk;
    uint64_t last_emulate_line_clk;
    uint64_t sprite_fetch_clk;

    uint32_t screen_height;

    int first_displayed_line;
    int last_displayed_line;

    int row25_start_line;
    int row25_stop_line;
    int row24_start_line;
    int row24_stop_line;

    int left_border_width;
    int right_border_width;

    int cycles_per_line;
    int draw_cycle;
    int sprite_fetch_cycle;
    int sprite_x_wrap;

    int first_dma_line;
    int last_dma_line;

    int background_from_matrix;         // 0, 2 or 4

    uint64_t store_clk;                 // RAM store held back over a sprite DMA check
    uint16_t store_addr;
    uint8_t store_value;

    uint64_t last_read_clk;

    uint32_t ram_stores_count;
    vicii_ram_store_t *ram_stores;
    uint32_t ram_stores_prev_count;
    vicii_ram_store_t *ram_stores_prev;

    uint8_t last_read;                  // last value read from $D011, $D012 or $D019

    video_chip_cap_t *video_chip_cap;

    int int_num;                        // interrupt source "VICII"
} vicii_t;

extern vicii_t vicii;
