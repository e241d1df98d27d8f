// Host key events through the window's key handler into the C64 matrix:
// one press per key whatever the auto-repeat, the release of the key that
// was pressed, and everything let go when the focus moves.
#include <gtest/gtest.h>  // before Xlib, whose None macro meets a gtest name
#include <X11/XKBlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <thread>

#include "c64/keyboard/keyboard.h"
#include "c64/cpu/maincpu.h"
#include "framework/core/alarm.h"
#include "framework/core/interrupt.h"
#include "ui/window/uiwindow_internal.h"
#include "ui/window_support.h"

#include "c64/keyboard_test_support.cpp"

namespace {

constexpr uint64_t FRAME = 63 * 312;
constexpr int KEYCODE_A = 38, KEYCODE_SHIFT_L = 50;

class KbdHandler : public keyboard_test::KeyboardMachine {
protected:
    void run(uint64_t cycles)
    {
        cpu->run(cycles);
    }

    // A key event as GDK delivers it to the window.
    static bool key(GdkEventType type, const char *name, int keycode, unsigned int state)
    {
        GdkEvent *e = gdk_event_new(type);
        e->key.keyval = gdk_keyval_from_name(name);
        e->key.hardware_keycode = (guint16)keycode;
        e->key.state = state;
        bool handled = kbd_event_handler(nullptr, e, nullptr);
        gdk_event_free(e);
        return handled;
    }

    static bool nothing_down()
    {
        const keyboard_matrix_t *m = keyboard_get_published_matrix();
        for (int r = 0; r < 16; r++) {
            if (m->rows[r] != 0) {
                return false;
            }
        }
        return true;
    }

};

TEST_F(KbdHandler, AutoRepeatReachesTheMatrixOnce)
{
    for (int i = 0; i < 4; i++) {
        EXPECT_TRUE(key(GDK_KEY_PRESS, "a", KEYCODE_A, 0));
    }
    run(3 * FRAME);
    EXPECT_TRUE(keyboard_test::down(1, 2));
    EXPECT_FALSE(key(GDK_KEY_RELEASE, "a", KEYCODE_A, 0));
    run(3 * FRAME);
    EXPECT_TRUE(nothing_down());
    EXPECT_EQ(publish_count, 2) << "one press and one release";
}

TEST_F(KbdHandler, KeyReleasedAfterItsShiftReleasesTheSameMatrixKey)
{
    key(GDK_KEY_PRESS, "Shift_L", KEYCODE_SHIFT_L, 0);
    key(GDK_KEY_PRESS, "A", KEYCODE_A, GDK_SHIFT_MASK);
    run(3 * FRAME);
    EXPECT_TRUE(keyboard_test::down(1, 2));
    key(GDK_KEY_RELEASE, "Shift_L", KEYCODE_SHIFT_L, GDK_SHIFT_MASK);
    // Without shift the host names the key "a"; the handler releases what it pressed.
    key(GDK_KEY_RELEASE, "a", KEYCODE_A, 0);
    run(4 * FRAME);
    EXPECT_TRUE(nothing_down());
}

TEST_F(KbdHandler, FocusLossAndUnknownReleasesLetEverythingGo)
{
    key(GDK_KEY_PRESS, "a", KEYCODE_A, 0);
    key(GDK_KEY_PRESS, "s", 39, 0);
    run(3 * FRAME);
    EXPECT_TRUE(keyboard_test::down(1, 2));
    GdkEvent *focus = gdk_event_new(GDK_FOCUS_CHANGE);
    EXPECT_FALSE(kbd_event_handler(nullptr, focus, nullptr));
    gdk_event_free(focus);
    run(3 * FRAME);
    EXPECT_TRUE(nothing_down());

    // A key pressed again after the focus came back is a new press.
    key(GDK_KEY_PRESS, "a", KEYCODE_A, 0);
    run(3 * FRAME);
    EXPECT_TRUE(keyboard_test::down(1, 2));
    // A release of a key never pressed here (pressed in another window) clears all.
    key(GDK_KEY_RELEASE, "d", 40, 0);
    run(3 * FRAME);
    EXPECT_TRUE(nothing_down());
}

// A newline typed by a program (xdotool type) comes as Linefeed: the 64's RETURN.
TEST_F(KbdHandler, LinefeedIsTheReturnKey)
{
    key(GDK_KEY_PRESS, "Linefeed", 109, 0);
    run(3 * FRAME);
    EXPECT_TRUE(keyboard_test::down(0, 1));
    key(GDK_KEY_RELEASE, "Linefeed", 109, 0);
    run(3 * FRAME);
    EXPECT_TRUE(nothing_down());
}

// Lets GDK read the server's events until the keymap shows the lock state.
bool host_caps_lock_becomes(bool on)
{
    GdkKeymap *keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    for (int i = 0; i < 500; i++) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if ((gdk_keymap_get_caps_lock_state(keymap) != FALSE) == on) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(KbdHandler, HostCapsLockSetsTheShiftLock)
{
    okra_window::PrivateDisplay display;
    if (!display.ok()) {
        GTEST_SKIP() << "needs Xvfb";
    }
    Display *x = gdk_x11_display_get_xdisplay(gdk_display_get_default());

    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "caps lock on" : "caps lock off");
        XkbLockModifiers(x, XkbUseCoreKbd, LockMask, on ? LockMask : 0);
        XSync(x, False);
        ASSERT_TRUE(host_caps_lock_becomes(on));
        // The state is taken over when the window gains the focus.
        GdkEvent *focus = gdk_event_new(GDK_FOCUS_CHANGE);
        kbd_event_handler(nullptr, focus, nullptr);
        gdk_event_free(focus);
        run(3 * FRAME);
        EXPECT_EQ(keyboard_get_shiftlock(), on ? 1 : 0);
        EXPECT_EQ(keyboard_test::down(1, 7), on) << "left shift in the matrix";
    }
}

}  // namespace
