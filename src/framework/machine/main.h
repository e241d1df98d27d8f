// Program start-up and exit: the process entry, the start-up sequence and
// the module lists it runs, the exit sequence, and the process-wide start-up
// state that other modules read.
#pragma once

#include "framework/core/log.h"

// Process-wide start-up state.
extern bool console_mode;                // "-console": no toolkit, no UI data
extern bool help_requested;              // "-help", "--help", "-h" or "-?" given
extern bool default_settings_requested;  // early "-default"
extern char *config_file_path;           // early "-config <file>", or NULL
extern log_t main_log;                   // the "Main" channel

// Process entry body (called by main()).
int main_process(int argc, char **argv);

// The start-up sequence; 0 when the emulation thread runs, -1 when start-up
// failed, 1 when the emulation thread could not be created.
int main_program(int argc, char **argv);
// The start-up sequence up to, not including, the emulation thread: the
// machine is set up and stands still; 0 or -1.
int main_program_setup(int argc, char **argv);

// The three module lists of start-up; 0 or -1.
int init_resources(void);
int init_cmdline_options(void);
int init_main(void);
bool init_is_done(void);

// Name a module whose settings or options could not be registered.
void init_resource_fail(const char *module);
void init_cmdline_options_fail(const char *module);

void main_log_banner(void);

// The exit work, run once on the UI thread just before the process ends;
// false when the emulation thread did not stop, and the machine was left as
// it stood (the caller then ends the process at once).
bool main_exit_sequence(void);

// Emulation thread start routine and its end (see mainlock.h): false when
// the thread did not stop within MAIN_EXIT_JOIN_SECONDS.
void *main_emulation_thread(void *arg);
bool main_exit(void);
#define MAIN_EXIT_JOIN_SECONDS 5
