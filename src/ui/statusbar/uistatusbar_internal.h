// What the status bar's files share: the record the reports write, its lock,
// the widgets of a bar and their pieces. What other modules call is in
// ui/statusbar/uistatusbar.h.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

#define STATUSBAR_MAX 3
#define STATUSBAR_UNITS 4
#define STATUSBAR_TAPE_PORTS 2
#define STATUSBAR_JOYPORTS 11
#define STATUSBAR_MESSAGE_SIZE 1024

// The shared record: written by the reports on any thread, copied by the
// refresh on the UI thread; every field under statusbar_lock.
typedef struct ui_statusbar_state_s {
    int tape_control[STATUSBAR_TAPE_PORTS];
    int tape_motor[STATUSBAR_TAPE_PORTS];
    int tape_counter[STATUSBAR_TAPE_PORTS];
    int drives_enabled;   // bit n: "Drive%dType" of unit 8 + n reads nonzero
    int drive_type[STATUSBAR_UNITS];
    int dual_changed;     // bit n: unit n went from dual to single or back
    int true_emulation;   // bit n: unit n runs as a true drive (LEDs shown)
    bool drives_changed;
    int led_color[STATUSBAR_UNITS][2][2];      // 0 red, 1 green
    int led_intensity[STATUSBAR_UNITS][2][2];  // 0-1000
    bool led_changed[STATUSBAR_UNITS][2];
    char unit_text[STATUSBAR_UNITS][2][8];
    bool unit_text_changed[STATUSBAR_UNITS][2];
    char track_text[STATUSBAR_UNITS][2][16];
    bool track_text_changed[STATUSBAR_UNITS][2];
    int joyport[STATUSBAR_JOYPORTS];
    int active_ports;     // bit (10 - n): control port n is present; -1 at start
    char message[STATUSBAR_MESSAGE_SIZE];
    bool message_changed;
    bool message_fades;
} ui_statusbar_state_t;

extern std::mutex statusbar_lock;
extern ui_statusbar_state_t statusbar_state;

// The unit and track texts of a drive of unit index 0-3 with that drive type.
void statusbar_format_unit(char *out, size_t size, unsigned int unit_index, unsigned int drive,
                           int drive_type);
void statusbar_format_track(char *out, size_t size, unsigned int half_track, unsigned int side,
                            int drive_type);
bool statusbar_type_is_dual(int drive_type);
bool statusbar_type_is_two_sided(int drive_type);
// The colour of a drive's LED from its two LEDs: red and green 0-1.
void statusbar_led_rgb(const int color[2], const int intensity[2], double *red, double *green);

// Speed widget state, one per bar.
typedef struct statusbar_speed_state_s {
    int64_t last_time;
    int last_cpu_int;
    int last_fps_int;
    int last_warp;
    int last_paused;
    int last_shiftlock;
} statusbar_speed_state_t;

// One status bar; the widgets are GTK's, borrowed here.
typedef struct ui_statusbar_s {
    GtkWidget *bar;  // none while the record is free
    GtkWidget *top_row;
    int top_column;
    GtkWidget *bottom_row;
    int bottom_column;
    GtkWidget *warp_led, *pause_led, *shiftlock_led;
    GtkWidget *speed;
    statusbar_speed_state_t speed_state;
    GtkWidget *message;
    GtkWidget *recording;
    GtkWidget *crt, *mixer;
    GtkWidget *tape[STATUSBAR_TAPE_PORTS];
    GtkWidget *tape_counter[STATUSBAR_TAPE_PORTS];
    GtkWidget *tape_indicator[STATUSBAR_TAPE_PORTS];
    GtkWidget *tape_menu[STATUSBAR_TAPE_PORTS];
    int tape_counter_shown[STATUSBAR_TAPE_PORTS];
    GtkWidget *joysticks;
    GtkWidget *joysticks_label;
    GtkWidget *joyport[STATUSBAR_JOYPORTS];
    GtkWidget *drives;
    GtkWidget *unit[STATUSBAR_UNITS];
    GtkWidget *drive_row[STATUSBAR_UNITS][2];
    GtkWidget *drive_unit_label[STATUSBAR_UNITS][2];
    GtkWidget *drive_track_label[STATUSBAR_UNITS][2];
    GtkWidget *drive_led[STATUSBAR_UNITS][2];
    GtkWidget *drive_menu[STATUSBAR_UNITS][2];
    GtkWidget *volume;
    GdkCursor *hand;
    GtkWidget *kbd_debug;
    int window_index;
} ui_statusbar_t;

