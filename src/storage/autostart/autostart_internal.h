// What the autostart entries share with the state machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/log.h"

extern unsigned int autostart_unit;
extern unsigned int autostart_drive;
extern unsigned int tape_unit;
extern int autostart_kind;

log_t autostart_log_channel(void);
// Whether network play or an event recording or playback forbids starting.
bool autostart_session_forbids(void);
int autostart_is_enabled(void);
void autostart_set_error_state(void);
int autostart_basic_load(void);
int autostart_prg_mode(void);
const char *autostart_prg_disk_image(void);
void autostart_set_tape_offset(uint64_t offset);
// "AutostartHandleTrueDriveEmulation" as the machine permits it.
int autostart_handle_tde(void);
// The unit's true drive emulation and traps as captured, -1 when not.
int autostart_captured_tde(void);
int autostart_captured_traps(void);
// A unit's setting ("Drive%uTrueEmulation", "TrapDevice%u"); 0 when the
// machine lacks it.
int autostart_unit_int(const char *pattern, unsigned int unit);
// Makes the traps or the true drive serve the unit for a disk LOAD.
void autostart_prepare_disk_traps(unsigned int unit, unsigned int drive);

// The program name typed after "IMAGE:" as the PETSCII bytes to look for:
// the text converted from ASCII, then "$" and two hex digits (either case)
// standing for that byte, "$", a digit and another character for the
// digit's value times 16 (charset_expand_hex_escapes).
std::string autostart_program_name_from_text(const std::string &typed);

// Reads a raw PRG or a P00 file: 0, or -1 (logged) when it is neither or
// does not fit below $10000.
int autostart_prg_read(const char *path, uint16_t *load_address, std::vector<uint8_t> *data);

// The program file of a RAM injection (state 11).
int autostart_prg_inject(void);
void autostart_free_injected(void);
