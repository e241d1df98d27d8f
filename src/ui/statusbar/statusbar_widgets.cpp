// The status bar's own widgets: the LED (a caption and a lamp that may be
// clicked), the recording widget and the speed widget with its menu.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

#include "c64/keyboard/keyboard.h"
#include "drive/core/drive.h"
#include "framework/host/archdep.h"
#include "framework/events/event.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/core/vsync.h"
#include "sound/sound.h"
#include "ui/core/okra_gtk3.h"
#include "ui/core/ui.h"
#include "ui/core/uithread.h"
#include "ui/actions/uiactions.h"
#include "ui/dialogs/uidialogs.h"
#include "ui/statusbar/uistatusbar.h"
#include "ui/statusbar/uistatusbar_internal.h"
#include "video/output/screenshot.h"

namespace {

// --- LED ---

struct led_state {
    // Both colours are parsed once, when the LED is created.
    GdkRGBA on, off;
    // Kept at 0 or 1 by statusbar_led_widget_set_active, which relies on that to spot a change.
    int state;
};

// Takes the event box, not the lamp or the grid. Gives NULL once on_destroy has cleared the entry,
// so callers that may run late test for it.
led_state *led_of(GtkWidget *widget)
{
    return static_cast<led_state *>(g_object_get_data(G_OBJECT(widget), "InternalState"));
}

// A NULL or empty colour quietly becomes the fallback; text that doesn't parse is logged first.
// The fallback's own parse isn't checked, so it must be a valid colour.
void parse_colour(GdkRGBA *rgba, const char *text, const char *fallback, const char *which)
{
    if (text == nullptr || *text == '\0') {
        text = fallback;
    }
    if (!gdk_rgba_parse(rgba, text)) {
        log_error(LOG_DEFAULT,
                  "statusbar LED: failed to parse '%s' as a valid color for %s, defaulting to '%s'.",
                  text, which, fallback);
        gdk_rgba_parse(rgba, fallback);
    }
}

// The signal comes from the lamp, but the state hangs on the event box, which is why the box is
// passed as data.
gboolean led_draw(GtkWidget *area, cairo_t *cr, gpointer data)
{
    led_state *s = led_of(GTK_WIDGET(data));
    if (s == nullptr) {
        return FALSE;
    }
    double w = gtk_widget_get_allocated_width(area);
    double h = gtk_widget_get_allocated_height(area);
    gdk_cairo_set_source_rgba(cr, s->state ? &s->on : &s->off);
    // The lamp fills the middle half of the area: at 28 by 14 that is a 14 by 7 rectangle at (7,
    // 3.5).
    cairo_rectangle(cr, w / 4, h / 4, w / 2, h / 2);
    cairo_fill(cr);
    return FALSE;
}

// Depends on the layout made in statusbar_led_widget_create: the box holds a grid and the lamp is
// in its column 1.
GtkWidget *led_lamp(GtkWidget *widget)
{
    GtkWidget *grid = gtk_bin_get_child(GTK_BIN(widget));
    return gtk_grid_get_child_at(GTK_GRID(grid), 1, 0);
}

// A double click comes as two presses and a GDK_2BUTTON_PRESS after them:
// only the presses toggle.
gboolean on_button_press_event(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    if (event->type != GDK_BUTTON_PRESS || event->button != 1
        || !GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "IsToggleable"))) {
        return FALSE;
    }
    led_state *s = led_of(widget);
    int state = !s->state;
    // The new state is stored before the callback runs, so a callback that asks for the state gets
    // the same value as its argument.
    statusbar_led_widget_set_active(widget, state);
    auto cb = reinterpret_cast<void (*)(GtkWidget *, int)>(
        g_object_get_data(G_OBJECT(widget), "ToggleCallback"));
    if (cb != nullptr) {
        cb(widget, state);
    }
    // FALSE lets the press travel on to other handlers, even after a toggle.
    return FALSE;
}

