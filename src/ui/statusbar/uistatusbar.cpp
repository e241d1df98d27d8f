// The status bar of a main window: LEDs, message line, recording, speed,
// datasette, joysticks, drives and volume, refreshed from the shared record
// at every frame-clock tick; the drive and datasette popups.
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "drive/core/drive.h"
#include "framework/host/archdep.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/core/vsync.h"
#include "ports/joyport/joyport.h"
#include "storage/autostart/attach.h"
#include "storage/autostart/autostart.h"
#include "storage/disk/diskimage.h"
#include "storage/autostart/fliplist.h"
#include "storage/disk/imagecontents.h"
#include "storage/tape/tape.h"
#include "ui/window/canvas_host.h"
#include "ui/core/okra_gtk3.h"
#include "ui/core/ui.h"
#include "ui/core/ui_windows.h"
#include "ui/core/uithread.h"
#include "ui/window/uiwindow.h"
#include "ui/actions/uiactions.h"
#include "ui/actions/uimenu.h"
#include "ui/settings/uisettings.h"
#include "ui/statusbar/uistatusbar.h"
#include "ui/statusbar/uistatusbar_internal.h"

namespace {

// A slot is in use while its bar pointer is set; ui_statusbar_create takes the first free one and
// the destroy handler empties it again. Signal handlers carry the slot number rather than a
// pointer, and statusbar_record turns that number back into a record or null.
ui_statusbar_t bars[STATUSBAR_MAX];
// Source id of the pending clear_message call, 0 when none is pending. One id is enough because
// only bar 0 shows messages.
guint message_timeout = 0;
// Shared by the joystick widgets of all bars and created at the first enter event, unlike the hand
// cursor, which belongs to a single bar record.
GdkCursor *joystick_cursor = nullptr;

const char *const drive_css =
    "label {\n    font-family: monospace;\n    font-size:100%;\n    margin-top: 0px;\n"
    "    margin-bottom: -4px;\n}\n";

// Packs a small integer into the user data of a signal. Two numbers share it as low byte and
// higher bits, but the layouts differ: drive rows use unit index + 256 * drive, while the attach
// and detach items use unit number * 256 + drive. Sender and handler must agree.
gpointer tag(int value)
{
    return GINT_TO_POINTER(value);
}

// Drawing areas have no text of their own for assistive technology to read, so the builders give
// them a name through this.
void set_accessible_name(GtkWidget *widget, const char *name)
{
    AtkObject *atk = gtk_widget_get_accessible(widget);
    if (atk != nullptr) {
        atk_object_set_name(atk, name);
    }
}

// --- drawings ---

void square_origin(GtkWidget *widget, double *x0, double *y0, double *side)
{
    // Finds the largest square centred in the widget, so that the drawings keep their shape at any
    // allocation: 30 by 20 gives side 20 at x0 = 5, y0 = 0.
    double w = gtk_widget_get_allocated_width(widget);
    double h = gtk_widget_get_allocated_height(widget);
    *side = std::min(w, h);
    *x0 = (w - *side) / 2;
    *y0 = (h - *side) / 2;
}

// Fills one triangle in the current source colour. The array holds three x, y pairs in units of e,
// counted from x0, y0; with e = 2 the pair 3, 2.5 lands 6 right and 5 down.
void triangle(cairo_t *cr, double x0, double y0, double e, const double (&p)[6])
{
    cairo_move_to(cr, x0 + p[0] * e, y0 + p[1] * e);
    cairo_line_to(cr, x0 + p[2] * e, y0 + p[3] * e);
    cairo_line_to(cr, x0 + p[4] * e, y0 + p[5] * e);
    cairo_close_path(cr);
    cairo_fill(cr);
}

gboolean draw_tape_indicator(GtkWidget *widget, cairo_t *cr, gpointer data)
{
    int port = GPOINTER_TO_INT(data);
    int motor, control;
    {
        // The lock covers only the copying of the two values; the drawing below works on the
        // copies, so whoever writes the record does not wait for cairo.
        std::lock_guard<std::mutex> guard(statusbar_lock);
        motor = statusbar_state.tape_motor[port];
        control = statusbar_state.tape_control[port];
    }
    double x0, y0, side;
    square_origin(widget, &x0, &y0, &side);
    // All shapes are laid out on a grid of ten by ten units, with a margin of one unit around the
    // coloured background.
    double e = side / 10;
    if (motor) {
        cairo_set_source_rgb(cr, 0, 0.75, 0);
    } else {
        cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    }
    cairo_rectangle(cr, x0 + e, y0 + e, 8 * e, 8 * e);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    switch (control) {
    // One triangle pointing right, from x = 3 to its tip at x = 7.
    case 1:
        triangle(cr, x0, y0, e, {3, 2.5, 3, 7.5, 7, 5});
        break;
    // Two smaller triangles pointing right, the tip of the first touching the base of the second
    // at x = 5.
    case 2:
        triangle(cr, x0, y0, e, {2.5, 2.5, 2.5, 7.5, 5, 5});
        triangle(cr, x0, y0, e, {5, 2.5, 5, 7.5, 7.5, 5});
        break;
    // The mirror image of case 2: both tips point left.
    case 3:
        triangle(cr, x0, y0, e, {5, 2.5, 5, 7.5, 2.5, 5});
        triangle(cr, x0, y0, e, {7.5, 2.5, 7.5, 7.5, 5, 5});
        break;
    // A black disc of radius 2.5 with a red one of radius 2 on top, which leaves a black ring half
    // a unit wide. The order matters, as the second disc covers the first.
    case 4:
        cairo_arc(cr, x0 + 5 * e, y0 + 5 * e, 2.5 * e, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_arc(cr, x0 + 5 * e, y0 + 5 * e, 2 * e, 0, 2 * M_PI);
        cairo_fill(cr);
        break;
    // Any other control value, 0 included, draws a filled square.
    default:
        cairo_rectangle(cr, x0 + 2.5 * e, y0 + 2.5 * e, 5 * e, 5 * e);
        cairo_fill(cr);
        break;
    }
    return FALSE;
}

// Draws one port as a cross of five squares: four directions in green or black around a centre
// whose red, green and blue come from one bit each.
gboolean draw_joyport(GtkWidget *widget, cairo_t *cr, gpointer data)
{
    int port = GPOINTER_TO_INT(data);
    int bits;
    {
        std::lock_guard<std::mutex> guard(statusbar_lock);
        bits = statusbar_state.joyport[port];
    }
    double x0, y0, side;
    square_origin(widget, &x0, &y0, &side);
    // Three squares of five units and the gaps of one unit fit into twenty. At side 20 the squares
    // start at 1, 7 and 13, and the last one ends at 18.
    double u = side / 20, d = 5 * u;
    auto square = [&](double x, double y, double r, double g, double b) {
        cairo_set_source_rgb(cr, r, g, b);
        cairo_rectangle(cr, x0 + x, y0 + y, d, d);
        cairo_fill(cr);
    };
    // Turns a bit into a full or absent colour component. Bits 0 to 3 are top, bottom, left and
    // right; bits 4 to 6 mix the centre, so bits 4 and 5 together make it yellow.
    auto line = [&](int bit) { return (bits >> bit) & 1 ? 1.0 : 0.0; };
    square(d + 2 * u, u, 0, line(0), 0);
    square(d + 2 * u, 2 * d + 3 * u, 0, line(1), 0);
    square(u, d + 2 * u, 0, line(2), 0);
    square(2 * d + 3 * u, d + 2 * u, 0, line(3), 0);
    square(d + 2 * u, d + 2 * u, line(4), line(5), line(6));
    return FALSE;
}

gboolean draw_drive_led(GtkWidget *widget, cairo_t *cr, gpointer data)
{
    // The unit here is the index into the record, counted from 0, not the number from 8 up that
    // the user sees.
    int unit = GPOINTER_TO_INT(data) & 0xff, drive = GPOINTER_TO_INT(data) >> 8;
    int color[2], intensity[2];
    {
        // Both LEDs of the drive are copied under one lock, so that colour and intensity belong to
        // the same moment; they are then merged into a single red and green pair.
        std::lock_guard<std::mutex> guard(statusbar_lock);
        for (int i = 0; i < 2; i++) {
            color[i] = statusbar_state.led_color[unit][drive][i];
            intensity[i] = statusbar_state.led_intensity[unit][drive][i];
        }
    }
    double red, green;
    statusbar_led_rgb(color, intensity, &red, &green);
    double w = gtk_widget_get_allocated_width(widget);
    double h = gtk_widget_get_allocated_height(widget);
    // The merged components may exceed 1, so they are capped before use. Blue is always 0.
    cairo_set_source_rgb(cr, std::min(red, 1.0), std::min(green, 1.0), 0);
    // A rectangle as wide as the widget is high and half as tall, centred: in an area of 30 by 15
    // it spans x from 7.5 to 22.5 and y from 3.75 to 11.25.
    cairo_rectangle(cr, w / 2 - h / 2, h / 4, h, h / 2);
    cairo_fill(cr);
    return FALSE;
}

// --- pointer ---

gboolean ui_statusbar_cross_cb(GtkWidget *widget, GdkEventCrossing *event, gpointer data)
{
    ui_statusbar_t *sb = statusbar_record(GPOINTER_TO_INT(data) & 0xff);
    // The record is null when the slot number is out of range or its bar has been destroyed.
    if (sb == nullptr) {
        fprintf(stderr, "Error: ui_statusbar_t* is NULL.\n");
        return FALSE;
    }
    GdkWindow *window = gtk_widget_get_window(widget);
    // A widget that is not realized yet has no window to set a cursor on.
    if (window == nullptr) {
        return FALSE;
    }
    if (event->type == GDK_ENTER_NOTIFY) {
        // Created on first use and kept in the record for later crossings; destroy_statusbar_cb
        // drops the reference.
        if (sb->hand == nullptr) {
            sb->hand = gdk_cursor_new_from_name(gtk_widget_get_display(widget), "pointer");
        }
        if (sb->hand == nullptr) {
            fprintf(stderr, "GTK3 CURSOR: Could not allocate custom pointer for status bar\n");
        } else {
            gdk_window_set_cursor(window, sb->hand);
        }
    } else {
        // A null cursor makes the window use its parent's again. The reset is needed because an
        // event box without a visible window shares the window of its parent, where the hand would
        // otherwise remain.
        gdk_window_set_cursor(window, nullptr);
    }
    return FALSE;
}

// Serves enter and leave alike; statusbar_hover_cursor tells them apart by the event type.
// Returning FALSE lets other handlers see the event too.
gboolean on_joystick_widget_hover(GtkWidget *widget, GdkEventCrossing *event, gpointer data)
{
    statusbar_hover_cursor(widget, event, &joystick_cursor);
    return FALSE;
}

// Both signals go to one handler. The event mask has to be widened first, since a widget does not
// receive crossing events unless it asks for them.
void connect_crossing(GtkWidget *widget, int index)
{
    gtk_widget_add_events(widget, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
    ui_signal_connect_locked(widget, "enter-notify-event", G_CALLBACK(ui_statusbar_cross_cb),
                             tag(index), "\"enter-notify-event\"[G_CALLBACK(ui_statusbar_cross_cb)]");
    ui_signal_connect_locked(widget, "leave-notify-event", G_CALLBACK(ui_statusbar_cross_cb),
                             tag(index), "\"leave-notify-event\"[G_CALLBACK(ui_statusbar_cross_cb)]");
}

// --- popups ---

void autostart_directory_entry(const char *image, int index, int device, unsigned int drive)
{
    // The entry number is passed on one higher than the menu's index, so index 0 becomes 1.
    autostart_disk((unsigned int)device + 8, drive, image, nullptr, (unsigned int)index + 1, 0);
}

// Device and drive are unused; the parameters are there so that the function fits the same
// callback type as the disk variant.
void autostart_tape_entry(const char *image, int index, int device, unsigned int drive)
{
    autostart_tape(image, nullptr, (unsigned int)index + 1, 0, 0);
}

// The data is unit number * 256 + drive, as rebuild_drive_menu packs it: 2305 means unit 9, drive
// 1. Note that the drive row's own tag has the two the other way round.
void on_disk_attach(GtkWidget *item, gpointer data)
{
    int unit = GPOINTER_TO_INT(data) >> 8, drive = GPOINTER_TO_INT(data) & 0xff;
    ui_action_trigger(ui_action_id_drive_attach(unit, drive));
}

void on_disk_detach(GtkWidget *item, gpointer data)
{
    int unit = GPOINTER_TO_INT(data) >> 8, drive = GPOINTER_TO_INT(data) & 0xff;
    // The UI action goes first; only when it has no handler is the image detached directly. The
    // reset and fliplist items follow the same pattern.
    if (!statusbar_trigger_id(ui_action_id_drive_detach(unit, drive))) {
        file_system_detach_disk((unsigned int)unit, (unsigned int)drive);
    }
}

void on_drive_reset(GtkWidget *item, gpointer data)
{
    int unit = GPOINTER_TO_INT(data);
    if (!statusbar_trigger_id(ui_action_id_drive_reset(unit))) {
        // The drive core counts units from 0, so unit 8 becomes 0.
        drive_cpu_trigger_reset((unsigned int)unit - 8);
    }
}

void on_drive_reset_mode(GtkWidget *item, gpointer data)
{
    // Unit number in the low byte, button mode above it: 1544 is 6 * 256 + 8, hence unit 8 with
    // mode 6.
    int unit = GPOINTER_TO_INT(data) & 0xff, mode = GPOINTER_TO_INT(data) >> 8;
    drive_reset_with_button((unsigned int)unit - 8, (unsigned int)mode);
}

void on_drive_configure_activate(GtkWidget *item, gpointer data)
{
    ui_settings_dialog_show("peripheral/drive");
}

void on_fliplist_add(GtkWidget *item, gpointer data)
{
    int unit = GPOINTER_TO_INT(data);
    // The fliplist items always work on drive 0 of the unit, also when the menu was opened on
    // drive 1.
    if (!statusbar_trigger_id(ui_action_id_fliplist_add(unit, 0))) {
        fliplist_add_image((unsigned int)unit);
    }
}

void on_fliplist_clear(GtkWidget *item, gpointer data)
{
    int unit = GPOINTER_TO_INT(data);
    if (!statusbar_trigger_id(ui_action_id_fliplist_clear(unit, 0))) {
        fliplist_clear_list((unsigned int)unit);
    }
}

// Makes a menu item whose activate handler gets the packed integer as its data. The caller must
// put the item into a menu, which then owns it.
GtkWidget *locked_item(const char *label, GCallback cb, int data, const char *description)
{
    GtkWidget *item = gtk_menu_item_new_with_label(label);
    ui_signal_connect_locked(item, "activate", cb, tag(data), description);
    return item;
}

void clear_menu(GtkWidget *menu)
{
    // GTK returns a fresh list of the children, so destroying the items does not disturb the walk.
    // The list cells belong to the caller and are freed afterwards.
    GList *children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList *l = children; l != nullptr; l = l->next) {
        gtk_widget_destroy(GTK_WIDGET(l->data));
    }
    g_list_free(children);
}

// Fills the menu from scratch before each popup, because its labels, extra reset items and greyed
// entries depend on the drive type, the attached image and the fliplist at that moment. The unit
// index counts from 0, and the texts and most handlers use index + 8.
void rebuild_drive_menu(GtkWidget *menu, int unit_index, int drive)
{
    int unit = unit_index + 8;
    bool dual = drive_unit_is_dual((unsigned int)unit);
    // The old items must go first, otherwise each popup would append another full set.
    clear_menu(menu);
    GtkMenuShell *shell = GTK_MENU_SHELL(menu);
    char text[128];
    static const struct {
        const char *verb;
        GCallback cb;
        const char *description;
    } media[] = {{"Attach disk to", G_CALLBACK(on_disk_attach),
                  "\"activate\"[G_CALLBACK(on_disk_attach)]"},
                 {"Detach disk from", G_CALLBACK(on_disk_detach),
                  "\"activate\"[G_CALLBACK(on_disk_detach)]"}};
    // In the same order as the rows of media, since the loop uses one index for both.
    const int accels[] = {ui_action_id_drive_attach(unit, drive), ui_action_id_drive_detach(unit, drive)};
    for (size_t i = 0; i < std::size(media); i++) {
        const auto &row = media[i];
        // The drive number appears only for dual units: \"Attach disk to drive #8:1...\" against
        // \"Attach disk to drive #8...\".
        if (dual) {
            snprintf(text, sizeof text, "%s drive #%d:%d...", row.verb, unit, drive);
        } else {
            snprintf(text, sizeof text, "%s drive #%d...", row.verb, unit);
        }
        GtkWidget *item = locked_item(text, row.cb, unit * 256 + drive, row.description);
        ui_set_menu_item_accel_label(item, accels[i]);
        gtk_menu_shell_append(shell, item);
    }
    ui_fliplist_menu_populate(menu, unit, 0);
    okra_gtk3_menu_add_separator(menu);
    gtk_menu_shell_append(shell, locked_item("Configure drives ...",
                                             G_CALLBACK(on_drive_configure_activate), unit,
                                             "\"activate\"[G_CALLBACK(on_drive_configure_activate)]"));
    snprintf(text, sizeof text, "Reset drive #%d", unit);
    gtk_menu_shell_append(shell, locked_item(text, G_CALLBACK(on_drive_reset), unit,
                                             "\"activate\"[G_CALLBACK(on_drive_reset)]"));
    // A set of bits saying which button resets this drive offers. Zero adds no item beyond the
    // plain reset.
    int modes = drive_reset_button_modes((unsigned int)unit_index);
    if (modes & 1) {
        snprintf(text, sizeof text, "Reset drive #%d to Configuration Mode", unit);
        gtk_menu_shell_append(shell, locked_item(text, G_CALLBACK(on_drive_reset_mode),
                                                 unit | 1 << 8,
                                                 "\"activate\"[G_CALLBACK(on_drive_reset_config_clicked)]"));
    }
    // Both bits 1 and 2 must be set: a mask of 7 offers this item, a mask of 2 or 4 does not.
    if ((modes & 6) == 6) {
        snprintf(text, sizeof text, "Reset drive #%d to Installation Mode", unit);
        gtk_menu_shell_append(shell, locked_item(text, G_CALLBACK(on_drive_reset_mode),
                                                 unit | 6 << 8,
                                                 "\"activate\"[G_CALLBACK(on_drive_reset_config_clicked)]"));
    }
    okra_gtk3_menu_add_separator(menu);
    GtkWidget *add = locked_item("Add current image to fliplist", G_CALLBACK(on_fliplist_add), unit,
                                 "\"activate\"[G_CALLBACK(on_fliplist_add)]");
    // Without an image in drive 0 there is nothing to add, so the item is shown greyed out.
    gtk_widget_set_sensitive(add, file_system_get_image((unsigned int)unit, 0) != nullptr);
    gtk_menu_shell_append(shell, add);
    GtkWidget *clear = locked_item("Clear fliplist", G_CALLBACK(on_fliplist_clear), unit,
                                   "\"activate\"[G_CALLBACK(on_fliplist_clear)]");
    // A null next entry means an empty list, with nothing to clear.
    gtk_widget_set_sensitive(clear, fliplist_get_next((unsigned int)unit) != nullptr);
    gtk_menu_shell_append(shell, clear);
    gtk_widget_show_all(menu);
}

// Opens the menu with its chosen corner on the chosen corner of the anchor. The callers pair a
// north corner of the widget with a south corner of the menu, so the menu opens upwards, away from
// the bottom of the window. The event tells GTK which device and press the popup answers.
void popup_at(GtkWidget *menu, GtkWidget *anchor, GdkEvent *event, GdkGravity widget_corner,
              GdkGravity menu_corner)
{
    gtk_widget_show_all(menu);
    gtk_menu_popup_at_widget(GTK_MENU(menu), anchor, widget_corner, menu_corner, event);
}

// Left button opens the drive menu, right button the directory of the disk. It returns TRUE for
// other buttons as well, so a press on a drive row goes no further.
gboolean ui_do_drive_popup(GtkWidget *widget, GdkEvent *event, gpointer data)
{
    int unit_index = GPOINTER_TO_INT(data) & 0xff, drive = GPOINTER_TO_INT(data) >> 8;
    guint button = 0;
    gdk_event_get_button(event, &button);
    ui_statusbar_t *sb = nullptr;
    // The tag holds only unit and drive, not the bar, so the bar is found by looking for the
    // record whose row is the pressed widget.
    for (auto &b : bars) {
        if (b.bar != nullptr && b.drive_row[unit_index][drive] == widget) {
            sb = &b;
        }
    }
    if (sb == nullptr) {
        return TRUE;
    }
    GtkWidget *menu = sb->drive_menu[unit_index][drive];
    // Done before the button is looked at, so the menu is renewed even when the directory is what
    // opens.
    rebuild_drive_menu(menu, unit_index, drive);
    if (button == 1) {
        popup_at(menu, widget, event, GDK_GRAVITY_NORTH_EAST, GDK_GRAVITY_SOUTH_EAST);
    } else if (button == 3) {
        GtkWidget *dir = ui_directory_popup_menu_new(unit_index + 8, (unsigned int)drive,
                                                     image_contents_read_disk,
                                                     autostart_directory_entry);
        // No menu means there is no directory to show, and the press then has no visible effect.
        if (dir != nullptr) {
            // The directory menu is made anew for each press and handed over to the row it is
            // attached to.
            okra_gtk3_menu_attach_owned(dir, widget, "DirectoryMenu");
            popup_at(dir, widget, event, GDK_GRAVITY_NORTH_EAST, GDK_GRAVITY_SOUTH_EAST);
        }
    }
    return TRUE;
}

// The first two items of a tape menu show the hotkeys of attach and detach.
void label_tape_items(GtkWidget *menu, int port)
{
    char name[32];
    GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
    GList *l = items;
    for (const char *verb : {"attach", "detach"}) {
        // A menu with fewer than two items simply ends the labelling early.
        if (l == nullptr) {
            break;
        }
        // The port counts from 1 here, so port 1 looks up tape-attach-1 and tape-detach-1.
        snprintf(name, sizeof name, "tape-%s-%d", verb, port);
        ui_set_menu_item_accel_label(GTK_WIDGET(l->data), ui_action_get_id(name));
        l = l->next;
    }
    g_list_free(items);
}

// The data is slot + 256 * port with the port counted from 1: 256 is slot 0, port 1. The arrays of
// the record count from 0, hence the port - 1 below.
gboolean ui_do_datasette_popup(GtkWidget *widget, GdkEvent *event, gpointer data)
{
    int index = GPOINTER_TO_INT(data) & 0xff, port = GPOINTER_TO_INT(data) >> 8;
    guint button = 0;
    gdk_event_get_button(event, &button);
    ui_statusbar_t *sb = statusbar_record(index);
    // May be null; only the left button branch needs the record, so the check waits until there.
    if (button == 3) {
        GtkWidget *dir = ui_directory_popup_menu_new(port, 0, image_contents_read_tape,
                                                     autostart_tape_entry);
        if (dir != nullptr) {
            okra_gtk3_menu_attach_owned(dir, widget, "DirectoryMenu");
            popup_at(dir, widget, event, GDK_GRAVITY_NORTH_EAST, GDK_GRAVITY_SOUTH_EAST);
        }
        return TRUE;
    }
    if (button == 1 && sb != nullptr && sb->tape[port - 1] != nullptr
        && sb->tape_menu[port - 1] != nullptr) {
        GtkWidget *menu = sb->tape_menu[port - 1];
        // Hotkeys and state are refreshed just before opening, because the menu itself is built
        // once, in build_tape_row, and reused.
        label_tape_items(menu, port);
        ui_datasette_popup_menu_update(menu, port);
        popup_at(menu, widget, event, GDK_GRAVITY_NORTH_EAST, GDK_GRAVITY_SOUTH_EAST);
        return TRUE;
    }
    return FALSE;
}

// Either of the two buttons opens a newly built menu, aligned with the left edge of the box. Other
// buttons return FALSE and travel on to the parent widgets.
gboolean on_joystick_widget_button_press(GtkWidget *widget, GdkEvent *event, gpointer data)
{
    guint button = 0;
    gdk_event_get_button(event, &button);
    if (button == 1 || button == 3) {
        GtkWidget *menu = ui_joystick_popup_menu_new();
        okra_gtk3_menu_attach_owned(menu, widget, "JoystickMenu");
        popup_at(menu, widget, event, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_SOUTH_WEST);
        return TRUE;
    }
    return FALSE;
}

// --- building ---

void destroy_statusbar_cb(GtkWidget *widget, gpointer data)
{
    // The tape and drive menus go with the widgets they are attached to.
    ui_statusbar_t &sb = bars[GPOINTER_TO_INT(data)];
    // Null if the pointer never entered a widget of this bar that uses it.
    if (sb.hand != nullptr) {
        g_object_unref(sb.hand);
    }
    // Clearing the record sets bar back to null, which frees the slot and makes refreshes, LED
    // setters and message code skip it. Without this they would reach for destroyed widgets.
    sb = ui_statusbar_t{};
}

void on_crt_toggled(GtkWidget *widget, gpointer data)
{
    ui_enable_crt_controls(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)));
}

