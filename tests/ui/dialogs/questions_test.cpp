// The JAM and extend-image questions, run in-process on the test's X display
// (skipped without one) and answered by closing them as a window manager's
// close button does, or by a button.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstring>
#include <string>

#include "ui/core/okra_gtk3.h"
#include "ui/core/ui.h"
#include "ui/window_support.h"

namespace {

class Questions : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display()) {
            GTEST_SKIP() << "no X display";
        }
        static char name[] = "okra_test_ui";
        static char *argv[] = {name, nullptr};
        int argc = 1;
        ui_init(&argc, argv);
    }
};

// What the answer timer does to the question once it shows: close it (-1),
// press Enter, or press the button with that label.
struct Answer {
    const char *title;
    const char *button;  // none: closed; kEnter: the Enter key
    bool done = false;
};

const char *const kEnter = "<Enter>";

// The Enter key as the keyboard gives it to the window that has the focus.
void press_enter(GtkWindow *window)
{
    GdkDisplay *display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = GDK_KEY_Return;
    GdkKeymapKey *keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), GDK_KEY_Return,
                                          &keys, &count)) {
        event->key.hardware_keycode = (guint16)keys[0].keycode;
        g_free(keys);
    }
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    event->type = GDK_KEY_RELEASE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

GtkWidget *find_button(GtkWidget *w, const char *label)
{
    if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) != nullptr
        && strcmp(gtk_button_get_label(GTK_BUTTON(w)), label) == 0) {
        return w;
    }
    if (!GTK_IS_CONTAINER(w)) {
        return nullptr;
    }
    GtkWidget *found = nullptr;
    GList *children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList *l = children; l != nullptr && found == nullptr; l = l->next) {
        found = find_button(GTK_WIDGET(l->data), label);
    }
    g_list_free(children);
    return found;
}

gboolean answer(gpointer data)
{
    Answer *a = static_cast<Answer *>(data);
    GList *windows = gtk_window_list_toplevels();
    for (GList *l = windows; l != nullptr && !a->done; l = l->next) {
        GtkWindow *w = GTK_WINDOW(l->data);
        const char *title = gtk_window_get_title(w);
        if (title == nullptr || strcmp(title, a->title) != 0 || !gtk_widget_get_mapped(GTK_WIDGET(w))) {
            continue;
        }
        if (a->button == nullptr) {
            gtk_window_close(w);  // delete-event, as from the title bar
        } else if (a->button == kEnter) {
            press_enter(w);
        } else if (GtkWidget *b = find_button(GTK_WIDGET(w), a->button)) {
            gtk_button_clicked(GTK_BUTTON(b));
        }
        a->done = true;
    }
    g_list_free(windows);
    return a->done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

TEST_F(Questions, EachAnswerOfTheJamAndExtendQuestions)
{
    struct {
        bool jam;
        const char *button;
        int want;
    } cases[] = {
        {true, nullptr, 3},
        {true, kEnter, 3},  // Enter leaves the machine as it is
        {true, "Continue", 3},
        {true, "Reset machine CPU", 0},
        {true, "Power cycle machine", 1},
        {true, "Activate monitor", 2},
        {false, nullptr, 0},
        {false, kEnter, 0},  // Enter leaves the image as it is
        {false, "No, do not extend", 0},
        {false, "Yes, extend", 1},
    };
    for (const auto &c : cases) {
        Answer a{c.jam ? "D'OH!" : "Extend disk image?", c.button};
        g_timeout_add(100, answer, &a);
        int got = c.jam ? jam_dialog_run(nullptr, "   Main CPU: JAM at $080D   ")
                        : extend_image_dialog_run(nullptr, "extend?");
        EXPECT_TRUE(a.done);
        EXPECT_EQ(got, c.want) << a.title << " " << (c.button != nullptr ? c.button : "closed");
    }
}

int confirm_answer = -1;

void confirm_answered(GtkDialog *dialog, gboolean yes)
{
    confirm_answer = yes ? 1 : 0;
}

// A question that follows an action the user chose ("Exit OKRA") goes on
// with it on Enter; Cancel and closing still say no.
TEST_F(Questions, EnterInAConfirmationGoesOnWithTheAction)
{
    const struct {
        const char *button;
        int want;
    } cases[] = {{kEnter, 1}, {"_OK", 1}, {"_Cancel", 0}, {nullptr, 0}};
    for (const auto &c : cases) {
        confirm_answer = -1;
        Answer a{"Exit OKRA", c.button};
        guint source = g_timeout_add(100, answer, &a);
        okra_gtk3_message_confirm(nullptr, confirm_answered, "Exit OKRA",
                                  "Do you really wish to exit OKRA?");
        for (int i = 0; i < 500 && confirm_answer == -1; i++) {
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(10000);
        }
        if (!a.done) {
            g_source_remove(source);
        }
        EXPECT_EQ(confirm_answer, c.want) << (c.button != nullptr ? c.button : "closed");
    }
}

}  // namespace