gboolean on_crossing_event(GtkWidget *widget, GdkEventCrossing *event, gpointer data)
{
    // A widget has no GDK window until it is realized, and the cursor is set on that window.
    GdkWindow *window = gtk_widget_get_window(widget);
    if (window == nullptr) {
        fprintf(stderr, "%s:%d:%s(): Error: failed to get window for widget!\n", __FILE__,
                __LINE__, "on_crossing_event");
        return FALSE;
    }
    bool toggleable = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "IsToggleable"));
    if (event->type == GDK_ENTER_NOTIFY && toggleable) {
        // The cursor is made on the first hover and then kept on the widget.
        auto *hand = static_cast<GdkCursor *>(g_object_get_data(G_OBJECT(widget), "HandPointer"));
        if (hand == nullptr) {
            hand = gdk_cursor_new_from_name(gtk_widget_get_display(widget), "pointer");
            if (hand == nullptr) {
                fprintf(stderr, "%s:%d:%s(): Error: failed to create custom cursor!\n", __FILE__,
                        __LINE__, "on_crossing_event");
                return FALSE;
            }
            // The widget now owns the cursor and drops the reference when it is finalized or the
            // entry is replaced.
            g_object_set_data_full(G_OBJECT(widget), "HandPointer", hand, g_object_unref);
        }
        gdk_window_set_cursor(window, hand);
    } else {
        // Reached on leaving, and on entering an LED that can't be toggled; NULL brings back the
        // parent window's cursor.
        gdk_window_set_cursor(window, nullptr);
    }
    return FALSE;
}

void on_destroy(GtkWidget *widget, gpointer data)
{
    delete led_of(widget);
    // GTK may emit "destroy" more than once. With the entry cleared, a second run deletes NULL,
    // which does nothing, and a late draw finds no state.
    g_object_set_data(G_OBJECT(widget), "InternalState", nullptr);
}

// --- recording ---

// The pending clear and the widget it clears.
guint recording_clear = 0;
// Set and cleared together with the source id, so that a widget being destroyed can tell whether
// the pending clear is its own.
GtkWidget *recording_clear_widget = nullptr;

// The columns of the recording grid are 0 for the status text, 1 for the time and 2 for the stop
// button.
GtkWidget *child(GtkWidget *grid, int column)
{
    return gtk_grid_get_child_at(GTK_GRID(grid), column, 0);
}

// A key that was never set reads as 0, the same as a stored 0.
int get_int(GtkWidget *w, const char *key)
{
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), key));
}

void set_int(GtkWidget *w, const char *key, int value)
{
    g_object_set_data(G_OBJECT(w), key, GINT_TO_POINTER(value));
}

gboolean clear_recording(gpointer data)
{
    GtkWidget *w = GTK_WIDGET(data);
    // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first; otherwise
    // cancel_clear would later try to remove a source that is gone.
    recording_clear = 0;
    recording_clear_widget = nullptr;
    gtk_label_set_text(GTK_LABEL(child(w, 0)), "");
    gtk_label_set_text(GTK_LABEL(child(w, 1)), "");
    gtk_widget_hide(child(w, 2));
    return G_SOURCE_REMOVE;
}

// Does nothing when no clear is pending, so callers needn't check first.
void cancel_clear(void)
{
    if (recording_clear != 0) {
        g_source_remove(recording_clear);
        recording_clear = 0;
        recording_clear_widget = nullptr;
    }
}

// One per-second count per widget (its source id under "CountTimer"): a
// recording started again, or video added to audio, before the count saw
// the stop goes on with the running one instead of counting twice.
gboolean count_second(gpointer data)
{
    GtkWidget *w = GTK_WIDGET(data);
    if (get_int(w, "Status") != 1) {
        // A zero here tells statusbar_recording_widget_set_status that the next recording needs a
        // new timer.
        set_int(w, "CountTimer", 0);
        return G_SOURCE_REMOVE;
    }
    int seconds = get_int(w, "Seconds") + 1;
    set_int(w, "Seconds", seconds);
    // A total of 0 selects the plain "mm:ss" form; the call also refreshes the status text.
    statusbar_recording_widget_set_time(w, (unsigned int)seconds, 0);
    return G_SOURCE_CONTINUE;
}