void on_mixer_toggled(GtkWidget *widget, gpointer data)
{
    ui_enable_mixer_controls(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)));
}

void on_volume_value_changed(GtkScaleButton *button, gdouble value, gpointer data)
{
    // The button runs from 0.0 to 1.0 and the resource from 0 to 100, so 0.5 is stored as 50.
    // build_volume converts the other way.
    resources_set_int("SoundVolume", (int)(value * 100));
}

void toggle_warp(void)
{
    vsync_set_warp_mode(!vsync_get_warp_mode());
}

// The state passed in is ignored: the click asks for a toggle of the real warp mode, and the LED
// is set separately through ui_statusbar_set_warp_led. The pause LED works alike.
void warp_led_clicked(GtkWidget *widget, int state)
{
    statusbar_trigger("warp-mode-toggle", toggle_warp);
}

void pause_led_clicked(GtkWidget *widget, int state)
{
    statusbar_trigger("pause-toggle", ui_pause_toggle);
}

// Appends at the next free column and uses up two when a separator goes first. The calls in
// build_bottom_row thus place speed at 0, check buttons at 2, tape and joysticks at 4, drives at 6
// and volume at 7.
void add_bottom(ui_statusbar_t &sb, GtkWidget *widget, bool separator)
{
    if (separator) {
        gtk_grid_attach(GTK_GRID(sb.bottom_row), gtk_separator_new(GTK_ORIENTATION_VERTICAL),
                        sb.bottom_column++, 0, 1, 1);
    }
    gtk_grid_attach(GTK_GRID(sb.bottom_row), widget, sb.bottom_column++, 0, 1, 1);
}

