// The VIC-II video chip: what the memory map, the machine layer and the glue
// call.
#pragma once

#include <cstdint>

struct machine_timing_s;
struct screenshot_s;
struct snapshot_s;
struct video_canvas_s;
struct raster_canvas_position_s;

// RAM stores inside the VIC-II's bank, after catching the raster up.
void vicii_ram_store_sync(uint16_t addr, uint8_t value);
void vicii_ram_store_sync_39ff(uint16_t addr, uint8_t value);
void vicii_ram_store_sync_3fff(uint16_t addr, uint8_t value);

// The byte the chip leaves on the bus in the first clock phase.
uint8_t vicii_read_phi1(void);
uint8_t vicii_phi1_bus_byte(void);
// Raster work due before a CPU access to I/O (flag: the CPU core's own
// accesses, read-modify-write flag + 1).
void vicii_catch_up_for_read(int rmw_count);
void vicii_catch_up_for_store(void);

// Register operations carried by the VIC-II's I/O sources.
uint8_t vicii_read(uint16_t addr);
uint8_t vicii_peek(uint16_t addr);
void vicii_store(uint16_t addr, uint8_t value);
int vicii_dump(void);

// Memory the chip sees.
void vicii_bank_select(int bank);
void vicii_set_vbank(int bank);                 // same as vicii_bank_select
void vicii_phi1_bank_select(int bank);
void vicii_phi2_bank_select(int bank);
void vicii_chargen_window_set(uint16_t mask, uint16_t value);
void vicii_set_chargen_window(uint16_t mask, uint16_t value);   // same
void vicii_phi1_chargen_window_set(uint16_t mask, uint16_t value);
void vicii_phi2_chargen_window_set(uint16_t mask, uint16_t value);
void vicii_phi1_address_mask_set(uint16_t mask, uint16_t offset);
void vicii_phi2_address_mask_set(uint16_t mask, uint16_t offset);
void vicii_color_ram_fill_powerup(uint8_t *buffer);
void vicii_colorram_powerup(uint8_t *buffer);   // same
void vicii_memory_ptrs_refresh(void);
void vicii_update_memory_ptrs(void);            // same
void vicii_set_ram_base(uint8_t *base);
void vicii_phi1_ram_base_select(uint8_t *base);
void vicii_phi2_ram_base_select(uint8_t *base);

// Light pen.
void vicii_light_pen_line_set(uint64_t clk, int level);
void vicii_trigger_light_pen(uint64_t clk, int level);  // same
void vicii_light_pen_trigger_at(uint64_t clk);
uint64_t vicii_light_pen_clock_for(int x, int y);

// Life cycle.
struct video_canvas_s *vicii_init(unsigned int chip_type);
struct video_canvas_s *vicii_get_canvas(void);
void vicii_reset(void);
void vicii_powerup(void);
void vicii_shutdown(void);
void vicii_change_timing(struct machine_timing_s *machine_timing, int border_mode);
void vicii_video_standard_hook(int standard);
void vicii_video_standard_changed(int standard);        // same
void vicii_border_mode_apply(void *unused);
int vicii_border_mode_option(const char *value, void *extra_param);
int vicii_resources_init(void);
int vicii_cmdline_options_init(void);
void vicii_canvas_position(struct raster_canvas_position_s *position);
void vicii_set_canvas_refresh(int enable);

// Snapshots: the alarms stop before the machine restores its clock.
void vicii_alarms_stop(void);
void vicii_snapshot_prepare(void);                      // same
// While a machine snapshot's earlier modules are read the chip stands still
// (no catch-up towards the new clock); release before its own module.
void vicii_snapshot_hold(void);
void vicii_snapshot_release(void);
int vicii_snapshot_write_module(struct snapshot_s *s);
int vicii_snapshot_read_module(struct snapshot_s *s);
int vicii_screenshot(struct screenshot_s *screenshot);
