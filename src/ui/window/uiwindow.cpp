// The main window of a video canvas: its rows, its signals, its geometry and
// fullscreen state, and the machine's UI hooks.
#include <gtk/gtk.h>

#include <cstdint>
#include <cstdio>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/core/mainlock.h"
#include "framework/settings/resources.h"
#include "framework/core/vsync.h"
#include "ports/joyport/lightpen.h"
#include "storage/autostart/attach.h"
#include "storage/autostart/autostart.h"
#include "ui/window/canvas_host.h"
#include "ui/widgets/mixer_widget.h"
#include "ui/core/okra_gtk3.h"
#include "ui/core/ui.h"
#include "ui/core/ui_windows.h"
#include "ui/statusbar/uistatusbar.h"
#include "ui/core/uithread.h"
#include "ui/window/uiwindow.h"
#include "ui/window/uiwindow_internal.h"
#include "ui/actions/uiaction_ids.h"
#include "ui/actions/uiactions.h"
#include "ui/actions/uiactions_groups.h"
#include "ui/core/uidata.h"
#include "ui/actions/uimenu.h"
#include "ui/settings/uisettings.h"
#include "ui/widgets/videowidgets.h"
#include "video/vicii/vicii.h"

namespace {

// Rows of the one-column grid that fills the window. grid_row() finds a widget by these numbers
// and ui_create_main_window() attaches by them, so both sides have to use the same constants.
constexpr int ROW_MENU = 0, ROW_CANVAS = 1, ROW_STATUS = 2, ROW_CRT = 3, ROW_MIXER = 4;

// Stays at the default log until machine_canvas_widget_create() opens the "Window" log; messages
// written before that go to the default one.
log_t window_log = LOG_DEFAULT;

// Set by ui_machine_window_init() and called by ui_create_main_window(). A null widget or CRT hook
// is skipped there, but without an identify hook the slot stays -1 and the program exits.
void (*canvas_widget_hook)(video_canvas_t *) = nullptr;
int (*identify_canvas_hook)(video_canvas_t *) = nullptr;
GtkWidget *(*crt_controls_hook)(video_canvas_t *) = nullptr;

// The result starts setting names such as "VICIIFullscreen" and "VICIIShowStatusbar", so the
// fallback for a canvas without a chip name must match the prefix those settings use.
const char *chip_name(video_canvas_t *canvas)
{
    return canvas->render_config->chip_name != nullptr ? canvas->render_config->chip_name
                                                       : "VICII";
}

// Looks the widget up by its place in the grid instead of keeping pointers to it. The result is
// null for a slot without a canvas, for a canvas whose grid is not made yet and for an empty row.
GtkWidget *grid_row(int slot, int row)
{
    video_canvas_t *canvas = ui_get_canvas_by_index(slot);
    if (canvas == nullptr || canvas_host(canvas)->grid == nullptr) {
        return nullptr;
    }
    return gtk_grid_get_child_at(GTK_GRID(canvas_host(canvas)->grid), 0, row);
}

// A missing row is passed over silently, so callers may switch rows without knowing whether they
// were built.
void show_row(int slot, int row, bool show)
{
    GtkWidget *w = grid_row(slot, row);
    if (w != nullptr) {
        if (show) {
            gtk_widget_show(w);
        } else {
            gtk_widget_hide(w);
        }
    }
}

// Gives the window slot of a canvas: 0 for the VIC-II's, -1 for one it does not know.
// ui_create_main_window() treats a negative slot as fatal.
int machine_identify_canvas(video_canvas_t *canvas)
{
    return canvas == vicii_get_canvas() ? 0 : -1;
}

GtkWidget *machine_crt_controls_create(video_canvas_t *canvas)
{
    return ui_crt_controls_row_create(chip_name(canvas));
}

// Fills the menu and canvas rows and chooses the renderer. It needs host->grid, so
// ui_create_main_window() stores the grid before it calls this hook. The status, CRT and mixer
// rows are added afterwards by that function.
void machine_canvas_widget_create(video_canvas_t *canvas)
{
    video_canvas_host_s *host = canvas_host(canvas);
    window_log = log_open("Window");
    host->renderer_backend = &opengl_backend;
    log_message(window_log, "Chip '%s' using GTK3 backend '%s'.", chip_name(canvas), "OpenGL");

    // An event box has a GDK window of its own, which lets the picture area receive button and
    // pointer events. The expand flags give this row the space the other rows leave over.
    GtkWidget *widget = gtk_event_box_new();
    gtk_widget_set_hexpand(widget, TRUE);
    gtk_widget_set_vexpand(widget, TRUE);
    // create_widget() is passed nothing but the canvas, so the backend and the drawing widget are
    // put into the host first.
    host->drawing_widget = widget;
    host->renderer_backend->create_widget(canvas);
    ui_canvas_pointer_connect(canvas, widget);

    GtkWidget *menu_bar = ui_machine_menu_bar_create(0);
    gtk_grid_attach(GTK_GRID(host->grid), menu_bar, 0, ROW_MENU, 1, 1);
    gtk_grid_attach(GTK_GRID(host->grid), widget, 0, ROW_CANVAS, 1, 1);

    const raster_geometry_t *g = canvas->geometry;
    const video_render_config_t *c = canvas->render_config;
    log_verbose(window_log, " screen_size: %u x %u", g->screen_width, g->screen_height);
    log_verbose(window_log, " gfx_size: %u x %u", g->gfx_width, g->gfx_height);
    log_verbose(window_log, " gfx_position: %u x %u", g->gfx_position_x, g->gfx_position_y);
    log_verbose(window_log, " first/last displayed line: %u x %u", g->first_displayed_line,
                g->last_displayed_line);
    log_verbose(window_log, " extra offscreen border left/right: %u x %u", g->extra_border_left,
                g->extra_border_right);
    log_verbose(window_log, " scalexy: %d x %d sizexy: %u x %u", c->scale_x, c->scale_y,
                canvas->draw_buffer->canvas_width, canvas->draw_buffer->canvas_height);
    log_verbose(window_log, " rmode: %u", (unsigned int)c->render_mode);
    log_verbose(window_log, " aspect ratio: %f", (double)g->pixel_aspect_ratio);
    log_verbose(window_log, " hstretch: %u vstretch: %u", 0u, 0u);

    // A scale of zero or less counts as 1; otherwise the size computed below would be zero or
    // negative.
    int sx = c->scale_x > 0 ? c->scale_x : 1;
    int sy = c->scale_y > 0 ? c->scale_y : 1;
    unsigned int width = (g->screen_width - g->gfx_position_x) * (unsigned int)sx;
    unsigned int height = (unsigned int)((double)(g->last_displayed_line - g->first_displayed_line)
                                         * sy * g->pixel_aspect_ratio);
    log_verbose(window_log, " initializing with width, height: %u x %u", width, height);
    gtk_widget_set_size_request(widget, (int)width - 1, (int)height - 1);
}

// The focus flag is updated before the slot is looked up, so the pointer code hears of the focus
// even for a window that has left the table. FALSE lets GTK's own focus handling run as well.
gboolean on_window_focus_in(GtkWidget *widget, GdkEventFocus *event, gpointer data)
{
    int slot = ui_window_slot_of(widget);
    ui_mouse_window_focus(true);
    if (slot < 0) {
        // A window already taken out of the table at shutdown.
        log_debug(window_log, "focus-in-event: window not found");
        return FALSE;
    }
    // on_window_focus_out() releases the pointer whenever the window loses focus, so a grab that
    // is still switched on has to be taken again here.
    if (ui_mouse_grab_enabled()) {
        ui_mouse_grab_capture();
    }
    if (event->in) {
        ui_set_active_window_index(slot);
    }
    return FALSE;
}

// Gives the pointer back to the desktop but leaves the mouse grab setting alone, which is how
// on_window_focus_in() knows to capture it again.
gboolean on_window_focus_out(GtkWidget *widget, GdkEventFocus *event, gpointer data)
{
    ui_mouse_window_focus(false);
    ui_mouse_grab_release();
    return FALSE;
}

// Brings the setting into line when the window enters or leaves fullscreen by other means than
// ui_set_fullscreen(), for instance through the window manager. Other state changes, such as
// minimizing, leave both values equal and do nothing.
gboolean on_window_state_event(GtkWidget *widget, GdkEventWindowState *event, gpointer data)
{
    if (ui_window_slot_of(widget) < 0) {
        log_debug(window_log, "window-state-event: window not found");
        return FALSE;
    }
    bool now_fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    video_canvas_t *canvas = ui_get_active_canvas();
    if (canvas == nullptr) {
        return FALSE;
    }
    bool setting = canvas->render_config->fullscreen != 0;
    // Acts on a difference alone. ui_set_fullscreen() stores the new value before it asks GTK for
    // the change, so the state event that this causes finds both equal and the exchange ends.
    if (now_fullscreen && !setting) {
        ui_set_fullscreen(true);
        ui_update_fullscreen_decorations();
    } else if (!now_fullscreen && setting) {
        ui_set_fullscreen(false);
        ui_update_fullscreen_decorations();
    }
    return FALSE;
}

// TRUE stops GTK from destroying the window by itself. Closing it is handed to the quit action,
// and the window stays in place until that action takes it down.
gboolean on_delete_event(GtkWidget *widget, GdkEvent *event, gpointer data)
{
    ui_action_trigger(ACTION_QUIT);
    return TRUE;
}

// Stores place and size on each move or resize, under names built from the slot, for example
// "Window0Width" for slot 0. The slot travels in the signal's data pointer, so no table lookup is
// needed.
gboolean on_window_configure(GtkWidget *widget, GdkEventConfigure *event, gpointer data)
{
    int slot = GPOINTER_TO_INT(data);
    if (event->type == GDK_CONFIGURE) {
        int x, y, w, h;
        // These two calls report values in the form gtk_window_move() and gtk_window_resize()
        // take, so a stored geometry can be handed back to them unchanged.
        gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
        gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
        resources_set_int_sprintf("Window%dWidth", w, slot);
        resources_set_int_sprintf("Window%dHeight", h, slot);
        resources_set_int_sprintf("Window%dXpos", x, slot);
        resources_set_int_sprintf("Window%dYpos", y, slot);
    }
    return FALSE;
}

// Turns the dropped data into a list of URIs, takes the first and drops the rest, then attaches or
// autostarts that file according to the drag action. Both accepted formats end in a string array
// that g_strfreev() releases.
void on_drag_data_received(GtkWidget *widget, GdkDragContext *context, gint x, gint y,
                           GtkSelectionData *data, guint info, guint time, gpointer user)
{
    gchar **files = nullptr;
    if (info == 0) {
        const guchar *text = gtk_selection_data_get_text(data);
        if (text != nullptr) {
            // The text is copied because g_strchomp() changes its argument in place. It removes
            // trailing white space, so a closing newline yields no extra entry, and the split then
            // makes one entry per line. An empty text gives an empty array, which the check below
            // catches.
            gchar *copy = g_strchomp(g_strdup(reinterpret_cast<const char *>(text)));
            files = g_strsplit(copy, "\n", -1);
            g_free(copy);
            g_free(const_cast<guchar *>(text));
        }
    } else if (info == 2) {
        files = gtk_selection_data_get_uris(data);
    } else {
        log_warning(window_log, "Unhandled drag target %u", info);
        return;
    }
    // Covers a failed conversion as well as an empty list; g_strfreev() accepts null.
    if (files == nullptr || files[0] == nullptr) {
        g_strfreev(files);
        return;
    }
    gchar *filename = g_filename_from_uri(files[0], nullptr, nullptr);
    g_strfreev(files);
    if (filename == nullptr) {
        return;  // plain paths are not accepted
    }
    // The action picked during the drag decides first: a link autostarts the file and a move
    // attaches it as a disk at unit 8, drive 0. What remains, a plain copy, follows the
    // AutostartDropMode setting.
    GdkDragAction action = gdk_drag_context_get_selected_action(context);
    if (action == GDK_ACTION_LINK) {
        autostart_autodetect_opt_prgname(filename, 0, 1);
    } else if (action == GDK_ACTION_MOVE) {
        file_system_attach_disk(8, 0, filename);
    } else {
        int mode = 0;
        // An absent or unreadable setting counts as mode 0, which attaches the file as a disk.
        // Modes 1 and 2 both autostart it and differ just in the last argument.
        if (!resources_exists("AutostartDropMode")
            || resources_get_int("AutostartDropMode", &mode) < 0) {
            mode = 0;
        }
        if (mode == 1) {
            autostart_autodetect_opt_prgname(filename, 0, 1);
        } else if (mode == 2) {
            autostart_autodetect_opt_prgname(filename, 0, 0);
        } else {
            file_system_attach_disk(8, 0, filename);
        }
    }
    g_free(filename);
}

// Nothing is requested here: GTK_DEST_DEFAULT_ALL, set in ui_create_main_window(), makes GTK ask
// for the data itself, and that arrives in on_drag_data_received().
gboolean on_drag_drop(GtkWidget *widget, GdkDragContext *context, gint x, gint y, guint time,
                      gpointer data)
{
    return TRUE;
}

// Toggles fullscreen on a double click of the left button, unless a light pen is enabled or the
// mouse is grabbed, since clicks then belong to the emulated device. The double click counts as
// handled in either case; single clicks pass on.
gboolean on_canvas_double_click(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    if (event->type == GDK_2BUTTON_PRESS && event->button == 1) {
        int lightpen = lightpen_enabled();
        if (!lightpen && !ui_mouse_grab_enabled()) {
            ui_action_trigger(ACTION_FULLSCREEN_TOGGLE);
        }
        return TRUE;
    }
    return FALSE;
}

void on_window_grid_destroy(GtkWidget *widget, gpointer data)
{
}

// The last number of each entry comes back as the info argument of on_drag_data_received(), which
// chooses the decoding by it. Change the two together.
const GtkTargetEntry drop_targets[] = {
    {const_cast<gchar *>("text/plain"), 0, 0},
    {const_cast<gchar *>("text/uri"), 0, 1},
    {const_cast<gchar *>("text/uri-list"), 0, 2},
};

}  // namespace