// Needs top_row to exist already and returns it with the LEDs attached. Warp and pause react to
// clicks; shift-lock only displays.
GtkWidget *build_leds(ui_statusbar_t &sb)
{
    sb.warp_led = statusbar_led_widget_create("warp:", "#00ff00", "#000");
    statusbar_led_widget_set_toggleable(sb.warp_led, true);
    statusbar_led_widget_set_toggle_callback(sb.warp_led, warp_led_clicked);
    gtk_widget_set_margin_start(sb.warp_led, 8);
    sb.pause_led = statusbar_led_widget_create("pause:", "#ff0000", "#000");
    statusbar_led_widget_set_toggleable(sb.pause_led, true);
    statusbar_led_widget_set_toggle_callback(sb.pause_led, pause_led_clicked);
    sb.shiftlock_led = statusbar_led_widget_create("shift-lock:", "#ff0000", "#000");
    for (GtkWidget *led : {sb.warp_led, sb.pause_led, sb.shiftlock_led}) {
        gtk_grid_attach(GTK_GRID(sb.top_row), led, sb.top_column++, 0, 1, 1);
    }
    return sb.top_row;
}

GtkWidget *build_check_buttons(ui_statusbar_t &sb)
{
    GtkWidget *grid = gtk_grid_new();
    sb.crt = gtk_check_button_new_with_label("CRT");
    sb.mixer = gtk_check_button_new_with_label("Mixer");
    struct {
        GtkWidget *button;
        GCallback cb;
        const char *description;
    } rows[] = {{sb.crt, G_CALLBACK(on_crt_toggled), "\"toggled\"[G_CALLBACK(on_crt_toggled)]"},
                {sb.mixer, G_CALLBACK(on_mixer_toggled),
                 "\"toggled\"[G_CALLBACK(on_mixer_toggled)]"}};
    int row = 0;
    for (const auto &r : rows) {
        // Without focus a click on the button leaves the keyboard where it was. The volume button
        // is set up the same way.
        gtk_widget_set_can_focus(r.button, FALSE);
        gtk_widget_set_halign(r.button, GTK_ALIGN_START);
        gtk_widget_set_hexpand(r.button, FALSE);
        ui_signal_connect_locked(r.button, "toggled", r.cb, nullptr, r.description);
        gtk_grid_attach(GTK_GRID(grid), r.button, 0, row++, 1, 1);
    }
    return grid;
}

