// What each drive model has: the per-model features a settings page shows
// or greys out, and which models a unit can take on this machine now.
// Functions of the drive type number (DRIVE_TYPE_* of drive/drive.h); only
// drive_check_type also asks the machine (its buses and the ROMs found).
#pragma once

// The models with two mechanisms (drive numbers 0 and 1).
bool drive_check_dual(int type);
// The real-time clock whose data can be saved.
bool drive_check_rtc(int type);
// Extra RAM in the drive CPU's address space at $2000, $4000 ... $A000.
bool drive_check_expansion2000(int type);
bool drive_check_expansion4000(int type);
bool drive_check_expansion6000(int type);
bool drive_check_expansion8000(int type);
bool drive_check_expansionA000(int type);
// The 40-track image extension question.
bool drive_check_extend_policy(int type);
// Skipping or trapping the DOS's idle loop.
bool drive_check_idle_method(int type);
// A parallel cable to the user port.
bool drive_check_parallel_cable(int type);
// The half track the head rests on after a reset: track 19 of the 35-track
// drives, 39 of the 77-track ones, 77 of the D9090/D9060.
int drive_home_half_track(int type);
// The DOS replacements fitted into the drive.
bool drive_check_dolphindos3(int type);
bool drive_check_profdos(int type);
bool drive_check_stardos(int type);
bool drive_check_supercard(int type);
// Whether the type sits on one of the buses (bit 0 serial, bit 1 IEEE-488,
// bit 2 TCBM); type 0 (no drive) sits on any.
bool drive_check_bus(int type, int buses);
// Whether unit index dnr (unit minus 8) can take the type with the buses
// the machine has now: the serial bus always, IEEE-488 while an interface
// cartridge provides it; and the type's DOS ROM was found (every type with a
// ROM setting counts as found before the drive core starts). Type 0 (no
// drive) always fits.
bool drive_check_type(int type, unsigned int dnr);
