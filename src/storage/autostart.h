// Autostart: attaching an image or program and typing the commands that load
// and run it.
#pragma once

int autostart_resources_init(void);
int autostart_cmdline_options_init(void);
void autostart_resources_shutdown(void);
int autostart_init(int default_seconds, int handle_drive_true_emulation);
void autostart_shutdown(void);
void autostart_reset(void);
// Non-zero from arming an autostart until it ends (its state is neither idle
// nor done). The main CPU loop calls autostart_advance only while it is set.
extern int autostart_armed;
// Sets autostart_armed and the CPU loop's hook for it.
void autostart_set_armed(int on);
// The per-instruction step of an armed autostart.
void autostart_advance(void);
bool autostart_in_progress(void);
// "file" or "file:program"; runmode 0 runs, 1 only loads. Negative on failure.
int autostart_autodetect_opt_prgname(const char *file_prog_name, unsigned int alt_prg_number,
                                     unsigned int runmode);
// Set while the reset that an autostart triggers runs (the datasette then
// keeps the tape where it is).
int autostart_ignore_reset(void);