// Builds counter and indicator for one tape port, counted from 0, inside an event box that catches
// presses anywhere on the row. The popup menu and the press handler get the port counted from 1.
GtkWidget *build_tape_row(ui_statusbar_t &sb, int index, int port)
{
    GtkWidget *grid = gtk_grid_new();
    GtkWidget *label = gtk_label_new("Tape:");
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_widget_set_margin_end(label, 8);
    // Stands until the first refresh, which replaces it because tape_counter_shown starts at -1.
    GtkWidget *counter = gtk_label_new("?");
    GtkWidget *indicator = gtk_drawing_area_new();
    gtk_widget_set_size_request(indicator, 20, 20);
    set_accessible_name(indicator, "Tape indicator");
    g_signal_connect(indicator, "draw", G_CALLBACK(draw_tape_indicator), tag(port));
    gtk_grid_attach(GTK_GRID(grid), label, 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), counter, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), indicator, 2, 0, 1, 1);
    GtkWidget *box = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_container_add(GTK_CONTAINER(box), grid);
    // The drawing area has a window of its own inside the box, so it gets the crossing handlers as
    // well.
    connect_crossing(indicator, index);
    connect_crossing(box, index);
    ui_signal_connect_locked(box, "button-press-event", G_CALLBACK(ui_do_datasette_popup),
                             tag(index + 256 * (port + 1)),
                             "\"button-press-event\"[G_CALLBACK(ui_do_datasette_popup)]");
    sb.tape[port] = box;
    sb.tape_counter[port] = counter;
    sb.tape_indicator[port] = indicator;
    sb.tape_menu[port] = ui_datasette_popup_menu_new(port + 1);
    okra_gtk3_menu_attach_owned(sb.tape_menu[port], box, "TapeMenu");
    return box;
}

