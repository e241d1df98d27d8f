// The VIC-II video chip: what the memory map, the machine layer and the glue
// call.
#pragma once

#include <cstdint>

struct machine_timing_s;
struct screenshot_s;
struct snapshot_s;
struct video_canvas_s;

// RAM stores inside the VIC-II's bank, after catching the raster up.
void vicii_ram_store_sync(uint16_t addr, uint8_t value);
void vicii_ram_store_sync_39ff(uint16_t addr, uint8_t value);
void vicii_ram_store_sync_3fff(uint16_t addr, uint8_t value);

uint8_t vicii_read_phi1(void);
uint8_t vicii_phi1_bus_byte(void);
void vicii_catch_up_for_read(int rmw_count);
void vicii_catch_up_for_store(void);

// Register operations carried by the VIC-II's I/O sources.
uint8_t vicii_read(uint16_t addr);
uint8_t vicii_peek(uint16_t addr);
void vicii_store(uint16_t addr, uint8_t value);
int vicii_dump(void);

void vicii_set_vbank(int bank);
void vicii_set_chargen_window(uint16_t mask, uint16_t value);
void vicii_colorram_powerup(uint8_t *buffer);
void vicii_update_memory_ptrs(void);
void vicii_set_ram_base(uint8_t *base);
void vicii_trigger_light_pen(uint64_t clk, int level);

struct video_canvas_s *vicii_init(unsigned int chip_type);
struct video_canvas_s *vicii_get_canvas(void);
void vicii_reset(void);
void vicii_powerup(void);
void vicii_shutdown(void);
void vicii_change_timing(struct machine_timing_s *machine_timing, int border_mode);
void vicii_video_standard_changed(int standard);
int vicii_resources_init(void);
int vicii_cmdline_options_init(void);

void vicii_snapshot_prepare(void);
int vicii_snapshot_write_module(struct snapshot_s *s);
int vicii_snapshot_read_module(struct snapshot_s *s);
int vicii_screenshot(struct screenshot_s *screenshot);