// The timeouts that hold the widget go with it.
void on_recording_destroy(GtkWidget *widget, gpointer data)
{
    // Both timeouts hold a bare pointer to the widget, so neither may outlive it.
    guint count = (guint)get_int(widget, "CountTimer");
    if (count != 0) {
        g_source_remove(count);
        set_int(widget, "CountTimer", 0);
    }
    // The pending clear may belong to another recording widget, in which case it is left alone.
    if (recording_clear_widget == widget) {
        cancel_clear();
    }
}

void on_stop_clicked(GtkWidget *button, gpointer data)
{
    GtkWidget *w = GTK_WIDGET(data);
    ui_media_stop_recording();
    if (event_record_active()) {
        event_record_stop();
    }
    // Written after the stop calls so that it replaces any text they may have put there; the clear
    // then wipes it in five seconds.
    gtk_label_set_text(GTK_LABEL(child(w, 0)), "Recording stopped.");
    statusbar_recording_widget_hide_after(w, 5);
}

// Events come first. Audio needs a named sound recording device and no video recording under way,
// since a video recording may have a sound device too; everything else counts as video.
const char *recording_kind(void)
{
    if (event_record_active()) {
        return "events";
    }
    const char *device = nullptr;
    if (resources_get_string("SoundRecordDeviceName", &device) == 0 && device != nullptr
        && *device != '\0' && !screenshot_is_recording()) {
        return "audio";
    }
    return "video";
}

// --- speed ---

bool jam_shown = false;
// One flag per drive unit, like the one for the main CPU: a message is sent when a jam begins and
// cleared when it ends, not on each refresh.
bool drive_jam_shown[4];
// Passed by address to the hover helper and shared by the speed widgets.
GdkCursor *speed_cursor = nullptr;

gboolean on_widget_hover(GtkWidget *widget, GdkEventCrossing *event, gpointer data)
{
    statusbar_hover_cursor(widget, event, &speed_cursor);
    return TRUE;
}

// The signal data is the action's name. Three actions get a fallback function for
// statusbar_trigger; for the others it is NULL.
void trigger_ui_action(GtkWidget *item, gpointer data)
{
    const char *name = static_cast<const char *>(data);
    void (*fallback)(void) = nullptr;
    if (strcmp(name, "pause-toggle") == 0) {
        fallback = ui_pause_toggle;
    } else if (strcmp(name, "warp-mode-toggle") == 0) {
        // A lambda without captures converts to the plain function pointer needed here.
        fallback = [] { vsync_set_warp_mode(!vsync_get_warp_mode()); };
    } else if (strcmp(name, "advance-frame") == 0) {
        fallback = ui_pause_frame_advance;
    }
    statusbar_trigger(name, fallback);
}

GtkWidget *speed_item(GtkWidget *menu, const char *label, const char *action, bool check,
                      bool active, bool radio)
{
    GtkWidget *item = check ? gtk_check_menu_item_new_with_label(label)
                            : gtk_menu_item_new_with_label(label);
    if (check) {
        gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(item), radio);
        // Set before "toggled" is connected: the other way round, merely building the menu would
        // trigger the actions of the ticked items.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), active);
        ui_signal_connect_locked(item, "toggled", G_CALLBACK(trigger_ui_action),
                                 const_cast<char *>(action),
                                 "\"toggled\"[G_CALLBACK(trigger_ui_action)]");
    } else {
        ui_signal_connect_locked(item, "activate", G_CALLBACK(trigger_ui_action),
                                 const_cast<char *>(action),
                                 "\"activate\"[G_CALLBACK(trigger_ui_action)]");
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
}