GtkWidget *build_joysticks(ui_statusbar_t &sb)
{
    GtkWidget *grid = gtk_grid_new();
    sb.joysticks_label = gtk_label_new("Joysticks:");
    gtk_widget_set_halign(sb.joysticks_label, GTK_ALIGN_START);
    gtk_widget_set_margin_end(sb.joysticks_label, 8);
    // Label and port areas are kept out of the window's \"show all\"; refresh_joysticks alone
    // decides which of them appear.
    gtk_widget_set_no_show_all(sb.joysticks_label, TRUE);
    gtk_grid_attach(GTK_GRID(grid), sb.joysticks_label, 0, 0, 1, 1);
    GtkWidget *box = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    for (int port = 0; port < STATUSBAR_JOYPORTS; port++) {
        GtkWidget *area = gtk_drawing_area_new();
        gtk_widget_set_size_request(area, 20, 20);
        char name[32];
        snprintf(name, sizeof name, "Joystick port %d", port + 1);
        set_accessible_name(area, name);
        g_signal_connect(area, "draw", G_CALLBACK(draw_joyport), tag(port));
        // Only hovering is connected here. A press on an area travels up to the event box, so the
        // menu is attached to the box whichever port was hit.
        statusbar_connect_pointer(area, G_CALLBACK(on_joystick_widget_hover),
                                  "on_joystick_widget_hover", nullptr, nullptr);
        gtk_widget_set_no_show_all(area, TRUE);
        // Column 0 holds the label, so port 0 goes to column 1.
        gtk_grid_attach(GTK_GRID(grid), area, port + 1, 0, 1, 1);
        sb.joyport[port] = area;
    }
    gtk_container_add(GTK_CONTAINER(box), grid);
    gtk_widget_set_halign(box, GTK_ALIGN_START);
    statusbar_connect_pointer(box, G_CALLBACK(on_joystick_widget_hover), "on_joystick_widget_hover",
                              G_CALLBACK(on_joystick_widget_button_press),
                              "on_joystick_widget_button_press");
    sb.joysticks = box;
    return box;
}

GtkWidget *build_drive_row(ui_statusbar_t &sb, int index, int unit, int drive)
{
    GtkWidget *grid = gtk_grid_new();
    char text[16];
    // The width of two pads single digits, giving \" 8:0\" above \"10:0\" in equal length, which
    // the monospace font turns into aligned columns.
    snprintf(text, sizeof text, "%2d:%d", unit + 8, drive);
    GtkWidget *number = gtk_label_new(text);
    gtk_widget_set_halign(number, GTK_ALIGN_START);
    // A placeholder until a track text is reported for this drive.
    GtkWidget *track = gtk_label_new(" 18.5");
    gtk_widget_set_hexpand(track, TRUE);
    gtk_widget_set_halign(track, GTK_ALIGN_END);
    GtkWidget *led = gtk_drawing_area_new();
    gtk_widget_set_size_request(led, 30, 15);
    // Whether the LED shows is up to refresh_drives, which follows the unit's true emulation bit.
    gtk_widget_set_no_show_all(led, TRUE);
    snprintf(text, sizeof text, "Drive %d:%d LED", unit + 8, drive);
    set_accessible_name(led, text);
    g_signal_connect(led, "draw", G_CALLBACK(draw_drive_led), tag(unit + 256 * drive));
    for (GtkWidget *w : {number, track}) {
        okra_gtk3_css_add(w, drive_css);
        // Shown one by one, because the event box around them is excluded from \"show all\" and
        // GTK then does not descend into it. The grid below is shown for the same reason.
        gtk_widget_show(w);
    }
    gtk_grid_attach(GTK_GRID(grid), number, 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), track, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), led, 2, 0, 1, 1);
    gtk_widget_show(grid);
    GtkWidget *box = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_container_add(GTK_CONTAINER(box), grid);
    gtk_widget_set_no_show_all(box, TRUE);
    // Carries unit index and drive but no slot; ui_do_drive_popup finds the bar by the widget. The
    // crossing handlers get the slot instead.
    ui_signal_connect_locked(box, "button-press-event", G_CALLBACK(ui_do_drive_popup),
                             tag(unit + 256 * drive),
                             "\"button-press-event\"[G_CALLBACK(ui_do_drive_popup)]");
    connect_crossing(box, index);
    sb.drive_row[unit][drive] = box;
    sb.drive_unit_label[unit][drive] = number;
    sb.drive_track_label[unit][drive] = track;
    sb.drive_led[unit][drive] = led;
    // Left empty here; rebuild_drive_menu fills it at each press.
    sb.drive_menu[unit][drive] = gtk_menu_new();
    okra_gtk3_menu_attach_owned(sb.drive_menu[unit][drive], box, "DriveMenu");
    return box;
}

GtkWidget *build_drives(ui_statusbar_t &sb, int index)
{
    GtkWidget *drives = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(drives), 4);
    gtk_widget_set_hexpand(drives, FALSE);
    gtk_widget_set_halign(drives, GTK_ALIGN_START);
    gtk_widget_set_valign(drives, GTK_ALIGN_START);
    for (int unit = 0; unit < STATUSBAR_UNITS; unit++) {
        GtkWidget *grid = gtk_grid_new();
        for (int drive = 0; drive < 2; drive++) {
            gtk_grid_attach(GTK_GRID(grid), build_drive_row(sb, index, unit, drive), 0, drive, 1, 1);
        }
        // Hidden until refresh_drives finds the unit enabled.
        gtk_widget_set_no_show_all(grid, TRUE);
        // Two units per column, filled downwards: units 0 and 1 go to column 0, units 2 and 3 to
        // column 1.
        gtk_grid_attach(GTK_GRID(drives), grid, unit / 2, unit % 2, 1, 1);
        sb.unit[unit] = grid;
    }
    sb.drives = drives;
    return drives;
}