// Has to run before the first ui_create_main_window(), which needs these hooks to fill the window
// and to find its slot.
void ui_machine_window_init(void)
{
    canvas_widget_hook = machine_canvas_widget_create;
    identify_canvas_hook = machine_identify_canvas;
    crt_controls_hook = machine_crt_controls_create;
}

// With mouse grab on, the title names the key that ends it.
static void window_title(char *title, size_t size)
{
    // A machine without the setting, or one that fails to read it, gets the plain title.
    int grab = 0;
    if (!resources_exists("Mouse") || resources_get_int("Mouse", &grab) < 0) {
        grab = 0;
    }
    if (!grab) {
        snprintf(title, size, "OKRA (%s)", machine_get_name());
        return;
    }
    // The label is an allocated string that is freed below. It may be null when no key is bound,
    // and the title then names the menu path instead.
    gchar *label = ui_action_get_accel_label(ACTION_MOUSE_GRAB_TOGGLE);
    snprintf(title, size, "OKRA (%s) (Use %s to disable mouse grab)", machine_get_name(),
             label != nullptr ? label : "Preferences > Mouse grab");
    g_free(label);
}

// Needed after the mouse grab or its key changes, as the title depends on both. Slots without a
// window are skipped.
void ui_update_window_titles(void)
{
    char title[256];
    window_title(title, sizeof title);
    for (int slot = 0; slot < 2; slot++) {
        if (GtkWidget *window = ui_get_window_by_index(slot)) {
            gtk_window_set_title(GTK_WINDOW(window), title);
        }
    }
}

