// The pointer over the drawing widget: the emulated mouse while the mouse is
// grabbed (relative motion from a fixed centre, buttons, wheel), otherwise
// the light pen's position in emulated pixels; and the cursor's shape.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>

#include "framework/core/log.h"
#include "framework/machine/main.h"
#include "framework/settings/resources.h"
#include "ports/joyport/lightpen.h"
#include "ports/joyport/mouse.h"
#include "ui/window/canvas_host.h"
#include "ui/window/kbd.h"
#include "ui/core/ui.h"
#include "ui/core/ui_windows.h"
#include "ui/window/uiwindow_internal.h"

namespace {

// Turns GTK pointer events on a canvas into input for the emulated machine. While captured, each
// motion is measured from the window centre, reported as a mouse movement, and the pointer is
// warped back; otherwise it is scaled to emulated pixels and stored in the canvas host, where
// ui_update_lightpen picks it up. Buttons go to the stored mask and, with the grab enabled, to the
// registered callbacks too. A per-frame tick chooses the cursor. The canvas lock guards the stored
// position and buttons.
log_t mouse_log = LOG_DEFAULT;
mouse_func_t callbacks{};
bool captured = false;
// In device pixels relative to the first window, the units XWarpPointer takes; GTK's own
// coordinates are smaller by the scale factor.
int centre_x = 0, centre_y = 0;
int pointer_still = 0;
bool window_focus_lost = false;
bool width_mismatch_logged = false;

bool lightpen_active(void)
{
    return lightpen_enabled() != 0;
}

void warp_to_centre(void)
{
    GtkWidget *window = ui_get_window_by_index(0);
    if (window == nullptr || gtk_widget_get_window(window) == nullptr) {
        return;
    }
    GdkWindow *gdk_window = gtk_widget_get_window(window);
    Display *display = GDK_WINDOW_XDISPLAY(gdk_window);
    // With no source window the warp is unconditional, and the target is relative to the
    // destination window. The flush sends it at once instead of leaving it in Xlib's buffer.
    XWarpPointer(display, None, GDK_WINDOW_XID(gdk_window), 0, 0, 0, 0, centre_x, centre_y);
    XFlush(display);
}

void set_cursor(GtkWidget *widget, GdkCursor *cursor)
{
    GdkWindow *w = gtk_widget_get_window(widget);
    if (w != nullptr) {
        gdk_window_set_cursor(w, cursor);
    }
}

gboolean on_canvas_pointer_tick(GtkWidget *widget, GdkFrameClock *clock, gpointer data)
{
    video_canvas_t *canvas = static_cast<video_canvas_t *>(data);
    video_canvas_host_s *host = canvas_host(canvas);
    // The count before this tick decides: after a motion resets it to 0, the next 60 ticks see 0
    // to 59 and the 61st sees 60, which hides an idle pointer, about a second at 60 Hz. An active
    // light pen is exempt.
    int still = pointer_still++;
    bool pen = lightpen_active();
    // Lost focus comes before the grab, so the user gets a visible pointer back in other windows.
    // A null cursor means the parent window's cursor is used.
    if (window_focus_lost) {
        set_cursor(widget, nullptr);
    } else if (ui_mouse_grab_enabled() || (!pen && still > 59)) {
        if (host->blank_cursor == nullptr) {
            host->blank_cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), "none");
        }
        set_cursor(widget, host->blank_cursor);
    } else if (pen) {
        if (host->crosshair_cursor == nullptr) {
            host->crosshair_cursor =
                gdk_cursor_new_from_name(gtk_widget_get_display(widget), "crosshair");
        }
        set_cursor(widget, host->crosshair_cursor);
    } else {
        set_cursor(widget, nullptr);
    }
    return G_SOURCE_CONTINUE;
}

void ensure_tick(video_canvas_t *canvas, GtkWidget *widget)
{
    video_canvas_host_s *host = canvas_host(canvas);
    // An id of 0 means no tick is installed. Both enter and motion events come here, so the test
    // keeps a second callback from being added.
    if (host->pointer_tick_id == 0) {
        host->pointer_tick_id =
            gtk_widget_add_tick_callback(widget, on_canvas_pointer_tick, canvas, nullptr);
    }
}