GtkWidget *build_volume(ui_statusbar_t &sb)
{
    GtkWidget *volume = gtk_volume_button_new();
    gtk_widget_set_can_focus(volume, FALSE);
    g_object_set(volume, "use-symbolic", TRUE, nullptr);
    int level = 100;
    // If the resource cannot be read, the button starts at full volume.
    if (resources_get_int("SoundVolume", &level) < 0) {
        level = 100;
    }
    // Set before the handler is connected, so that showing the stored level does not write it back
    // to the resource.
    gtk_scale_button_set_value(GTK_SCALE_BUTTON(volume), level / 100.0);
    ui_signal_connect_locked(volume, "value-changed", G_CALLBACK(on_volume_value_changed), nullptr,
                             "\"value-changed\"[G_CALLBACK(on_volume_value_changed)]");
    gtk_widget_set_halign(volume, GTK_ALIGN_END);
    gtk_widget_set_hexpand(volume, TRUE);
    sb.volume = volume;
    return volume;
}

// The order of the calls is the order on screen, since add_bottom counts the columns. Only tape
// port 0 gets a row, which is why other code checks the tape widgets for null.
void build_bottom_row(ui_statusbar_t &sb, int index)
{
    sb.speed = statusbar_speed_widget_create(&sb.speed_state);
    gtk_widget_set_margin_start(sb.speed, 8);
    add_bottom(sb, sb.speed, false);
    add_bottom(sb, build_check_buttons(sb), true);
    GtkWidget *tape_grid = gtk_grid_new();
    gtk_grid_attach(GTK_GRID(tape_grid), build_tape_row(sb, index, 0), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(tape_grid), build_joysticks(sb), 0, 1, 1, 1);
    add_bottom(sb, tape_grid, true);
    add_bottom(sb, build_drives(sb, index), true);
    add_bottom(sb, build_volume(sb), false);
}

// --- refresh ---

void show(GtkWidget *widget, bool visible)
{
    if (visible) {
        gtk_widget_show(widget);
    } else {
        gtk_widget_hide(widget);
    }
}

// Called only when the set of active ports has changed, as it touches every port area.
void refresh_joysticks(ui_statusbar_t &sb)
{
    bool any = false;
    for (int port = 0; port < STATUSBAR_JOYPORTS; port++) {
        bool active = joyport_port_is_active(port) != 0;
        // Kept in step with the visibility, so that a later \"show all\" on the window does not
        // bring back an idle port.
        gtk_widget_set_no_show_all(sb.joyport[port], !active);
        show(sb.joyport[port], active);
        any = any || active;
    }
    show(sb.joysticks_label, any);
}

void refresh_drives(ui_statusbar_t &sb, const ui_statusbar_state_t &s)
{
    for (int unit = 0; unit < STATUSBAR_UNITS; unit++) {
        // One bit per unit index: a value of 5 enables units 0 and 2, shown as 8 and 10.
        bool enabled = (s.drives_enabled >> unit) & 1;
        show(sb.unit[unit], enabled);
        show(sb.drive_row[unit][0], enabled);
        // The second row needs both an enabled unit and a drive type with two drives.
        show(sb.drive_row[unit][1], enabled && statusbar_type_is_dual(s.drive_type[unit]));
        bool leds = (s.true_emulation >> unit) & 1;
        for (int drive = 0; drive < 2; drive++) {
            show(sb.drive_led[unit][drive], leds);
        }
    }
}

// Works on a snapshot of the shared record, so no lock is held while the widgets change. Apart
// from the speed widget, which is updated on every call, only what has changed is touched.
void refresh_bar(ui_statusbar_t &sb, const ui_statusbar_state_t &s, bool ports_changed)
{
    statusbar_speed_widget_update(sb.speed, &sb.speed_state, sb.window_index);
    for (int port = 0; port < STATUSBAR_TAPE_PORTS; port++) {
        // Compared with the value last written to this bar, not with a shared flag, so each bar
        // catches up by itself.
        if (sb.tape[port] != nullptr && s.tape_counter[port] != sb.tape_counter_shown[port]) {
            char text[16];
            // The counter has three digits and wraps: 7 reads 007 and 1234 reads 234.
            snprintf(text, sizeof text, "%03d", s.tape_counter[port] % 1000);
            gtk_label_set_text(GTK_LABEL(sb.tape_counter[port]), text);
            sb.tape_counter_shown[port] = s.tape_counter[port];
        }
    }
    if (ports_changed) {
        refresh_joysticks(sb);
    }
    if (s.drives_changed) {
        refresh_drives(sb, s);
    }
    for (int unit = 0; unit < STATUSBAR_UNITS; unit++) {
        for (int drive = 0; drive < 2; drive++) {
            if (s.track_text_changed[unit][drive]) {
                gtk_label_set_text(GTK_LABEL(sb.drive_track_label[unit][drive]),
                                   s.track_text[unit][drive]);
            }
            if (s.unit_text_changed[unit][drive]) {
                gtk_label_set_text(GTK_LABEL(sb.drive_unit_label[unit][drive]),
                                   s.unit_text[unit][drive]);
            }
            // Only asks for a redraw; draw_drive_led later reads the current colours from the
            // shared record, not from the snapshot.
            if (s.led_changed[unit][drive]) {
                gtk_widget_queue_draw(sb.drive_led[unit][drive]);
            }
        }
    }
}

gboolean clear_message(gpointer data)
{
    // The source ends with this call, so its id is forgotten first; otherwise take_message would
    // try to remove a source that no longer exists.
    message_timeout = 0;
    if (bars[0].message != nullptr) {
        gtk_label_set_text(GTK_LABEL(bars[0].message), "");
    }
    return G_SOURCE_REMOVE;
}

// Under the lock: the message of the record goes to bar 0's line.
void take_message(ui_statusbar_state_t &s)
{
    if (!s.message_changed) {
        return;
    }
    // An older timer would cut the new message short: with a fading message at second 0 and
    // another at second 4, the second would vanish after one second.
    if (message_timeout != 0) {
        g_source_remove(message_timeout);
        message_timeout = 0;
    }
    if (bars[0].message != nullptr) {
        gtk_label_set_text(GTK_LABEL(bars[0].message), s.message);
    }
    // A message that does not fade stays until the next one replaces it.
    if (s.message_fades) {
        message_timeout = g_timeout_add_seconds(5, clear_message, nullptr);
    }
    // Cleared even when bar 0 does not exist; the message is then dropped, not kept for a later
    // bar.
    s.message_changed = false;
}

}  // namespace

// Turns a slot number into its record, or null if the number is out of range or the slot is free.
// The number is the position in bars, not the index of the window.
ui_statusbar_t *statusbar_record(int index)
{
    return index >= 0 && index < STATUSBAR_MAX && bars[index].bar != nullptr ? &bars[index]
                                                                             : nullptr;
}

// Triggers the action and returns true only if the id is positive and a handler is registered. On
// false nothing has happened, and the caller does the work itself.
bool statusbar_trigger_id(int id)
{
    ui_action_map_t *entry = id > 0 ? ui_action_map_get(id) : nullptr;
    if (entry == nullptr || entry->handler == nullptr) {
        return false;
    }
    ui_action_trigger(id);
    return true;
}

// Runs the named action, or the fallback when the action has no handler. A null fallback means
// that nothing happens then.
void statusbar_trigger(const char *action, void (*fallback)(void))
{
    if (!statusbar_trigger_id(ui_action_get_id(action)) && fallback != nullptr) {
        fallback();
    }
}