// Builds the window from the outside in: grid, menu and canvas through the hook, then the status
// bar and the control rows. Signals come next, then the slot table, geometry and start state. The
// window is not shown here; ui_show_main_window() does that once the renderer has its context.
void ui_create_main_window(video_canvas_t *canvas)
{
    video_canvas_host_s *host = canvas_host(canvas);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Static gravity makes positions refer to the window's contents and not to the frame around
    // them, so restoring a stored position does not shift the window by the size of its title bar.
    gtk_window_set_gravity(GTK_WINDOW(window), GDK_GRAVITY_STATIC);
    ui_accel_group_attach(GTK_WINDOW(window));

    char icon_name[64];
    snprintf(icon_name, sizeof icon_name, "%s.svg", machine_get_name());
    GdkPixbuf *icon = uidata_get_pixbuf(icon_name);
    if (icon != nullptr) {
        gtk_window_set_icon(GTK_WINDOW(window), icon);
        // The window holds its own reference to the icon.
        g_object_unref(icon);
    }
    char title[256];
    window_title(title, sizeof title);
    gtk_window_set_title(GTK_WINDOW(window), title);

    GtkWidget *grid = gtk_grid_new();
    gtk_orientable_set_orientation(GTK_ORIENTABLE(grid), GTK_ORIENTATION_VERTICAL);
    ui_signal_connect_locked(grid, "destroy", G_CALLBACK(on_window_grid_destroy), nullptr,
                             "\"destroy\"[G_CALLBACK(on_window_grid_destroy)]");
    gtk_container_add(GTK_CONTAINER(window), grid);
    // Must be stored before the hook runs, because the hook attaches the menu bar and the canvas
    // to host->grid.
    host->grid = grid;

    if (canvas_widget_hook != nullptr) {
        canvas_widget_hook(canvas);
    }
    int slot = identify_canvas_hook != nullptr ? identify_canvas_hook(canvas) : -1;
    if (slot < 0) {
        log_error(window_log, "ui_create_main_window: canvas not identified!\n");
        archdep_okra_exit(1);
        return;
    }
    // One slot holds one window. Overwriting the entry would lose the old window, which
    // ui_window_shutdown() finds through the table.
    if (ui_get_window_by_index(slot) != nullptr) {
        log_error(window_log, "ui_create_main_window: existing window recreated??\n");
        archdep_okra_exit(1);
        return;
    }

    // The bar has its natural size wherever the window gives it that. A
    // window narrower than the bar (a single-size picture) cuts it off at the
    // right instead of stretching the picture to the bar's width; a window
    // whose size the geometry settings give keeps that size and cuts the bar
    // off at the bottom where it has no room.
    int geo_x, geo_y, geo_w, geo_h;
    ui_get_window_geometry(slot, &geo_x, &geo_y, &geo_w, &geo_h);
    GtkWidget *status = gtk_scrolled_window_new(nullptr, nullptr);
    // EXTERNAL lets the row be smaller than the bar without showing a scrollbar, while NEVER makes
    // the row demand the bar's full height. Both stored sizes must be positive to count: 800 by 0
    // still gives NEVER.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(status), GTK_POLICY_EXTERNAL,
                                   geo_w > 0 && geo_h > 0 ? GTK_POLICY_EXTERNAL
                                                          : GTK_POLICY_NEVER);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(status), TRUE);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(status), TRUE);
    gtk_container_add(GTK_CONTAINER(status), ui_statusbar_create(slot));
    // The order matters. gtk_widget_show_all() ignores a widget marked no-show-all, so the bar is
    // shown first. The mark then keeps the show-all in ui_show_main_window() from bringing back a
    // bar that was hidden for fullscreen.
    gtk_widget_show_all(status);
    gtk_widget_set_no_show_all(status, TRUE);
    gtk_grid_attach(GTK_GRID(grid), status, 0, ROW_STATUS, 1, 1);
    if (crt_controls_hook != nullptr) {
        GtkWidget *crt = crt_controls_hook(canvas);
        // The CRT and mixer rows start hidden and are marked no-show-all, so showing the window
        // does not reveal them. ui_update_fullscreen_decorations() and the two enable functions
        // do.
        gtk_widget_hide(crt);
        gtk_grid_attach(GTK_GRID(grid), crt, 0, ROW_CRT, 1, 1);
        gtk_widget_set_no_show_all(crt, TRUE);
        GtkWidget *mixer = mixer_widget_create(true, GTK_ALIGN_END);  // SID mixer row
        // An empty box stands in for a missing mixer, so that the row exists and can be shown or
        // hidden like the others.
        if (mixer == nullptr) {
            mixer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        }
        gtk_widget_hide(mixer);
        gtk_grid_attach(GTK_GRID(grid), mixer, 0, ROW_MIXER, 1, 1);
        gtk_widget_set_no_show_all(mixer, TRUE);
    }

    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_window_focus_in), nullptr);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_window_focus_out), nullptr);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state_event), nullptr);
    ui_signal_connect_locked(window, "delete-event", G_CALLBACK(on_delete_event), nullptr,
                             "\"delete-event\"[G_CALLBACK(on_delete_event)]");
    g_signal_connect(window, "configure-event", G_CALLBACK(on_window_configure),
                     GINT_TO_POINTER(slot));

    gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, drop_targets, 3,
                      (GdkDragAction)(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
    ui_signal_connect_locked(window, "drag-data-received", G_CALLBACK(on_drag_data_received),
                             nullptr, "\"drag-data-received\"[G_CALLBACK(on_drag_data_received)]");
    ui_signal_connect_locked(window, "drag-drop", G_CALLBACK(on_drag_drop), nullptr,
                             "\"drag-drop\"[G_CALLBACK(on_drag_drop)]");

    if (ui_start_minimized()) {
        gtk_window_iconify(GTK_WINDOW(window));
    }
    // Everything below that works by slot depends on this entry: ui_restore_window_geometry()
    // finds the window through it and grid_row() the canvas. Until it is made, the handlers
    // connected above get no slot for this window.
    ui_set_window_slot(slot, canvas, window);
    host->window_index = slot;
    kbd_connect_handlers(window);

    // Centring is the fallback for when neither a position nor a size was stored.
    if (!ui_restore_window_geometry(slot)) {
        gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    }

    if (ui_start_minimized() && ui_start_maximized()) {
        log_warning(window_log, "minimized and maximized window requested, ignoring.");
    } else if (ui_start_minimized()) {
        gtk_window_iconify(GTK_WINDOW(window));
    } else if (ui_start_maximized()) {
        gtk_window_maximize(GTK_WINDOW(window));
    } else if (canvas->render_config->fullscreen) {
        // Starts in fullscreen straight from the setting. Menu and status bar are hidden here so
        // that the window does not first appear with them.
        gtk_window_fullscreen(GTK_WINDOW(window));
        if (!ui_get_fullscreen_decorations()) {
            GtkWidget *menu = gtk_grid_get_child_at(GTK_GRID(grid), 0, ROW_MENU);
            if (menu != nullptr) {
                gtk_widget_hide(menu);
            }
            gtk_widget_hide(status);
        }
    } else {
        gtk_window_unfullscreen(GTK_WINDOW(window));
    }

    // Brings the menu's check mark into line with the current warp state; the blocked variant is
    // there so that this does not trigger the action itself.
    ui_set_check_menu_item_blocked(ACTION_WARP_MODE_TOGGLE, vsync_get_warp_mode());
    g_signal_connect(grid_row(slot, ROW_CANVAS), "button-press-event",
                     G_CALLBACK(on_canvas_double_click), window);
    // The node path belongs to this function once taken, so it is freed after the dialog has
    // copied it.
    if (char *node = ui_take_settings_node()) {
        ui_settings_dialog_show(node);  // copies the path
        lib_free(node);
    }
}