// The "Speed" resource holds two kinds of target: a positive value is a CPU percentage, a negative
// one a frame rate. So 200 ticks "200%" and -50 ticks "50 FPS".
GtkWidget *statusbar_speed_menu_create(void)
{
    int speed = 100;
    // Set again on failure, in case the call changed the variable before it failed.
    if (resources_get_int("Speed", &speed) < 0) {
        speed = 100;
    }
    GtkWidget *menu = gtk_menu_new();
    GtkWidget *sub = gtk_menu_new();
    GtkWidget *top = gtk_menu_item_new_with_label("Maximum speed");
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), sub);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), top);
    // The action strings are literals, so the pointers handed to the menu items as signal data
    // stay valid as long as the items do.
    static const struct {
        int value;
        const char *action;
    } cpu[] = {{200, "speed-cpu-200"}, {100, "speed-cpu-100"}, {50, "speed-cpu-50"},
               {25, "speed-cpu-25"},   {10, "speed-cpu-10"}};
    char label[64];
    bool matched = false;
    for (const auto &row : cpu) {
        // The one buffer serves all labels in turn, since GTK copies the text into the item.
        snprintf(label, sizeof label, "%d%%", row.value);
        speed_item(sub, label, row.action, true, speed == row.value, true);
        matched = matched || speed == row.value;
    }
    if (matched) {
        snprintf(label, sizeof label, "Custom CPU speed ...");
    } else {
        // With a speed of 75 no preset matches, so this item is ticked and reads "Custom CPU speed
        // (75%) ...".
        snprintf(label, sizeof label, "Custom CPU speed (%d%%) ...", speed);
    }
    speed_item(sub, label, "speed-cpu-custom", true, !matched, true);
    okra_gtk3_menu_add_separator(sub);
    snprintf(label, sizeof label, "%s FPS", "C64");
    // The machine's native rate is the same setting as 100 percent, so at that speed this item and
    // "100%" are both ticked.
    speed_item(sub, label, "speed-cpu-100", true, speed == 100, true);
    bool fps_matched = speed == 100;
    for (int fps : {60, 50}) {
        snprintf(label, sizeof label, "%d FPS", fps);
        speed_item(sub, label, fps == 60 ? "speed-fps-60" : "speed-fps-50", true, speed == -fps,
                   true);
        fps_matched = fps_matched || speed == -fps;
    }
    if (fps_matched || speed >= 0) {
        snprintf(label, sizeof label, "Custom FPS ...");
    } else {
        // A speed of -55 matches neither preset and gives "Custom (55 FPS) ...".
        snprintf(label, sizeof label, "Custom (%d FPS) ...", -speed);
    }
    speed_item(sub, label, "speed-fps-custom", true, speed < 0 && !fps_matched, true);
    okra_gtk3_menu_add_separator(menu);
    // The ticks come from the live state, which holds because the menu is built anew for each
    // click.
    speed_item(menu, "Pause emulation", "pause-toggle", true, ui_pause_active(), false);
    speed_item(menu, "Advance frame", "advance-frame", false, false, false);
    speed_item(menu, "Warp mode", "warp-mode-toggle", true, vsync_get_warp_mode() != 0, false);
    return menu;
}

gboolean on_widget_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    // Left and right buttons open the menu; other buttons go on to other handlers.
    if (event->button != 1 && event->button != 3) {
        return FALSE;
    }
    GtkWidget *menu = statusbar_speed_menu_create();
    okra_gtk3_menu_attach_owned(menu, widget, "SpeedMenu");
    gtk_widget_show_all(menu);
    // The menu's bottom left corner is put on the widget's top left corner, so the menu opens
    // upwards from the bar.
    gtk_menu_popup_at_widget(GTK_MENU(menu), widget, GDK_GRAVITY_NORTH_WEST,
                             GDK_GRAVITY_SOUTH_WEST, reinterpret_cast<GdkEvent *>(event));
    return TRUE;
}

GtkWidget *speed_label(void)
{
    GtkWidget *label = gtk_label_new(nullptr);
    // Digits of equal width go with the padded formats in statusbar_speed_widget_update and stop
    // the text from shifting.
    okra_gtk3_css_add(label, "label { font-family: Consolas,monospace; }");
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_widget_set_valign(label, GTK_ALIGN_START);
    return label;
}