// Shows the hand on enter and the parent's cursor on leave. The cursor is created at the first
// enter and stored through the caller's pointer, so widgets that pass the same pointer share one.
void statusbar_hover_cursor(GtkWidget *widget, GdkEventCrossing *event, GdkCursor **cursor)
{
    GdkWindow *window = gtk_widget_get_window(widget);
    if (window == nullptr) {
        return;
    }
    if (event->type == GDK_ENTER_NOTIFY) {
        if (*cursor == nullptr) {
            *cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), "pointer");
        }
        gdk_window_set_cursor(window, *cursor);
    } else {
        gdk_window_set_cursor(window, nullptr);
    }
}

// Connects one hover handler to both crossing signals and, if press is not null, a press handler.
// None of them gets user data, so they must do without a slot or port.
void statusbar_connect_pointer(GtkWidget *widget, GCallback hover, const char *hover_name,
                               GCallback press, const char *press_name)
{
    gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK | GDK_ENTER_NOTIFY_MASK
                                      | GDK_LEAVE_NOTIFY_MASK);
    for (const char *signal : {"enter-notify-event", "leave-notify-event", "button-press-event"}) {
        // Of the three names only button-press-event starts with a b.
        bool is_press = signal[0] == 'b';
        if (is_press && press == nullptr) {
            continue;
        }
        gchar *text = g_strdup_printf("\"%s\"[G_CALLBACK(%s)]", signal,
                                      is_press ? press_name : hover_name);
        ui_signal_connect_locked(widget, signal, is_press ? press : hover, nullptr,
                                 g_intern_string(text));
        g_free(text);
    }
}

void ui_statusbar_init(void)
{
    std::lock_guard<std::mutex> guard(statusbar_lock);
    // No set of active ports equals -1, so the first update counts as a change and arranges the
    // joystick widgets.
    statusbar_state.active_ports = -1;
}

void ui_statusbar_shutdown(void)
{
}

// Takes the first free slot, builds all widgets and returns the bar for the caller to place in its
// window. What is visible among ports and drives is settled only by the next ui_statusbar_update.
GtkWidget *ui_statusbar_create(int window_index)
{
    int index = 0;
    while (index < STATUSBAR_MAX && bars[index].bar != nullptr) {
        index++;
    }
    if (index == STATUSBAR_MAX) {
        log_error(LOG_DEFAULT, "Maxium number of status bars (%d) exceeded.", STATUSBAR_MAX);
        archdep_okra_exit(1);
        // Reached only if the exit call returns.
        return nullptr;
    }
    ui_statusbar_t &sb = bars[index];
    sb = ui_statusbar_t{};
    sb.window_index = window_index;
    for (auto &shown : sb.tape_counter_shown) {
        // Differs from any real counter value, so the first refresh writes the label even at 0.
        shown = -1;
    }
    sb.top_row = okra_gtk3_grid_new_spaced(8, 0);
    sb.bottom_row = okra_gtk3_grid_new_spaced(8, 0);
    for (GtkWidget *row : {sb.top_row, sb.bottom_row}) {
        gtk_widget_set_valign(row, GTK_ALIGN_START);
    }
    GtkWidget *bar = okra_gtk3_grid_new_spaced(8, 0);
    gtk_widget_set_hexpand(bar, FALSE);
    // From here on the slot counts as taken.
    sb.bar = bar;
    ui_signal_connect_locked(bar, "destroy", G_CALLBACK(destroy_statusbar_cb), tag(index),
                             "\"destroy\"[G_CALLBACK(destroy_statusbar_cb)]");
    gtk_grid_attach(GTK_GRID(bar), build_leds(sb), 0, 0, 3, 1);
    build_bottom_row(sb, index);
    // Rows of the bar: 0 LEDs, 2 the bottom row, 4 message and recording, 5 a separator, 6 the
    // keyboard debug widget. ui_statusbar_show_kbd_debug_for_window relies on the separator being
    // at column 0, row 5.
    gtk_grid_attach(GTK_GRID(bar), sb.bottom_row, 0, 2, 3, 1);

    sb.message = gtk_label_new(nullptr);
    gtk_widget_set_hexpand(sb.message, TRUE);
    gtk_widget_set_halign(sb.message, GTK_ALIGN_START);
    gtk_label_set_ellipsize(GTK_LABEL(sb.message), PANGO_ELLIPSIZE_END);
    gtk_widget_set_margin_start(sb.message, 8);
    gtk_widget_set_margin_end(sb.message, 8);
    // Its accessible name stays its text; the description says what it is.
    AtkObject *message_atk = gtk_widget_get_accessible(sb.message);
    if (message_atk != nullptr) {
        atk_object_set_description(message_atk, "Message");
    }
    gtk_grid_attach(GTK_GRID(bar), sb.message, 0, 4, 1, 1);
    gtk_grid_attach(GTK_GRID(bar), gtk_separator_new(GTK_ORIENTATION_VERTICAL), 1, 4, 1, 1);
    sb.recording = statusbar_recording_widget_create();
    gtk_widget_set_hexpand(sb.recording, TRUE);
    gtk_grid_attach(GTK_GRID(bar), sb.recording, 2, 4, 1, 1);

    GtkWidget *separator = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_grid_attach(GTK_GRID(bar), separator, 0, 5, 3, 1);
    sb.kbd_debug = kbd_debug_widget_create();
    gtk_grid_attach(GTK_GRID(bar), sb.kbd_debug, 0, 6, 3, 1);
    int kbd = 0;
    if (resources_get_int("KbdStatusbar", &kbd) < 0) {
        kbd = 0;
    }
    for (GtkWidget *w : {separator, sb.kbd_debug}) {
        // Must come before the flag is set, because gtk_widget_show_all does nothing on a widget
        // that is excluded from it.
        if (kbd) {
            gtk_widget_show_all(w);
        }
        gtk_widget_set_no_show_all(w, TRUE);  // the window's "show all" leaves the row as it is
    }
    {
        // Makes the next update arrange drives and joysticks, which the new bar needs although
        // nothing in the machine has changed.
        std::lock_guard<std::mutex> guard(statusbar_lock);
        statusbar_state.drives_changed = true;
        statusbar_state.active_ports = -1;
    }
    return bar;
}

// Takes a snapshot and resets the change flags under the lock, then refreshes every bar from the
// snapshot. All bars see the same state, and a change reported in the meantime raises its flag
// again for the next tick.
void ui_statusbar_update(void)
{
    ui_statusbar_state_t snapshot;
    bool ports_changed;
    {
        std::lock_guard<std::mutex> guard(statusbar_lock);
        ui_statusbar_state_t &s = statusbar_state;
        int ports = 0;
        for (int port = 0; port < STATUSBAR_JOYPORTS; port++) {
            if (joyport_port_is_active(port)) {
                // Port 0 goes to bit 10, port 1 to bit 9 and so on. The mask serves only for
                // comparison with the previous one.
                ports |= 1 << (10 - port);
            }
        }
        ports_changed = ports != s.active_ports;
        s.active_ports = ports;
        // Must be copied before the flags are cleared, otherwise no bar would see a change.
        snapshot = s;
        s.drives_changed = false;
        for (int unit = 0; unit < STATUSBAR_UNITS; unit++) {
            for (int drive = 0; drive < 2; drive++) {
                s.led_changed[unit][drive] = false;
                s.unit_text_changed[unit][drive] = false;
                s.track_text_changed[unit][drive] = false;
            }
        }
        // Works on the record itself, so the text is read and its flag cleared under the same
        // lock.
        take_message(s);
    }
    // The lock is released by now. The draw handlers take it too, and a std::mutex cannot be
    // locked twice by one thread.
    for (auto &sb : bars) {
        if (sb.bar != nullptr) {
            refresh_bar(sb, snapshot, ports_changed);
        }
    }
}

