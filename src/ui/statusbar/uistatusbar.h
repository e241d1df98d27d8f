// What the emulator tells the status bar. Every report may come from any
// thread: it stores into the bar's shared record under the status-bar lock
// and never touches a widget; the window shows the record at its next frame.
#pragma once

#include <cstdint>

void ui_display_event_time(unsigned int current, unsigned int total);
void ui_display_playback(int playback_status, const char *version);
void ui_display_recording(int recording_status);
// The message line; a fading message is cleared 5 seconds after it shows.
void ui_display_statustext(const char *text, bool fade_out);

// The datasette of tape port 0 or 1: its buttons (0 stop, 1 play, 2 forward,
// 3 rewind, 4 record), its motor and its counter.
void ui_display_tape_control_status(int port, int status);
void ui_display_tape_motor_status(int port, int motor);
void ui_display_tape_counter(int port, int counter);
// The lines of the control ports: element p + 1 is port p (12 elements).
void ui_display_joyport(const uint16_t *joyport);

// Accepted and not shown.
void ui_display_volume(int vol);
void ui_set_tape_status(int port, int tape_status);
void ui_display_tape_current_image(int port, const char *image);

// The drive reports of ui.cpp (the drive LEDs, tracks and status), stored
// in the bar's record like the ones above.
void statusbar_report_drive_led(unsigned int unit_index, unsigned int drive, unsigned int pwm1,
                                unsigned int pwm2);
void statusbar_report_drive_track(unsigned int unit_index, unsigned int drive,
                                  unsigned int half_track, unsigned int side);
void statusbar_report_drive_status(unsigned int true_emulation, const unsigned int *led_colors);

// For the other UI modules, on the UI thread: one bar per main window,
// refreshed at every frame-clock tick.
typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;

void ui_statusbar_init(void);
GtkWidget *ui_statusbar_create(int window_index);
void ui_statusbar_update(void);
bool ui_statusbar_crt_controls_enabled(GtkWidget *window);
bool ui_statusbar_mixer_controls_enabled(GtkWidget *window);
void ui_statusbar_show_kbd_debug(bool visible);
void ui_statusbar_kbd_debug_update(GdkEvent *event);
// The bar's recording widget; hide_after hides it that many seconds later.
GtkWidget *ui_statusbar_get_recording_widget(void);
void statusbar_recording_widget_hide_after(GtkWidget *widget, unsigned int seconds);
