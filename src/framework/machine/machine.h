// The machine interface.
//
// The first half is machine-independent (framework/machine.cpp): the main
// CPU's early contexts, machine init, reset requests, JAM handling and the
// shutdown sequence, with the settings "JAMAction" and "ExitScreenshotName".
// The second half is implemented by the machine layer (src/c64) and called by
// the framework.
#pragma once

#include <cstdint>

struct screenshot_s;
struct video_canvas_s;
struct snapshot_s;

// ---------------------------------------------------------------------------
// Machine-independent part.

// "JAMAction" values.
#define MACHINE_JAM_ACTION_DIALOG     0
#define MACHINE_JAM_ACTION_CONTINUE   1
#define MACHINE_JAM_ACTION_MONITOR    2
#define MACHINE_JAM_ACTION_RESET      3
#define MACHINE_JAM_ACTION_HARD_RESET 4
#define MACHINE_JAM_ACTION_QUIT       5

// Results of machine_jam(), acted on by the main CPU loop.
#define JAM_NONE       0
#define JAM_RESET      1
#define JAM_HARD_RESET 2
#define JAM_MONITOR    3

// Reset modes of machine_trigger_reset().
#define MACHINE_RESET_MODE_SOFT 0
#define MACHINE_RESET_MODE_HARD 1

// Event type of a recorded reset.
#define MACHINE_EVENT_RESETCPU 8

void machine_early_init(void);
void machine_alarm_init(void);
int machine_init(void);

void machine_trigger_reset(int mode);
void machine_reset_event(int mode);
void machine_reset_event_playback(uint64_t offset, void *data);
void machine_reset(void);
void machine_powerup(void);

int machine_jam(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The JAM decision for any CPU (the main CPU through machine_jam, a drive
// CPU through drive_jam): logs "*** text", suspends the speed evaluation and
// the sound, then answers by "JAMAction" or asks the remote monitors or the
// user; the result is one of the JAM_ values.
int machine_jam_decide(const char *text);
bool machine_is_jammed(void);
const char *machine_jam_reason(void);

void machine_shutdown(void);
void machine_maincpu_shutdown(void);

int machine_common_resources_init(void);
int machine_common_cmdline_options_init(void);
void machine_common_resources_shutdown(void);

// ---------------------------------------------------------------------------
// Machine layer (implemented per machine).

typedef struct machine_timing_s {
    uint32_t cycles_per_line;
    uint64_t cycles_per_frame;
    uint64_t cycles_per_second;
    int power_freq;
    double frames_per_second;
    uint32_t lines_per_frame;
} machine_timing_t;

typedef struct machine_drive_type_info_s {
    const char *name;
    int id;
} machine_drive_type_info_t;

#define MACHINE_SYNC_PAL     1
#define MACHINE_SYNC_NTSC    2
#define MACHINE_SYNC_NTSCOLD 3
#define MACHINE_SYNC_PALN    4

const char *machine_get_name(void);
void machine_setup_context(void);
int machine_resources_init(void);
int machine_cmdline_options_init(void);
int machine_specific_init(void);
void machine_specific_reset(void);
void machine_specific_powerup(void);
void machine_specific_shutdown(void);
void machine_resources_shutdown(void);

void machine_change_timing(int timeval, int powerfreq, int border_mode);
uint64_t machine_get_cycles_per_second(void);
uint64_t machine_get_cycles_per_frame(void);
void machine_get_line_cycle(unsigned int *line, unsigned int *cycle, int *half_cycle);

int machine_write_snapshot(const char *name, int save_roms, int save_disks, int event_mode);
int machine_read_snapshot(const char *name, int event_mode);

void machine_handle_pending_alarms(int rmw_count);
void machine_set_restore_key(int pressed);
int machine_has_restore_key(void);
int machine_addr_in_ram(unsigned int addr);
int machine_screenshot(struct screenshot_s *screenshot, struct video_canvas_s *canvas);
void machine_update_memory_ptrs(void);
struct video_canvas_s *machine_video_canvas_get(unsigned int window);
// Registers the video settings of the machine's video chip.
int machine_video_resources_init(void);
int machine_tape_type_default(void);
int machine_tape_behaviour(void);
int machine_autodetect_psid(const char *name);
machine_drive_type_info_t *machine_drive_get_type_info_list(void);
int machine_register_userport(void);
// True once start-up has set the machine up (settings and options are in).
bool machine_init_finished(void);

// Printer hooks of the machine, called by the printer module.
int machine_printer_resources_init(void);
int machine_printer_cmdline_options_init(void);
void machine_printer_init(void);
void machine_printer_shutdown(void);
struct machine_context_s;
void machine_printer_setup_context(struct machine_context_s *machine_ctx);

// ROM-set files and archive items of the machine's listed ROM settings.
int machine_romset_file_load(const char *filename);
int machine_romset_file_save(const char *filename);
char *machine_romset_file_list(void);
int machine_romset_archive_item_create(const char *romset_name);
void machine_romset_init(void);
// The settings that name the machine's ROM images, ending with NULL.
const char **machine_romset_resources(void);
