// The IEEE-488 drive family: the 2031 and the controller drives 2040, 3040,
// 4040, 1001, 8050, 8250 and D9090/60 (type 9000). Their DOS ROM settings,
// memory maps, chips and the hand-over of the bus's ATN edges.
#pragma once

#include <cstdint>

struct disk_image_s;
struct drive_unit_context_s;
struct snapshot_s;

// 2031 or one of the controller types.
bool ieeedrive_is_ieee(unsigned int type);
// The types with two RIOTs and the disk controller.
bool ieeedrive_is_controller(unsigned int type);

int ieeedrive_resources_init(void);
void ieeedrive_resources_shutdown(void);
int ieeedrive_cmdline_options_init(void);
void ieeedrive_setup_context(struct drive_unit_context_s *unit);
void ieeedrive_init(struct drive_unit_context_s *unit);
void ieeedrive_shutdown(struct drive_unit_context_s *unit);
void ieeedrive_reset(struct drive_unit_context_s *unit);
void ieeedrive_mem_init(struct drive_unit_context_s *unit, unsigned int type);
// Finds the six ROM files at start-up, reporting those of configured types.
void ieeedrive_rom_load(void);
void ieeedrive_rom_setup_image(struct drive_unit_context_s *unit);
// 0 when the type's ROM is there (or before start-up), -1 otherwise.
int ieeedrive_rom_check_loaded(unsigned int type);
// 1 when the type's ROM file loads now (or before start-up), else 0.
int ieeedrive_rom_type_loaded(unsigned int type);
int ieeedrive_snapshot_write(struct drive_unit_context_s *unit, struct snapshot_s *s);
int ieeedrive_snapshot_read(struct drive_unit_context_s *unit, struct snapshot_s *s);
int ieeedrive_image_attach(struct disk_image_s *image, unsigned int unit, unsigned int drive);
int ieeedrive_image_detach(struct disk_image_s *image, unsigned int unit, unsigned int drive);

// An ATN edge of the IEEE-488 bus (state 1 asserted, 0 released) for unit
// index 0..3; units that are not IEEE-488 drives ignore it.
void ieeedrive_parallel_set_atn(int state, unsigned int unit);
