// The DOS ROMs of the IEC drive models: file settings, the check at start-up,
// loading into a unit, the idle trap and the "DRIVEROM%u" snapshot module.
#pragma once

#include "drive/core/drive.h"
#include "framework/log.h"

struct snapshot_s;

int drive_rom_resources_init(void);
int drive_rom_cmdline_options_init(void);
void drive_rom_resources_shutdown(void);
// Checks every ROM file; reports when none is there at all.
void drive_rom_load_all(void);
// 1 when the ROM of the type is there (every type counts before start-up).
int drive_rom_type_loaded(unsigned int type);
// 1 when the last check of the type's ROM file found it (no report).
int drive_rom_type_found(unsigned int type);
// After a failed load: when the file is there along "DRIVES" of the search
// path, logs on `log` that its size does not fit (`min_size` to `max_size`
// bytes) and answers true; false when the file is not there at all.
bool drive_rom_report_wrong_size(log_t log, const char *label, const char *name, int min_size,
                                 int max_size);
// Loads the ROM of the unit's type into `rom` when it holds another one.
void drive_rom_setup_image(drive_unit_context_t *unit);
void drive_rom_setup_idle_trap(drive_unit_context_t *unit);
// The full path the last check found, or the name and search path it tried.
int drive_rom_snapshot_write(drive_unit_context_t *unit, struct snapshot_s *s);
int drive_rom_snapshot_read(drive_unit_context_t *unit, struct snapshot_s *s);