gboolean on_canvas_crossing(GtkWidget *widget, GdkEventCrossing *event, gpointer data)
{
    video_canvas_t *canvas = static_cast<video_canvas_t *>(data);
    video_canvas_host_s *host = canvas_host(canvas);
    // Other modes report crossings caused by a grab starting or ending, not by the pointer moving
    // over the edge.
    if (event->mode != GDK_CROSSING_NORMAL) {
        return FALSE;
    }
    if (event->type == GDK_ENTER_NOTIFY) {
        pointer_still = 0;
        ensure_tick(canvas, widget);
        return FALSE;
    }
    // Leaving while grabbed in a focused window only recentres the pointer; the tick stays, so the
    // cursor remains hidden. Otherwise this is a real leave and the state below is cleared.
    GtkWidget *top = gtk_widget_get_toplevel(widget);
    if (ui_mouse_grab_enabled() && GTK_IS_WINDOW(top)
        && gtk_window_has_toplevel_focus(GTK_WINDOW(top))) {
        ui_mouse_grab_capture();
        return FALSE;
    }
    set_cursor(widget, nullptr);
    if (host->pointer_tick_id != 0) {
        gtk_widget_remove_tick_callback(widget, host->pointer_tick_id);
        host->pointer_tick_id = 0;
    }
    // A position of -1, -1 stands for a pointer off the picture. The three fields change under the
    // lock so that ui_update_lightpen reads them as one set.
    pthread_mutex_lock(&canvas->lock);
    host->pointer_x = -1;
    host->pointer_y = -1;
    host->pointer_buttons = 0;
    pthread_mutex_unlock(&canvas->lock);
    return FALSE;
}

gboolean on_canvas_motion(GtkWidget *widget, GdkEventMotion *event, gpointer data)
{
    video_canvas_t *canvas = static_cast<video_canvas_t *>(data);
    video_canvas_host_s *host = canvas_host(canvas);
    pointer_still = 0;
    if (event->type != GDK_MOTION_NOTIFY) {
        return FALSE;
    }
    pthread_mutex_lock(&canvas->lock);
    ensure_tick(canvas, widget);
    if (captured) {
        int ox = 0, oy = 0;
        gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &ox,
                                         &oy);
        int s = gtk_widget_get_scale_factor(widget);
        // Widget coordinates are moved to the toplevel and scaled to device pixels before
        // comparing: with scale 2, offset 0, x 210 and centre 400, dx is 2 * 210 - 400 = 20.
        double dx = s * (ox + event->x) - centre_x;
        double dy = s * (oy + event->y) - centre_y;
        // The warp itself causes a motion event at the centre. Its zero delta stops here; without
        // this test each warp could set off another.
        if (dx != 0 || dy != 0) {
            mouse_host_moved((float)dx, (float)dy);
            warp_to_centre();
        }
    } else {
        double w = host->rendered_width;
        int double_size = 0;
        if (resources_get_int_sprintf("%sDoubleSize", &double_size,
                                      canvas->render_config->chip_name) == 0
            && double_size) {
            // With double size on, the rendered width counts each emulated pixel twice.
            w /= 2;
        }
        const raster_geometry_t *g = canvas->geometry;
        if (w > 0 && (unsigned int)w != g->screen_width && !width_mismatch_logged) {
            log_message(mouse_log,
                        "geometry->screen_size.width (%u) does not match actual rendered width "
                        "(%f)",
                        g->screen_width, w);
            width_mismatch_logged = true;
        }
        // Both lines are inclusive: 16 to 287 gives 272 lines.
        double h = (double)g->last_displayed_line - g->first_displayed_line + 1;
        int x = -1, y = -1;
        if (host->viewport_width > 0 && host->viewport_height > 0) {
            // Maps the viewport onto the emulated picture: with w 384, a viewport at 100 that is
            // 768 wide and an event at 484, x is 384 * 384 / 768 = 192. An empty viewport skips
            // the division and leaves -1.
            x = (int)std::trunc(w * (event->x - host->viewport_x) / host->viewport_width);
            y = (int)std::trunc(h * (event->y - host->viewport_y) / host->viewport_height);
        }
        // Truncation goes towards zero, so a point just left of or above the viewport would become
        // 0 and pass as inside; the raw coordinates are therefore tested as well.
        if (x < 0 || y < 0 || x >= w || y >= h || event->x < host->viewport_x
            || event->y < host->viewport_y) {
            host->pointer_buttons = 0;
            host->pointer_x = -1;
            host->pointer_y = -1;
        } else {
            host->pointer_x = x;
            host->pointer_y = y;
        }
    }
    pthread_mutex_unlock(&canvas->lock);
    return FALSE;
}

gboolean on_canvas_button(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    video_canvas_t *canvas = static_cast<video_canvas_t *>(data);
    video_canvas_host_s *host = canvas_host(canvas);
    bool press = event->type == GDK_BUTTON_PRESS;
    // GTK sends double and triple clicks as extra events beside the ordinary presses, so dropping
    // them loses no click.
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) {
        return FALSE;
    }
    // Left is bit 1 and right is bit 4; other buttons give 0 and leave the mask as it was.
    int bit = event->button == 1 ? 1 : (event->button == 3 ? 4 : 0);
    pthread_mutex_lock(&canvas->lock);
    if (press) {
        host->pointer_buttons |= bit;
    } else {
        host->pointer_buttons &= ~bit;
    }
    pthread_mutex_unlock(&canvas->lock);
    if (ui_mouse_grab_enabled()) {
        // GDK numbers buttons from 1 and the dispatcher from 0, so right, 3, becomes 2. The lock
        // is already released, so the callbacks run without it.
        mousedrv_button_dispatch((int)event->button - 1, press ? 1 : 0);
    }
    return FALSE;
}

