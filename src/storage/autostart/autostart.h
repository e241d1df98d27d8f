// Autostart: attaching a medium, resetting the machine and typing what a
// user would type to load and run the program, following the KERNAL's
// progress on the text screen. A state machine stepped before each
// instruction while an autostart is armed (autostart_advance).
#pragma once

#include <cstdint>

// States of the machine.
#define AUTOSTART_NONE 0
#define AUTOSTART_ERROR 1
#define AUTOSTART_HASTAPE 2
#define AUTOSTART_PRESSPLAYONTAPE 3
#define AUTOSTART_LOADINGTAPE 4
#define AUTOSTART_HASDISK 5
#define AUTOSTART_HASSNAPSHOT 7
#define AUTOSTART_WAITLOADREADY 8
#define AUTOSTART_WAITLOADING 9
#define AUTOSTART_WAITSEARCHINGFOR 10
#define AUTOSTART_INJECT 11
#define AUTOSTART_DONE 12

#define AUTOSTART_PRG_MODE_VFS 0
#define AUTOSTART_PRG_MODE_INJECT 1
#define AUTOSTART_PRG_MODE_DISK 2

int autostart_resources_init(void);
int autostart_cmdline_options_init(void);
void autostart_resources_shutdown(void);
int autostart_init(int default_seconds, int handle_drive_true_emulation);
void autostart_shutdown(void);
// The machine-reset hook: a reset the autostart did not ask for cancels it.
void autostart_reset(void);
// Non-zero from arming an autostart until it ends (its state is neither idle
// nor done). The main CPU loop calls autostart_advance only while it is set.
extern int autostart_armed;
// Sets autostart_armed and the CPU loop's hook for it.
void autostart_set_armed(int on);
// The per-instruction step of an armed autostart, before the instruction at
// pc (the program counter the left-ROM check tests).
void autostart_advance(uint32_t pc);
bool autostart_in_progress(void);
// Set while the reset that an autostart triggers runs (the datasette then
// keeps the tape where it is).
int autostart_ignore_reset(void);
int autostart_get_state(void);

// Arms the machine with its first state (entries below do this).
void autostart_start(const char *program_name, int state, int load_only);
void autostart_disable(void);
// Serial-bus callbacks of a disk autostart: the first attention after the
// typed LOAD arms the end-of-file callback, which starts the program.
void autostart_bus_attention(void);
void autostart_finish_disk_load(void);
void autostart_set_return_to_monitor(int flag);
void autostart_save_device_settings(unsigned int unit);
void autostart_restore_device_settings(unsigned int unit);

// Entries; program_name NULL for none, program_number 0 for none.
int autostart_autodetect(const char *file_name, const char *program_name, unsigned int program_number,
                         unsigned int runmode);
// "file" or "file:program"; runmode 0 runs, 1 only loads. Negative on failure.
int autostart_autodetect_opt_prgname(const char *file_prog_name, unsigned int alt_prg_number,
                                     unsigned int runmode);
int autostart_disk(unsigned int unit, unsigned int drive, const char *file_name, const char *program_name,
                   unsigned int program_number, unsigned int runmode);
int autostart_tape(const char *file_name, const char *program_name, unsigned int program_number,
                   unsigned int runmode, unsigned int tape_port);
int autostart_snapshot(const char *file_name);
int autostart_tapecart(const char *file_name);
int autostart_prg(const char *file_name, unsigned int runmode);

// The screen test: 0 the text is there, 1 other text, 2 not yet.
int autostart_check_screen_text(const char *text, int on_cursor_line, int need_column_zero);