void ui_statusbar_redraw_indicator(void *data)
{
    // Values from 16 up mean a joystick port, lower ones a tape port: 17 redraws port 1, 0 the
    // first tape indicator. The remainder keeps the index inside the array.
    int what = (int)reinterpret_cast<intptr_t>(data);
    for (auto &sb : bars) {
        if (sb.bar == nullptr) {
            continue;
        }
        GtkWidget *w = what >= 16 ? sb.joyport[(what - 16) % STATUSBAR_JOYPORTS]
                                  : sb.tape_indicator[what % STATUSBAR_TAPE_PORTS];
        // Null for a tape port that has no row in the bar.
        if (w != nullptr) {
            gtk_widget_queue_draw(w);
        }
    }
}

// The bar sits in row 2 of the window's grid.
static ui_statusbar_t *bar_of_window(GtkWidget *window)
{
    // A null window, one without a child or one whose child is not a grid has no bar; the callers
    // get null and must check it.
    GtkWidget *grid = window != nullptr ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    if (grid == nullptr || !GTK_IS_GRID(grid)) {
        return nullptr;
    }
    // The bar sits in row 2, inside the scrolled window that lets a narrow
    // window cut it off.
    GtkWidget *row = gtk_grid_get_child_at(GTK_GRID(grid), 0, 2);
    for (auto &sb : bars) {
        if (sb.bar != nullptr && row != nullptr && (sb.bar == row || gtk_widget_is_ancestor(sb.bar, row))) {
            return &sb;
        }
    }
    return nullptr;
}

// Returns whether the window has a bar, not whether it is visible now: in fullscreen without
// decorations a request to show still hides the bar and returns true.
bool ui_statusbar_set_visible(GtkWidget *window, bool visible)
{
    ui_statusbar_t *sb = bar_of_window(window);
    if (sb == nullptr) {
        return false;
    }
    if (visible && !(ui_is_fullscreen() && !ui_get_fullscreen_decorations())) {
        gtk_widget_show(sb->bar);
    } else {
        gtk_widget_hide(sb->bar);
    }
    return true;
}

// A window without a bar counts as having the controls off; the mixer query below does the same.
bool ui_statusbar_crt_controls_enabled(GtkWidget *window)
{
    ui_statusbar_t *sb = bar_of_window(window);
    return sb != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(sb->crt));
}

bool ui_statusbar_mixer_controls_enabled(GtkWidget *window)
{
    ui_statusbar_t *sb = bar_of_window(window);
    return sb != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(sb->mixer));
}

void ui_statusbar_show_kbd_debug_for_window(GtkWidget *window, bool visible)
{
    ui_statusbar_t *sb = bar_of_window(window);
    if (sb == nullptr) {
        return;
    }
    // The record does not keep the separator, so it is fetched by its place in the grid.
    GtkWidget *separator = gtk_grid_get_child_at(GTK_GRID(sb->bar), 0, 5);
    for (GtkWidget *w : {separator, sb->kbd_debug}) {
        if (visible) {
            // The exclusion is lifted just for this call, since show_all would otherwise ignore
            // the widget, and then restored so that the window's own \"show all\" leaves the row
            // alone.
            gtk_widget_set_no_show_all(w, FALSE);
            gtk_widget_show_all(w);
            gtk_widget_set_no_show_all(w, TRUE);
        } else {
            gtk_widget_hide(w);
        }
    }
}

void ui_statusbar_show_kbd_debug(bool visible)
{
    ui_statusbar_show_kbd_debug_for_window(ui_get_window_by_index(0), visible);
}

void ui_statusbar_kbd_debug_update(GdkEvent *event)
{
    // Key events reach only the widget in slot 0; the check covers the time before the bar exists
    // and after it is destroyed.
    if (bars[0].bar != nullptr && bars[0].kbd_debug != nullptr) {
        kbd_debug_widget_update(bars[0].kbd_debug, event);
    }
}

GtkWidget *ui_statusbar_get_recording_widget(void)
{
    int slot = ui_get_main_window_index();
    // Searches by window index, which need not equal the slot number. The result is null when the
    // main window has no bar.
    for (auto &sb : bars) {
        if (sb.bar != nullptr && sb.window_index == slot) {
            return sb.recording;
        }
    }
    return nullptr;
}

// The index is a slot number, and a free slot is ignored. Only the display changes, not warp mode
// itself; the pause and shift-lock setters follow the same rule.
void ui_statusbar_set_warp_led(int index, int state)
{
    if (ui_statusbar_t *sb = statusbar_record(index)) {
        statusbar_led_widget_set_active(sb->warp_led, state);
    }
}

void ui_statusbar_set_pause_led(int index, int state)
{
    if (ui_statusbar_t *sb = statusbar_record(index)) {
        statusbar_led_widget_set_active(sb->pause_led, state);
    }
}

void ui_statusbar_set_shiftlock_led(int index, int state)
{
    if (ui_statusbar_t *sb = statusbar_record(index)) {
        statusbar_led_widget_set_active(sb->shiftlock_led, state);
    }
}

// The recording reports go to bar 0's recording widget, on the UI thread.
namespace {

struct recording_report {
    int kind;  // 0 status, 1 time, 2 playback
    // Kind 0 uses a as the status, kind 1 uses a and b as current and total time. Kind 2 shows
    // only the text.
    int a, b;
    // An own copy, because a posted report may be shown after the caller's string is gone.
    std::string text;
};

// Owns the report and deletes it at the end, also when bar 0 does not exist and nothing is shown.
void show_recording(void *data)
{
    recording_report *r = static_cast<recording_report *>(data);
    GtkWidget *w = bars[0].bar != nullptr ? bars[0].recording : nullptr;
    if (w != nullptr) {
        if (r->kind == 0) {
            statusbar_recording_widget_set_status(w, r->a);
        } else if (r->kind == 1) {
            statusbar_recording_widget_set_time(w, (unsigned int)r->a, (unsigned int)r->b);
        } else {
            statusbar_recording_widget_set_playback(w, r->text.c_str());
        }
    }
    delete r;
}

// On the UI thread (a handler of the main loop) the widget hears at once, in
// the order of the calls; other threads post.
void post_recording(recording_report *r)
{
    // Takes ownership in each branch: without a running GTK the report is deleted here, otherwise
    // show_recording does it.
    if (!ui_gtk_active()) {
        delete r;
    } else if (g_main_context_is_owner(nullptr)) {
        show_recording(r);
    } else {
        ui_post(show_recording, r);
    }
}

}  // namespace

void ui_display_recording(int recording_status)
{
    post_recording(new recording_report{0, recording_status, 0, {}});
}

void ui_display_event_time(unsigned int current, unsigned int total)
{
    // The cast to int is undone in show_recording, so the times arrive unchanged.
    post_recording(new recording_report{1, (int)current, (int)total, {}});
}

void ui_display_playback(int playback_status, const char *version)
{
    // A std::string must not be built from a null pointer, so a missing version becomes an empty
    // text.
    post_recording(new recording_report{2, playback_status, 0, version != nullptr ? version : ""});
}