gboolean on_canvas_scroll(GtkWidget *widget, GdkEventScroll *event, gpointer data)
{
    if (!ui_mouse_grab_enabled()) {
        return FALSE;
    }
    // Only the sign of delta_y counts: a large and a small scroll each send one press, and a
    // purely horizontal one sends none.
    if (event->direction == GDK_SCROLL_SMOOTH) {
        if (event->delta_y < 0) {
            mousedrv_button_dispatch(3, 1);
        } else if (event->delta_y > 0) {
            mousedrv_button_dispatch(4, 1);
        }
    } else if (event->direction == GDK_SCROLL_UP) {
        mousedrv_button_dispatch(3, 1);
    } else if (event->direction == GDK_SCROLL_DOWN) {
        mousedrv_button_dispatch(4, 1);
    }
    return FALSE;
}

}  // namespace

bool ui_mouse_grab_enabled(void)
{
    int on = 0;
    // A machine without this resource, or a failed read, counts as no grab.
    return resources_exists("Mouse") && resources_get_int("Mouse", &on) == 0 && on != 0;
}

void ui_mouse_window_focus(bool has_focus)
{
    window_focus_lost = !has_focus;
}

void ui_canvas_pointer_connect(video_canvas_t *canvas, GtkWidget *widget)
{
    gtk_widget_add_events(widget, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK
                                      | GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK
                                      | GDK_SMOOTH_SCROLL_MASK);
    g_signal_connect(widget, "enter-notify-event", G_CALLBACK(on_canvas_crossing), canvas);
    g_signal_connect(widget, "leave-notify-event", G_CALLBACK(on_canvas_crossing), canvas);
    g_signal_connect(widget, "motion-notify-event", G_CALLBACK(on_canvas_motion), canvas);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(on_canvas_button), canvas);
    g_signal_connect(widget, "button-release-event", G_CALLBACK(on_canvas_button), canvas);
    g_signal_connect(widget, "scroll-event", G_CALLBACK(on_canvas_scroll), canvas);
}

void ui_mouse_grab_capture(void)
{
    GtkWidget *window = ui_get_window_by_index(0);
    if (!ui_mouse_grab_enabled() || window == nullptr) {
        return;
    }
    captured = true;
    int scale = gtk_widget_get_scale_factor(window);
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window), &w, &h);
    // The window size is in logical pixels: a width of 800 at scale 2 gives a centre of 800 device
    // pixels.
    centre_x = (int)(w * 0.5 * scale);
    centre_y = (int)(h * 0.5 * scale);
    warp_to_centre();
}

void ui_mouse_grab_release(void)
{
    captured = false;
    // Restarts the idle count, so the pointer shows again after the release.
    pointer_still = 0;
}

void ui_update_lightpen(void)
{
    video_canvas_t *canvas = ui_get_canvas_by_index(0);
    if (canvas == nullptr || canvas->host == nullptr) {
        return;
    }
    pthread_mutex_lock(&canvas->lock);
    lightpen_update(0, canvas->host->pointer_x, canvas->host->pointer_y,
                         canvas->host->pointer_buttons);
    pthread_mutex_unlock(&canvas->lock);
}

int mousedrv_resources_init(const mouse_func_t *funcs)
{
    mouse_log = log_open("GTK3 Mouse");
    if (funcs != nullptr) {
        callbacks = *funcs;
    }
    return 0;
}

int mousedrv_cmdline_options_init(void)
{
    return 0;
}

void mousedrv_init(void)
{
}

namespace {

// Reads the setting when it runs, not when it was queued, so after several quick changes the
// latest value decides.
gboolean apply_grab(gpointer data)
{
    (void)data;
    if (ui_mouse_grab_enabled()) {
        ui_mouse_grab_capture();
    } else {
        ui_mouse_grab_release();
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

// The mouse devices call this from the emulation thread too (attached from a
// snapshot or an option): the grab itself is done on the toolkit's thread.
void mousedrv_mouse_changed(void)
{
    bool on = ui_mouse_grab_enabled();
    log_verbose(mouse_log, "Status changed: %d (%s)", on ? 1 : 0, on ? "enabled" : "disabled");
    // The grab needs a window, so console mode stops after the log line.
    if (console_mode) {
        return;
    }
    // Runs apply_grab at once if the caller may own the default main context, otherwise queues it
    // for the thread that does.
    g_main_context_invoke(nullptr, apply_grab, nullptr);
}

// Buttons 0 to 2 are left, middle and right, and 3 and 4 are wheel up and down. A callback that
// was not registered is null and its event is dropped.
void mousedrv_button_dispatch(int button, int pressed)
{
    void (*cb)(int) = nullptr;
    switch (button) {
    case 0: cb = callbacks.mbl; break;
    case 1: cb = callbacks.mbm; break;
    case 2: cb = callbacks.mbr; break;
    case 3: cb = callbacks.mbu; break;
    case 4: cb = callbacks.mbd; break;
    default:
        log_warning(mouse_log, "Strange mouse button %d\n", button);
        return;
    }
    if (cb != nullptr) {
        cb(pressed);
    }
}
