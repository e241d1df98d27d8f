// The user interface: start and end of the UI, messages and questions to the
// user, and the machine's hooks into the UI.
//
// In console mode GTK never starts: messages and errors go to the log and
// questions get the console answer.
#pragma once

// Error and message dialogs ("OKRA Error", "OKRA Message"); any thread.
void ui_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
void ui_message(const char *format, ...) __attribute__((format(printf, 1, 2)));
// True while the toolkit runs; without it the two above write to the log.
bool ui_gtk_active(void);
// An error the user must read before the program goes on (to its end, after
// a start it could not make): the "OKRA Error" dialog, returning once it is
// closed. Any thread. Without the toolkit it returns at once: the caller
// logs the error.
void ui_error_wait(const char *format, ...) __attribute__((format(printf, 1, 2)));

int ui_init(int *argc, char **argv);
void ui_init_finalize(void);
void ui_shutdown(void);
int ui_resources_init(void);
int ui_cmdline_options_init(void);
void ui_resources_shutdown(void);
void ui_dialogs_shutdown(void);

// Blocking JAM question from the emulation thread: 0 reset, 1 power cycle,
// 2 monitor, anything else continue.
int ui_jam_dialog(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Blocking question before an image grows past its last track: 1 yes, 0 no
// (yes without a window).
int ui_extend_image_dialog(void);
// Asks the user for a file; there is no chooser for this: always NULL.
char *ui_get_file(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Machine hooks.
void ui_display_reset(int device, int mode);
// Shows the image file of a drive (unit index 0-3); an empty name: none.
void ui_display_drive_current_image(unsigned int unit_index, unsigned int drive, const char *path);
// Drive status of the true drives (unit index 0-3): which units show, their
// LED colours (1 green, 0 red), LED brightness 0-1000 and head position.
void ui_enable_drive_status(unsigned int enabled_mask, const unsigned int *led_colors);
void ui_display_drive_led(unsigned int unit_index, unsigned int drive, unsigned int pwm1,
                          unsigned int pwm2);
void ui_display_drive_track(unsigned int unit_index, unsigned int drive, unsigned int half_track,
                            unsigned int side);
// What the status bar was last told.
typedef struct ui_drive_status_s {
    unsigned int enabled_mask;
    unsigned int led_color[4];
    unsigned int led_pwm[4][2];
    unsigned int led2_pwm[4][2];
    unsigned int half_track[4][2];
    unsigned int side[4][2];
} ui_drive_status_t;
const ui_drive_status_t *ui_drive_status(void);
void ui_update_lightpen(void);
void ui_pause_frame_advance_finish(void);
void ui_machine_window_init(void);
void ui_machine_model_widget_init(void);
void ui_machine_shutdown(void);
// The monitor waits for input: nothing to do, the UI has its own thread.
void ui_dispatch_events(void);

// The pause from the UI. The monitor lifts it while it is open and, left
// with the pause to stay, enables it again and runs the iteration until it
// returns false: one sixtieth of a second with the main lock given up per
// call, false once the pause ends or the monitor is asked for again.
bool ui_pause_active(void);
void ui_pause_enable(void);
void ui_pause_disable(void);
bool ui_pause_loop_iteration(void);

struct video_canvas_s;
// The canvas of the window that has the focus; none without a window.
struct video_canvas_s *ui_get_active_canvas(void);
