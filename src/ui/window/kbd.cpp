// Host keys into the emulated keyboard: every press gets exactly one release,
// auto-repeat is ignored and focus loss releases everything. Also GDK's key
// names for the keymap files.
#include "ui/window/kbd.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>

#include "c64/keyboard/keyboard.h"
#include "framework/core/log.h"
#include "framework/core/mainlock.h"
#include "ui/statusbar/uistatusbar.h"
#include "ui/core/uithread.h"
#include "ui/window/uiwindow_internal.h"
#include "ui/actions/uimenu.h"

namespace {

// One held key as it was at its press. The entry is found again by keycode, the physical key, and
// its keyval and modifiers are replayed at the release. If Shift is let go before the 1 key, the
// release event names "1" while the press was "!"; the stored keyval still releases "!".
struct kbd_pressed_key_t {
    int keyval;
    uint16_t keycode;
    int modifiers;
    int state;
};

// Only the first pressed_count entries are valid, and a hardware keycode stands in the list at
// most once.
constexpr int max_pressed = 200;
kbd_pressed_key_t pressed[max_pressed];
int pressed_count = 0;

// GDK_SHIFT_MASK does not tell which Shift is down, so the side is tracked here from the key
// events themselves. caps_key is true only while Caps Lock is physically held.
bool left_shift = false;
bool right_shift = false;
bool caps_key = false;
int caps_state = 0;

// Linefeed is what a newline typed by a program (xdotool type, an on-screen
// keyboard) arrives as: the end of a line, the 64's RETURN.
int fix_keyval(GdkEventKey *event)
{
    // The event itself is rewritten, so that the accelerator lookup in key_press works with the
    // mapped key as well.
    if (event->keyval == GDK_KEY_Clear) {
        event->keyval = GDK_KEY_KP_Begin;
    } else if (event->keyval == GDK_KEY_KP_Separator) {
        event->keyval = GDK_KEY_KP_Decimal;
    } else if (event->keyval == GDK_KEY_Linefeed) {
        event->keyval = GDK_KEY_Return;
    }
    return (int)event->keyval;
}

// Makes the emulated shift lock follow the host's Caps Lock state, touching it only when the two
// differ. Without a display nothing changes.
void caps_lock_check(void)
{
    GdkDisplay *display = gdk_display_get_default();
    if (display == nullptr) {
        return;
    }
    int host = gdk_keymap_get_caps_lock_state(gdk_keymap_get_for_display(display)) ? 1 : 0;
    if (host != keyboard_get_shiftlock()) {
        keyboard_set_shiftlock(host);
        caps_state = host;
    }
}

// Drops every key at once instead of releasing them one by one. The shift flags go too, because
// their release events may reach another window.
void release_all(void)
{
    pressed_count = 0;
    left_shift = right_shift = caps_key = false;
    keyboard_key_clear();
    caps_lock_check();
}

// Whether a key's accelerator label is the one of the action's hotkey.
bool accel_label_is(const gchar *label, const char *action)
{
    // The hotkey label is owned here and freed. If either label is missing, the answer is false.
    gchar *hotkey = ui_action_get_accel_label(ui_action_get_id(action));
    bool same = label != nullptr && hotkey != nullptr && strcmp(label, hotkey) == 0;
    g_free(hotkey);
    return same;
}

// Accelerators get the key first; what they leave is recorded and passed to the emulated keyboard.
// Each path returns TRUE, so GTK does nothing further with the press.
gboolean key_press(GtkWidget *widget, GdkEventKey *event)
{
    int keyval = fix_keyval(event);
    if (keyval == GDK_KEY_Shift_L) {
        left_shift = true;
    } else if (keyval == GDK_KEY_Shift_R) {
        right_shift = true;
    } else if (keyval == GDK_KEY_Caps_Lock) {
        caps_key = true;
    }
    if (GTK_IS_WINDOW(widget)) {
        // The main lock is let go while GTK runs the accelerator's action, and is taken back
        // before the key state is touched again.
        mainlock_release();
        gboolean taken = gtk_window_activate_key(GTK_WINDOW(widget), event);
        mainlock_obtain();
        if (taken) {
            gchar *label = gtk_accelerator_get_label(
                event->keyval, (GdkModifierType)(event->state & (GDK_SHIFT_MASK
                                                                 | GDK_CONTROL_MASK
                                                                 | GDK_MOD1_MASK)));
            // Keys held during a reset or power cycle stay down in the emulated machine. With
            // other accelerators the held keys are dropped.
            bool keep = accel_label_is(label, "machine-reset-cpu")
                        || accel_label_is(label, "machine-power-cycle");
            g_free(label);
            if (!keep) {
                pressed_count = 0;
                keyboard_key_clear();
                left_shift = right_shift = caps_key = false;
            }
            caps_lock_check();
            return TRUE;
        }
    }
    // Bits are 1 left Shift, 2 right Shift, 4 Control, 16 Mod1 and 32 Mod5; right Shift with
    // Control gives 2 | 4 = 6. A held Caps Lock counts as left Shift, but only if the event
    // reports Shift.
    int mod = 0;
    if (event->state & GDK_SHIFT_MASK) {
        if (left_shift || caps_key) {
            mod |= 1;
        }
        if (right_shift) {
            mod |= 2;
        }
    }
    if (event->state & GDK_CONTROL_MASK) {
        mod |= 4;
    }
    if (event->state & GDK_MOD1_MASK) {
        mod |= 16;
    }
    if (event->state & GDK_MOD5_MASK) {
        mod |= 32;
    }
    // A key that cannot be recorded is swallowed, as its release would find no entry to match.
    if (pressed_count >= max_pressed) {
        return TRUE;
    }
    // Compared by hardware keycode, since the keyval of a repeating key changes when Shift
    // changes.
    for (int i = 0; i < pressed_count; i++) {
        if (pressed[i].keycode == event->hardware_keycode) {
            return TRUE;  // auto-repeat
        }
    }
    pressed[pressed_count++] = {keyval, event->hardware_keycode, mod, (int)event->state};
    keyboard_key_pressed(keyval, mod);
    return TRUE;
}

// Releases the key with the values stored at its press, not with those of the release event.
gboolean key_release(GtkWidget *widget, GdkEventKey *event)
{
    int keyval = fix_keyval(event);
    if (keyval == GDK_KEY_Shift_L) {
        left_shift = false;
    } else if (keyval == GDK_KEY_Shift_R) {
        right_shift = false;
    } else if (keyval == GDK_KEY_Caps_Lock) {
        caps_state = !caps_state;
        caps_key = false;
    }
    for (int i = 0; i < pressed_count; i++) {
        if (pressed[i].keycode == event->hardware_keycode) {
            kbd_pressed_key_t key = pressed[i];
            event->state = (GdkModifierType)key.state;
            // Closes the gap and keeps the order; for the last entry the length is 0.
            memmove(&pressed[i], &pressed[i + 1],
                    sizeof(kbd_pressed_key_t) * (size_t)(pressed_count - i - 1));
            pressed_count--;
            keyboard_key_released(key.keyval, key.modifiers);
            return FALSE;
        }
    }
    // No press is on record, for instance after an accelerator emptied the list, so the whole
    // state is reset.
    release_all();
    return FALSE;
}

}  // namespace

