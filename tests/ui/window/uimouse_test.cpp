// The grabbed pointer in-process: with "Mouse" on, motion in the canvas is
// taken as an offset from the window's centre and reaches the mouse as
// relative motion. The pointer is warped, so the test has an X server of its
// own (skipped without Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "ports/joyport/mouse.h"
#include "ui/window/canvas_host.h"
#include "ui/core/ui_windows.h"
#include "ui/window/uiwindow_internal.h"
#include "ui/window_support.h"
#include "video/canvas/video.h"

#include "framework/settings_test_log.h"

namespace {

int mouse_on = 0;

int set_mouse(int value, void *param)
{
    mouse_on = value;
    return 0;
}

// A motion event in the widget's window at (x, y) of the widget.
void move(GtkWidget *widget, double x, double y)
{
    GdkEvent *e = gdk_event_new(GDK_MOTION_NOTIFY);
    e->motion.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    e->motion.x = x;
    e->motion.y = y;
    e->motion.send_event = TRUE;
    gdk_event_set_device(e, gdk_seat_get_pointer(
                                gdk_display_get_default_seat(gtk_widget_get_display(widget))));
    gtk_widget_event(widget, e);
    gdk_event_free(e);
}

TEST(PointerGrab, MotionFromTheCentreReachesTheMouseAsOffsets)
{
    okra_window::PrivateDisplay display;
    if (!display.ok()) {
        GTEST_SKIP() << "needs Xvfb";
    }
    settings_test::fresh_registry();
    const resource_int_t ints[] = {
        {"Mouse", 0, RES_SHARING_LOCAL, 0, &mouse_on, set_mouse, nullptr},
        RESOURCE_INT_LIST_END};
    ASSERT_EQ(resources_register_int(ints), 0);

    video_canvas_t *canvas = video_canvas_new();
    canvas->render_config->chip_name = lib_strdup("VICII");
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    GtkWidget *area = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(window), area);
    ui_canvas_pointer_connect(canvas, area);
    gtk_widget_show_all(window);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    ui_set_window_slot(0, canvas, window);
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window), &w, &h);
    const double cx = w / 2, cy = h / 2;  // the area fills the window

    float dx = 0, dy = 0, x0 = 0, y0 = 0;
    mouse_host_motion(&x0, &y0);
    move(area, cx + 17, cy - 9);  // not grabbed: no relative motion
    mouse_host_motion(&dx, &dy);
    EXPECT_EQ(dx - x0, 0);
    EXPECT_EQ(dy - y0, 0);

    ASSERT_EQ(resources_set_int("Mouse", 1), 0);
    ui_mouse_grab_capture();
    struct Step {
        double x, y;
        float dx, dy;
    };
    const Step steps[] = {{cx + 17, cy - 9, 17, -9}, {cx - 4, cy + 30, -4, 30}, {cx, cy, 0, 0}};
    for (const Step &s : steps) {
        mouse_host_motion(&x0, &y0);
        move(area, s.x, s.y);
        mouse_host_motion(&dx, &dy);
        EXPECT_EQ(dx - x0, s.dx) << s.x << "," << s.y;
        EXPECT_EQ(dy - y0, s.dy) << s.x << "," << s.y;
    }

    ui_mouse_grab_release();
    mouse_host_motion(&x0, &y0);
    move(area, cx + 50, cy + 50);
    mouse_host_motion(&dx, &dy);
    EXPECT_EQ(dx - x0, 0) << "released";

    ui_set_window_slot(0, nullptr, nullptr);
    gtk_widget_destroy(window);
    settings_test::end_registry();  // the log back on standard output
}

}  // namespace
