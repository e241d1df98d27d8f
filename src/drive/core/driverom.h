// The DOS ROMs of the IEC drive models: file settings, the check at start-up,
// loading into a unit, the idle trap and the "DRIVEROM%u" snapshot module.
#pragma once

#include "drive/core/drive.h"
#include "framework/core/log.h"

struct snapshot_s;

int drive_rom_resources_init(void);
int drive_rom_cmdline_options_init(void);
void drive_rom_resources_shutdown(void);
// Checks every ROM file; reports when none is there at all.
void drive_rom_load_all(void);
// 1 when the ROM of the type is there (every type counts before start-up).
int drive_rom_type_loaded(unsigned int type);
// 1 when the type's ROM was found at the last check, without a new look or
// a report (every type with a ROM setting before start-up); for a settings
// page that offers the types.
int drive_rom_type_available(unsigned int type);
// Whether the unit can switch to the type: its ROM is there, or the
// snapshot being read carries the unit's ROM of that type.
int drive_rom_unit_can_take(const drive_unit_context_t *unit, unsigned int type);
// 1 when the last check of the type's ROM file found it (no report).
int drive_rom_type_found(unsigned int type);
// Logs on `log` that the ROM file `name` is not in "DRIVES" of the search path.
void drive_rom_report_missing(log_t log, const char *label, const char *name);
// Whether `name` loads as a ROM of `min_size` to `max_size` bytes; when it
// does not, logs why (missing, or the wrong size) on `log`.
bool drive_rom_file_fits(log_t log, const char *label, const char *name, int min_size, int max_size);
// After a failed load: when the file is there along "DRIVES" of the search
// path, logs on `log` that its size does not fit (`min_size` to `max_size`
// bytes) and answers true; false when the file is not there at all.
bool drive_rom_report_wrong_size(log_t log, const char *label, const char *name, int min_size,
                                 int max_size);
// Loads the ROM of the unit's type into `rom` when it holds another one.
void drive_rom_setup_image(drive_unit_context_t *unit);
void drive_rom_setup_idle_trap(drive_unit_context_t *unit);
// Module "DRIVEROM%u" (unit index): the bytes of the unit's DOS ROM. Reading
// leaves the ROM as it is when the module is absent.
int drive_rom_snapshot_write(drive_unit_context_t *unit, struct snapshot_s *s);
int drive_rom_snapshot_read(drive_unit_context_t *unit, struct snapshot_s *s);
// While a snapshot is read: unit index dnr gets its ROM of `type` from the
// snapshot, not from a file (0 when it does not).
void drive_rom_snapshot_expect(unsigned int dnr, unsigned int type);