// Makes the window active before it updates the decorations, because that update works on the
// active canvas. An empty slot is ignored.
void ui_show_main_window(int index)
{
    GtkWidget *window = ui_get_window_by_index(index);
    if (window == nullptr) {
        return;
    }
    ui_set_active_window_index(index);
    gtk_widget_show_all(window);
    ui_update_fullscreen_decorations();
    video_canvas_t *canvas = ui_get_canvas_by_index(index);
    video_canvas_host_s *host = canvas != nullptr ? canvas_host(canvas) : nullptr;
    if (host != nullptr && host->drawing_widget != nullptr) {
        // The GDK window and its frame clock exist only once the window is realized, which the
        // show-all above brings about. The handler id is kept so that ui_window_shutdown() can
        // disconnect it.
        GdkFrameClock *clock = gdk_window_get_frame_clock(gtk_widget_get_window(window));
        host->frame_clock_handler = g_signal_connect(
            clock, "update", G_CALLBACK(host->renderer_backend->on_ui_frame_clock), canvas);
        // Keeps the clock ticking even when GTK has nothing to redraw, so the renderer's callback
        // runs for each display frame. ui_window_shutdown() makes the matching end call.
        gdk_frame_clock_begin_updating(clock);
    }
}

// Position and size are applied independently, and true means that at least one of them was. With
// x 100, y unset and a size of 800 by 600 the window is resized but not moved, and the caller does
// not centre it.
bool ui_restore_window_geometry(int index)
{
    GtkWidget *window = ui_get_window_by_index(index);
    if (window == nullptr) {
        return false;
    }
    int x, y, w, h;
    ui_get_window_geometry(index, &x, &y, &w, &h);
    bool done = false;
    if (x != UI_GEOMETRY_UNSET && y != UI_GEOMETRY_UNSET) {
        gtk_window_move(GTK_WINDOW(window), x, y);
        done = true;
    }
    if (w > 0 && h > 0) {
        gtk_window_resize(GTK_WINDOW(window), w, h);
        done = true;
    }
    return done;
}