// LED widget: a caption and a lamp; clickable when toggleable.
GtkWidget *statusbar_led_widget_create(const char *caption, const char *on, const char *off);
void statusbar_led_widget_set_active(GtkWidget *widget, int state);
int statusbar_led_widget_get_active(GtkWidget *widget);
void statusbar_led_widget_set_toggleable(GtkWidget *widget, bool flag);
void statusbar_led_widget_set_toggle_callback(GtkWidget *widget, void (*cb)(GtkWidget *, int));

// Recording widget: what is recorded, for how long, and a stop button.
GtkWidget *statusbar_recording_widget_create(void);
void statusbar_recording_widget_set_status(GtkWidget *widget, int status);
void statusbar_recording_widget_set_time(GtkWidget *widget, unsigned int seconds,
                                         unsigned int total);
void statusbar_recording_widget_set_playback(GtkWidget *widget, const char *version);

// Speed widget: speed and frame rate, the speed menu; its refresh also sets
// the bar's LEDs and shows the JAM message.
GtkWidget *statusbar_speed_widget_create(statusbar_speed_state_t *state);
void statusbar_speed_widget_update(GtkWidget *widget, statusbar_speed_state_t *state, int index);

void ui_statusbar_set_warp_led(int index, int state);
void ui_statusbar_set_pause_led(int index, int state);
void ui_statusbar_set_shiftlock_led(int index, int state);

// Runs the action of that name when it has a handler, else the fallback:
// the status bar works before every action group is registered.
void statusbar_trigger(const char *action, void (*fallback)(void));
// Runs the action of that id when it has a handler; false when it has none.
bool statusbar_trigger_id(int id);
// The "pointer" cursor (made once into *cursor) on entry, the default on exit.
void statusbar_hover_cursor(GtkWidget *widget, GdkEventCrossing *event, GdkCursor **cursor);
// Connects pointer entry and exit to `hover` and, when given, a button press
// to `press`, all locked; the names are the handlers' for the guards.
void statusbar_connect_pointer(GtkWidget *widget, GCallback hover, const char *hover_name,
                               GCallback press, const char *press_name);

// Popup menus of the bar and the keyboard debug row.
GtkWidget *ui_datasette_popup_menu_new(int port);
void ui_datasette_popup_menu_update(GtkWidget *menu, int port);
typedef void (*ui_directory_select_t)(const char *image, int index, int device, unsigned int drive);
struct image_contents_s;
GtkWidget *ui_directory_popup_menu_new(int unit, unsigned int drive,
                                       struct image_contents_s *(*reader)(const char *),
                                       ui_directory_select_t select);
GtkWidget *ui_joystick_popup_menu_new(void);
GtkWidget *kbd_debug_widget_create(void);
void kbd_debug_widget_update(GtkWidget *widget, GdkEvent *event);
// The fliplist part of a drive menu: everything after `keep` separators is
// replaced by the unit's ring.
void ui_fliplist_menu_populate(GtkWidget *menu, int unit, int keep);

// The bar's shutdown, and a bar shown or hidden with its window.
void ui_statusbar_shutdown(void);
bool ui_statusbar_set_visible(GtkWidget *window, bool visible);
void ui_statusbar_show_kbd_debug_for_window(GtkWidget *window, bool visible);

// Posted by the reports: redraws the tape indicators (data: port) or a
// joystick indicator (data: port + 16) of every bar.
void ui_statusbar_redraw_indicator(void *data);
// The bar of a record index, or none.
ui_statusbar_t *statusbar_record(int index);