// JAM messages of the main CPU, then of the drive CPUs: true while the main
// CPU is jammed (nothing else is refreshed then).
bool show_jam(void)
{
    if (machine_is_jammed()) {
        if (!jam_shown) {
            jam_shown = true;
            const char *reason = machine_jam_reason();
            // A jam without a reason still sends an empty text, so the call gets no NULL here.
            ui_display_statustext(reason != nullptr ? reason : "", false);
        }
        // Returned on each pass of the jam, not just the first; the drives aren't looked at until
        // it is over.
        return true;
    }
    if (jam_shown) {
        // Runs once after the jam ends, before the drives are checked, so that a drive's message
        // isn't wiped by it.
        ui_display_statustext("", false);
        jam_shown = false;
    }
    for (int unit = 0; unit < 4; unit++) {
        bool jammed = drive_is_jammed(unit);
        if (jammed && !drive_jam_shown[unit]) {
            drive_jam_shown[unit] = true;
            ui_display_statustext(drive_jam_reason(unit), false);
        } else if (!jammed && drive_jam_shown[unit]) {
            ui_display_statustext("", false);
            drive_jam_shown[unit] = false;
        }
    }
    return false;
}

}  // namespace

GtkWidget *statusbar_led_widget_create(const char *caption, const char *on, const char *off)
{
    GtkWidget *grid = gtk_grid_new();
    GtkWidget *label = gtk_label_new(caption);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
    gtk_widget_set_hexpand(label, FALSE);
    okra_gtk3_css_add(label, "label {\n    font-size: 90%;\n}\n");
    GtkWidget *lamp = gtk_drawing_area_new();
    gtk_widget_set_size_request(lamp, 28, 14);
    gtk_widget_set_halign(lamp, GTK_ALIGN_START);
    gtk_widget_set_valign(lamp, GTK_ALIGN_CENTER);
    gtk_grid_attach(GTK_GRID(grid), label, 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), lamp, 1, 0, 1, 1);
    // A grid has no window of its own to receive pointer events, so the event box catches them for
    // caption and lamp alike.
    GtkWidget *box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), grid);
    char name[64];
    // Gives the lamp a name for assistive tools, such as "Warp LED" for the caption "Warp"; a long
    // caption is cut to fit the buffer.
    snprintf(name, sizeof name, "%s LED", caption);
    atk_object_set_name(gtk_widget_get_accessible(lamp), name);

    // The braces zero the state, so a new LED starts off. The box owns this object until
    // on_destroy deletes it.
    led_state *s = new led_state{};
    parse_colour(&s->on, on, "#00ff00", "ON");
    parse_colour(&s->off, off, "#ff0000", "OFF");
    g_object_set_data(G_OBJECT(box), "InternalState", s);
    g_signal_connect(lamp, "draw", G_CALLBACK(led_draw), box);
    statusbar_connect_pointer(box, G_CALLBACK(on_crossing_event), "on_crossing_event",
                              G_CALLBACK(on_button_press_event), "on_button_press_event");
    g_signal_connect(box, "destroy", G_CALLBACK(on_destroy), nullptr);
    return box;
}

// Accepts NULL and widgets whose state is gone. It doesn't run the toggle callback; that happens
// on a click alone.
void statusbar_led_widget_set_active(GtkWidget *widget, int state)
{
    led_state *s = widget != nullptr ? led_of(widget) : nullptr;
    if (s == nullptr) {
        return;
    }
    // Any nonzero value becomes 1, so setting 5 on a lit LED counts as no change and causes no
    // redraw.
    state = state ? 1 : 0;
    if (s->state != state) {
        s->state = state;
        gtk_widget_queue_draw(led_lamp(widget));
    }
}

int statusbar_led_widget_get_active(GtkWidget *widget)
{
    led_state *s = led_of(widget);
    return s != nullptr ? s->state : 0;
}

void statusbar_led_widget_set_toggleable(GtkWidget *widget, bool flag)
{
    // Read at each click and crossing, so a change takes effect without reconnecting anything.
    g_object_set_data(G_OBJECT(widget), "IsToggleable", GINT_TO_POINTER(flag ? 1 : 0));
}

// There is one callback per LED: a new one replaces the old, and NULL removes it.
void statusbar_led_widget_set_toggle_callback(GtkWidget *widget, void (*cb)(GtkWidget *, int))
{
    g_object_set_data(G_OBJECT(widget), "ToggleCallback", reinterpret_cast<gpointer>(cb));
}