void ui_restore_window_geometry_all(void)
{
    ui_restore_window_geometry(0);
}

// Only the width is corrected for the aspect; the height stays that of the draw buffer. Mode 1
// uses the configured ratio, mode 2 the chip's pixel ratio, and other modes none. A host width of
// 400 at ratio 0.75 asks for 300.
void ui_canvas_widget_set_natural_size(video_canvas_t *canvas)
{
    video_canvas_host_s *host = canvas_host(canvas);
    if (host->drawing_widget == nullptr) {
        return;
    }
    const video_draw_buffer_t *db = canvas->draw_buffer;
    double w = db->host_width;
    if (canvas->render_config->aspect_mode == 1) {
        w *= canvas->render_config->aspect_ratio;
    } else if (canvas->render_config->aspect_mode == 2) {
        w *= canvas->geometry->pixel_aspect_ratio;
    }
    gtk_widget_set_size_request(host->drawing_widget, (int)w, (int)db->host_height);
}

void ui_update_canvas_sizes(void)
{
    for (int i = 0; i < NUM_WINDOW_SLOTS; i++) {
        video_canvas_t *canvas = ui_get_canvas_by_index(i);
        GtkWidget *window = ui_get_window_by_index(i);
        if (canvas != nullptr && window != nullptr) {
            ui_canvas_widget_set_natural_size(canvas);
            gtk_widget_queue_resize(window);
            // GTK does not go below the minimum size of the contents, so asking for 1 by 1 shrinks
            // the window to fit the new canvas request. Without it a window would keep its old
            // size when the picture gets smaller.
            gtk_window_resize(GTK_WINDOW(window), 1, 1);
        }
    }
}