gboolean kbd_event_handler(GtkWidget *widget, GdkEvent *event, gpointer data)
{
    // Done before the handlers run, because fix_keyval rewrites the event.
    if (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE) {
        ui_statusbar_kbd_debug_update(event);
    }
    switch (event->type) {
    case GDK_KEY_PRESS:
        return key_press(widget, &event->key);
    case GDK_KEY_RELEASE:
        return key_release(widget, &event->key);
    case GDK_ENTER_NOTIFY:
    case GDK_LEAVE_NOTIFY:
    case GDK_FOCUS_CHANGE:
        release_all();
        return FALSE;
    default:
        return FALSE;
    }
}

// All six signals share one handler, which tells them apart by event type; both focus signals
// arrive as GDK_FOCUS_CHANGE.
void kbd_connect_handlers(GtkWidget *window)
{
    static const char *const signals[][2] = {
        {"key-press-event", "\"key-press-event\"[G_CALLBACK(kbd_event_handler)]"},
        {"key-release-event", "\"key-release-event\"[G_CALLBACK(kbd_event_handler)]"},
        {"enter-notify-event", "\"enter-notify-event\"[G_CALLBACK(kbd_event_handler)]"},
        {"leave-notify-event", "\"leave-notify-event\"[G_CALLBACK(kbd_event_handler)]"},
        {"focus-in-event", "\"focus-in-event\"[G_CALLBACK(kbd_event_handler)]"},
        {"focus-out-event", "\"focus-out-event\"[G_CALLBACK(kbd_event_handler)]"},
    };
    for (const auto &s : signals) {
        ui_signal_connect_locked(window, s[0], G_CALLBACK(kbd_event_handler), nullptr, s[1]);
    }
}

int kbd_fix_keyval(GdkEventKey *event)
{
    return fix_keyval(event);
}

void kbd_host_init(void)
{
}

int kbd_keyval_from_name(const char *name)
{
    if (name == nullptr) {
        return -1;
    }
    guint value = gdk_keyval_from_name(name);
    if (value == GDK_KEY_VoidSymbol && name[0] == 'U' && name[1] == '+' && name[2] != '\0') {
        // GDK names a key in its Unicode range by its character ("U+0DB3")
        // but does not read that form back.  It is that key again, not the
        // older key a character may also have (U+2202 is not
        // partialderivative), so that a name always reads back as its key.
        char *end = nullptr;
        unsigned long code = strtoul(name + 2, &end, 16);
        // The whole rest must be hexadecimal and within Unicode: "U+0DB3" gives 0x0db3 and so
        // 0x01000db3, while "U+12G" stays unknown. An overflowing number comes back as the largest
        // value and fails the range test.
        if (*end == '\0' && code > 0 && code <= 0x10ffff) {
            value = 0x01000000u | (guint)code;
        }
    }
    return value == GDK_KEY_VoidSymbol ? -1 : (int)value;
}

const char *kbd_keyval_name(int keyval)
{
    return gdk_keyval_name((guint)keyval);
}

// The order is 0 to 4, 6 to 9, decimal point, Enter, with no 5. The caller provides room for 11
// ints.
void kbd_numpad_keyvals_init(int *keyvals)
{
    static const int pad[11] = {GDK_KEY_KP_0, GDK_KEY_KP_1, GDK_KEY_KP_2, GDK_KEY_KP_3,
                                GDK_KEY_KP_4, GDK_KEY_KP_6, GDK_KEY_KP_7, GDK_KEY_KP_8,
                                GDK_KEY_KP_9, GDK_KEY_KP_Decimal, GDK_KEY_KP_Enter};
    memcpy(keyvals, pad, sizeof pad);
}

void ui_trigger_settings_dialog(void)
{
    // The settings window comes with its own work.
}