GtkWidget *statusbar_recording_widget_create(void)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 0);
    gtk_widget_set_hexpand(grid, FALSE);
    set_int(grid, "Seconds", 0);
    set_int(grid, "Status", 0);
    GtkWidget *status = gtk_label_new("");
    gtk_widget_set_halign(status, GTK_ALIGN_START);
    GtkWidget *time = gtk_label_new("");
    gtk_widget_set_halign(time, GTK_ALIGN_END);
    okra_gtk3_css_add(time, "label { \n  font-family: monospace;\n}");
    GtkWidget *stop = gtk_button_new_from_icon_name("media-playback-stop-symbolic",
                                                     GTK_ICON_SIZE_SMALL_TOOLBAR);
    okra_gtk3_css_add(stop, "button { \n  padding: 0;\n  min-width: 14px;\n  min-height: 10px;\n"
                            "  margin-top: 0px;\n  margin-bottom: 2px;\n  margin-right: 8px;\n}");
    gtk_widget_set_halign(stop, GTK_ALIGN_END);
    gtk_widget_set_valign(stop, GTK_ALIGN_START);
    gtk_widget_set_hexpand(stop, TRUE);
    gtk_widget_set_sensitive(stop, FALSE);
    // Keeps the button hidden when the surrounding bar is shown with gtk_widget_show_all;
    // statusbar_recording_widget_set_status shows it explicitly.
    gtk_widget_set_no_show_all(stop, TRUE);
    ui_signal_connect_locked(stop, "clicked", G_CALLBACK(on_stop_clicked), grid,
                             "\"clicked\"[G_CALLBACK(on_stop_clicked)]");
    gtk_grid_attach(GTK_GRID(grid), status, 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), time, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), stop, 2, 0, 1, 2);
    g_signal_connect(grid, "destroy", G_CALLBACK(on_recording_destroy), nullptr);
    return grid;
}

// A single pending clear is shared by the recording widgets, so a new call replaces the earlier
// one and starts the delay afresh.
void statusbar_recording_widget_hide_after(GtkWidget *widget, unsigned int seconds)
{
    cancel_clear();
    recording_clear = g_timeout_add_seconds(seconds, clear_recording, widget);
    recording_clear_widget = widget;
}

// Status 0 is stopped, 1 events, 2 audio and 3 video, but the widget stores just stopped or
// running, which is all count_second needs.
void statusbar_recording_widget_set_status(GtkWidget *widget, int status)
{
    // Without this, the clear left over from a recording that has just stopped would blank the
    // text of the new one.
    cancel_clear();
    set_int(widget, "Status", status != 0 ? 1 : 0);
    if (status == 2 || status == 3) {
        // A count still running from the last recording is reused; only audio and video start one
        // here.
        if (get_int(widget, "CountTimer") == 0) {
            set_int(widget, "CountTimer", (int)g_timeout_add_seconds(1, count_second, widget));
        }
    } else if (status == 0) {
        // The counter restarts from zero even if the old timer hasn't yet noticed the stop.
        set_int(widget, "Seconds", 0);
        statusbar_recording_widget_hide_after(widget, 5);
    }
    static const char *const kinds[] = {"inactive", "events", "audio", "video"};
    char text[64];
    // A status outside 0 to 3 is worded as "inactive", which keeps the index inside the table.
    snprintf(text, sizeof text, "Recording %s ...", kinds[status >= 0 && status < 4 ? status : 0]);
    gtk_label_set_text(GTK_LABEL(child(widget, 0)), text);
    GtkWidget *stop = child(widget, 2);
    gtk_widget_set_tooltip_text(stop, "Stop recording");
    gtk_widget_set_sensitive(stop, status != 0);
    // Also shown when stopped, but then insensitive, until the delayed clear hides it.
    gtk_widget_show(stop);
}

void statusbar_recording_widget_set_time(GtkWidget *widget, unsigned int seconds,
                                         unsigned int total)
{
    char text[64];
    // With 75 seconds of 130 the text is "01:15/02:10"; with a total of 0 it is just "01:15".
    if (total != 0) {
        snprintf(text, sizeof text, "%02u:%02u/%02u:%02u", seconds / 60, seconds % 60, total / 60,
                 total % 60);
    } else {
        snprintf(text, sizeof text, "%02u:%02u", seconds / 60, seconds % 60);
    }
    gtk_label_set_text(GTK_LABEL(child(widget, 1)), text);
    // The kind is worked out again on each call, so the text follows when video is added to an
    // audio recording.
    snprintf(text, sizeof text, "Recording %s ...", recording_kind());
    gtk_label_set_text(GTK_LABEL(child(widget, 0)), text);
}