// Answers from the canvas setting, not from the window, so it is already true while the window
// manager is still carrying out the change.
bool ui_is_fullscreen(void)
{
    int index = ui_get_main_window_index();
    if (index < 0) {
        return false;
    }
    video_canvas_t *canvas = ui_get_active_canvas();
    return canvas != nullptr && canvas->render_config->fullscreen != 0;
}

// Stores the setting, updates the canvas and asks GTK for the change. It does not touch the rows,
// so callers follow it with ui_update_fullscreen_decorations().
void ui_set_fullscreen(bool on)
{
    GtkWindow *target = ui_get_active_window();
    int index = ui_get_main_window_index();
    if (target == nullptr || index < 0) {
        return;
    }
    video_canvas_t *canvas = ui_get_active_canvas();
    if (canvas == nullptr) {
        return;
    }
    resources_set_int_sprintf("%sFullscreen", on ? 1 : 0, chip_name(canvas));
    // Has to come before the GTK call: on_window_state_event() compares the window's state with
    // this value and would otherwise see a difference and call back in here.
    canvas->render_config->fullscreen = on ? 1 : 0;
    if (on) {
        gtk_window_fullscreen(target);
    } else {
        gtk_window_unfullscreen(target);
    }
}

void ui_update_fullscreen_decorations(void)
{
    int index = ui_get_main_window_index();
    if (index < 0) {
        return;
    }
    video_canvas_t *canvas = ui_get_active_canvas();
    if (canvas == nullptr) {
        return;
    }
    // A normal window always counts as decorated; a fullscreen one does when the user has asked to
    // keep its decorations. Without decoration all four rows around the canvas are hidden,
    // whatever their own toggles say.
    bool decorated = !canvas->render_config->fullscreen || ui_get_fullscreen_decorations();
    // The CRT and mixer rows follow their status bar toggles.
    GtkWidget *window = ui_get_window_by_index(index);
    show_row(index, ROW_MENU, decorated);
    show_row(index, ROW_CRT, decorated && ui_statusbar_crt_controls_enabled(window));
    show_row(index, ROW_MIXER, decorated && ui_statusbar_mixer_controls_enabled(window));
    int show_status = 0;
    // A status bar setting that cannot be read leaves the bar hidden.
    if (resources_get_int_sprintf("%sShowStatusbar", &show_status, chip_name(canvas)) < 0) {
        show_status = 0;
    }
    show_row(index, ROW_STATUS, decorated && show_status);
}