// A NULL or empty version means that playback has ended.
void statusbar_recording_widget_set_playback(GtkWidget *widget, const char *version)
{
    gtk_label_set_text(GTK_LABEL(child(widget, 0)), version != nullptr && *version != '\0'
                                                        ? "Playing back events ..."
                                                        : "Event playback done.");
}

GtkWidget *statusbar_speed_widget_create(statusbar_speed_state_t *state)
{
    // No displayed speed rounds to -1, so the first update is sure to write both labels.
    state->last_cpu_int = state->last_fps_int = -1;
    state->last_warp = state->last_paused = state->last_shiftlock = -1;
    state->last_time = 0;
    GtkWidget *grid = gtk_grid_new();
    gtk_widget_set_valign(grid, GTK_ALIGN_START);
    GtkWidget *cpu = speed_label();
    GtkWidget *fps = speed_label();
    gtk_grid_attach(GTK_GRID(grid), cpu, 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), fps, 0, 1, 1, 1);
    GtkWidget *box = gtk_event_box_new();
    // Without a visible window the box takes pointer events but paints no background of its own.
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_container_add(GTK_CONTAINER(box), grid);
    statusbar_connect_pointer(box, G_CALLBACK(on_widget_hover), "on_widget_hover",
                              G_CALLBACK(on_widget_clicked), "on_widget_clicked");
    return box;
}

void statusbar_speed_widget_update(GtkWidget *widget, statusbar_speed_state_t *state, int index)
{
    int64_t now = (int64_t)tick_now();
    // Limits the work to about five passes a second: at 1000000 ticks per second, calls less than
    // 200000 ticks after the last pass return at once.
    if (now - state->last_time < (int64_t)(tick_per_second() / 5)) {
        return;
    }
    // Stored before the jam check, so that check is held to the same rate.
    state->last_time = now;
    // While the main CPU is jammed, the labels and LEDs keep their last values.
    if (show_jam()) {
        return;
    }
    double speed = 0, fps = 0;
    int warp = 0;
    vsync_get_metrics(&speed, &fps, &warp);
    int paused = ui_pause_active() ? 1 : 0;
    int shiftlock = keyboard_get_shiftlock() ? 1 : 0;
    GtkWidget *grid = gtk_bin_get_child(GTK_BIN(widget));
    // Compared as a whole percentage, as displayed: a move from 99.6 to 100.2 stays at 100 and
    // leaves the label alone.
    int cpu_int = (int)(speed + 0.5);
    if (cpu_int != state->last_cpu_int) {
        char text[64];
        snprintf(text, sizeof text, "%7.0f%% cpu", speed);
        gtk_label_set_text(GTK_LABEL(gtk_grid_get_child_at(GTK_GRID(grid), 0, 0)), text);
        state->last_cpu_int = cpu_int;
    }
    // The three LEDs are set on each pass, whether or not the values have changed.
    ui_statusbar_set_warp_led(index, warp);
    ui_statusbar_set_pause_led(index, paused);
    ui_statusbar_set_shiftlock_led(index, shiftlock);
    state->last_warp = warp;
    state->last_paused = paused;
    state->last_shiftlock = shiftlock;
    // Compared in tenths, to match the one decimal shown: 50.12 gives 501, and the label changes
    // when that number does.
    int fps_int = (int)(fps * 10 + 0.5);
    // The frame rate is written for index 0 alone; other indexes leave their second label empty.
    if (index == 0 && fps_int != state->last_fps_int) {
        char text[64];
        snprintf(text, sizeof text, "%8.1f fps", fps);
        gtk_label_set_text(GTK_LABEL(gtk_grid_get_child_at(GTK_GRID(grid), 0, 1)), text);
        state->last_fps_int = fps_int;
    }
}