void ui_enable_crt_controls(bool on)
{
    int index = ui_get_main_window_index();
    if (index < 0 || index >= NUM_WINDOW_SLOTS) {
        return;
    }
    show_row(index, ROW_CRT, on);
    // GTK enlarges a window by itself when a new row needs room but does not shrink it when the
    // row goes. The 1 by 1 request gives the freed height back.
    if (!on && ui_get_window_by_index(index) != nullptr) {
        gtk_window_resize(GTK_WINDOW(ui_get_window_by_index(index)), 1, 1);
    }
}

void ui_enable_mixer_controls(bool on)
{
    int index = ui_get_main_window_index();
    if (index < 0 || index >= NUM_WINDOW_SLOTS) {
        return;
    }
    show_row(index, ROW_MIXER, on);
    if (!on && ui_get_window_by_index(index) != nullptr) {
        gtk_window_resize(GTK_WINDOW(ui_get_window_by_index(index)), 1, 1);
    }
}

// Undoes ui_show_main_window() and then destroys each window. The canvas is fetched before its
// slot is cleared, because the lookup goes through that slot.
void ui_window_shutdown(void)
{
    for (int slot = 0; slot < 2; slot++) {
        GtkWidget *window = ui_get_window_by_index(slot);
        video_canvas_t *canvas = ui_get_canvas_by_index(slot);
        if (window == nullptr) {
            continue;
        }
        // Cleared before the destruction, so signals sent while the window goes down find no slot
        // and its handlers return early.
        ui_clear_window_slot(slot);
        if (canvas != nullptr && canvas_host(canvas)->drawing_widget != nullptr
            && gtk_widget_get_window(window) != nullptr) {
            GdkFrameClock *clock = gdk_window_get_frame_clock(gtk_widget_get_window(window));
            if (clock != nullptr) {
                // Balances the begin call of ui_show_main_window(). The handler goes too, since
                // the clock would otherwise keep calling the renderer with this canvas.
                gdk_frame_clock_end_updating(clock);
                if (canvas_host(canvas)->frame_clock_handler != 0) {
                    g_signal_handler_disconnect(clock, canvas_host(canvas)->frame_clock_handler);
                    canvas_host(canvas)->frame_clock_handler = 0;
                }
            }
        }
        gtk_widget_destroy(window);
    }
}
