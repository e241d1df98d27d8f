// Action groups of the display (fullscreen, status bar, border modes), the
// clipboard, input devices, media recordings and hotkeys.
#include <gtk/gtk.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "c64/keyboard/kbdbuf.h"
#include "framework/core/charset.h"
#include "framework/core/lib.h"
#include "framework/core/mainlock.h"
#include "framework/settings/resources.h"
#include "ui/window/canvas_host.h"
#include "ui/core/ui.h"
#include "ui/core/ui_windows.h"
#include "ui/window/uiwindow.h"
#include "ui/actions/uiaction_ids.h"
#include "ui/actions/uiactions_groups.h"
#include "ui/dialogs/uidialogs.h"
#include "ui/actions/uihotkeys.h"
#include "ui/actions/uimenu.h"
#include "ui/statusbar/uistatusbar.h"
#include "video/output/screenshot.h"

namespace {

// Kept in memory and not read from a setting: it starts out false and flips with each completed
// swap.
bool controlport_swapped = false;

// The name serves as the prefix of per-chip settings. Without a canvas or a chip name in window 0
// it falls back to "VICII", so the setting names built from it stay well formed.
const char *chip_of_window0(void)
{
    video_canvas_t *canvas = ui_get_canvas_by_index(0);
    return canvas != nullptr && canvas->render_config->chip_name != nullptr
               ? canvas->render_config->chip_name
               : "VICII";
}

int get_int(const char *name, int fallback)
{
    int value = fallback;
    // The name is looked up before it is read. After a failed read the fallback is stored again,
    // so the result does not depend on what the call left in value.
    if (!resources_exists(name) || resources_get_int(name, &value) < 0) {
        value = fallback;
    }
    return value;
}

// The format holds one %s for the chip name: "%sShowStatusbar" becomes "VICIIShowStatusbar" when
// the chip is VICII.
int get_chip_int(const char *format, int fallback)
{
    int value = fallback;
    if (resources_get_int_sprintf(format, &value, chip_of_window0()) < 0) {
        value = fallback;
    }
    return value;
}

// Flips an int setting and shows the new value on the action's check items.
void toggle_setting(const char *name, int action)
{
    resources_set_int(name, !get_int(name, 0));
    // The setting is read again instead of reusing the value just computed, so the check mark
    // shows what is really stored even if the change was refused.
    ui_set_check_menu_item_blocked(action, get_int(name, 0) != 0);
}

void fullscreen_action(ui_action_map_t *self)
{
    int index = ui_get_main_window_index();
    // Without main window 0 or 1 there is no menu item to update, so nothing is changed.
    if (index != 0 && index != 1) {
        return;
    }
    // The new state is worked out once, before the switch, and then used for both the window and
    // its check item.
    bool on = !ui_is_fullscreen();
    ui_set_fullscreen(on);
    ui_set_check_menu_item_blocked_for_window(ACTION_FULLSCREEN_TOGGLE, index, on);
    ui_update_fullscreen_decorations();
}

void decorations_action(ui_action_map_t *self)
{
    resources_set_int("FullscreenDecorations", !ui_get_fullscreen_decorations());
    ui_set_check_menu_item_blocked(ACTION_FULLSCREEN_DECORATIONS_TOGGLE,
                                   ui_get_fullscreen_decorations());
    // Runs after the setting has changed, so that the update works from the new value.
    ui_update_fullscreen_decorations();
}

void restore_display_action(ui_action_map_t *self)
{
    ui_restore_display();
}

void statusbar_action(ui_action_map_t *self)
{
    GtkWidget *window = ui_get_window_by_index(0);
    if (window == nullptr || ui_get_canvas_by_index(0) == nullptr) {
        return;
    }
    // An unreadable setting counts as hidden, so the first toggle shows the bar.
    bool show = !get_chip_int("%sShowStatusbar", 0);
    resources_set_int_sprintf("%sShowStatusbar", show ? 1 : 0, chip_of_window0());
    ui_update_fullscreen_decorations();
    ui_set_check_menu_item_blocked_for_window(ACTION_SHOW_STATUSBAR_TOGGLE, 0, show);
    // GTK does not shrink a window below what its contents need, so asking for 1 by 1 makes it fit
    // tightly around them. Without this the space of a hidden bar would stay in the window.
    gtk_window_resize(GTK_WINDOW(window), 1, 1);
}

void statusbar_secondary_action(ui_action_map_t *self)
{
    // This machine has no second main window.
}

// One handler serves the four modes: the row's data is the value written to the setting, for
// example 2 for the debug mode.
void border_mode_action(ui_action_map_t *self)
{
    resources_set_int_sprintf("%sBorderMode", (int)self->data, chip_of_window0());
}

// These handlers finish within the call, so the rows leave blocks and dialog unset and need no
// ui_action_finish. The last flag asks for the UI thread, as the handlers work on GTK windows and
// menu items.
const ui_action_map_t display_actions[] = {
    ui_action_row(ACTION_FULLSCREEN_TOGGLE, fullscreen_action, 0, false, false, true),
    ui_action_row(ACTION_FULLSCREEN_DECORATIONS_TOGGLE, decorations_action, 0, false, false,
                  true),
    ui_action_row(ACTION_RESTORE_DISPLAY, restore_display_action, 0, false, false, true),
    ui_action_row(ACTION_SHOW_STATUSBAR_TOGGLE, statusbar_action, 0, false, false, true),
    ui_action_row(ACTION_SHOW_STATUSBAR_SECONDARY_TOGGLE, statusbar_secondary_action, 0, false,
                  false, true),
    ui_action_rows_end};

const ui_action_map_t border_mode_actions[] = {
    ui_action_row(ACTION_BORDER_MODE_NORMAL, border_mode_action, 0, false, false, true),
    ui_action_row(ACTION_BORDER_MODE_FULL, border_mode_action, 1, false, false, true),
    ui_action_row(ACTION_BORDER_MODE_DEBUG, border_mode_action, 2, false, false, true),
    ui_action_row(ACTION_BORDER_MODE_NONE, border_mode_action, 3, false, false, true),
    ui_action_rows_end};

// Line ends stay; anything else that is not printable ASCII becomes "?".
void edit_copy_action(ui_action_map_t *self)
{
    char *text = charset_get_screen_text("\n");
    if (text == nullptr) {
        return;
    }
    // Bytes are replaced one for one, so this length still holds when the text goes to the
    // clipboard.
    size_t len = strlen(text);
    for (size_t i = 0; i < len; ++i) {
        // isprint is undefined for negative values other than EOF, which a plain char above 127
        // could become.
        auto c = (unsigned char)text[i];
        // The limit of 127 keeps out bytes that some locales count as printable: 65 stays "A",
        // while 228 becomes "?". What remains is ASCII and so valid UTF-8, as GTK expects of
        // clipboard text.
        if (c != 10 && c != 13 && !(c < 127 && isprint(c))) {
            text[i] = '?';
        }
    }
    // GTK makes its own copy, so the text can be freed straight away.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text, (gint)len);
    lib_free(text);
}

void paste_received(GtkClipboard *clipboard, const gchar *text, gpointer data)
{
    // GTK passes null when the clipboard has no text to give.
    if (text == nullptr) {
        return;
    }
    // The received text belongs to GTK and is const, while the conversion works in place, hence
    // the copy.
    char *copy = lib_strdup(text);
    charset_convert_string(copy, CONVERT_TO_PETSCII);
    // The conversion is done before this point, so the main lock is held just for the feed into
    // the keyboard buffer.
    mainlock_obtain();
    kbdbuf_feed(copy);
    mainlock_release();
    lib_free(copy);
}

void edit_paste_action(ui_action_map_t *self)
{
    // The request is asynchronous: this handler may return before the text reaches paste_received.
    gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), paste_received,
                               nullptr);
}

const ui_action_map_t edit_actions[] = {
    ui_action_row(ACTION_EDIT_COPY, edit_copy_action, 0, false, false, true),
    ui_action_row(ACTION_EDIT_PASTE, edit_paste_action, 0, false, false, true),
    ui_action_rows_end};

// Both ports are emptied first so that a device that allows only one
// instance can move; a refused device puts everything back.
void swap_controlport_action(ui_action_map_t *self)
{
    // Both devices must be read before the ports are emptied, or their values would be lost.
    int a = get_int("JoyPort1Device", 0);
    int b = get_int("JoyPort2Device", 0);
    resources_set_int("JoyPort1Device", 0);
    resources_set_int("JoyPort2Device", 0);
    // With device 1 in port 1 and device 3 in port 2, port 2 is given 1 and then port 1 is given
    // 3. If port 2 refuses, port 1 is not tried.
    if (resources_set_int("JoyPort2Device", a) < 0 || resources_set_int("JoyPort1Device", b) < 0) {
        resources_set_int("JoyPort1Device", a);
        resources_set_int("JoyPort2Device", b);
        return;
    }
    // Reached when both ports have accepted their new device. The host joystick assignments then
    // move along with them, and the flag flips last, so a refused swap leaves both untouched.
    int joy1 = get_int("JoyDevice1", 0);
    int joy2 = get_int("JoyDevice2", 0);
    resources_set_int("JoyDevice1", joy2);
    resources_set_int("JoyDevice2", joy1);
    controlport_swapped = !controlport_swapped;
    ui_set_check_menu_item_blocked(ACTION_SWAP_CONTROLPORT_TOGGLE, controlport_swapped);
}

void keyset_action(ui_action_map_t *self)
{
    toggle_setting("KeySetEnable", ACTION_KEYSET_JOYSTICK_TOGGLE);
}

void mouse_grab_action(ui_action_map_t *self)
{
    toggle_setting("Mouse", ACTION_MOUSE_GRAB_TOGGLE);
    // The titles depend on the mouse-grab state, so they are refreshed after the setting has
    // changed.
    ui_update_window_titles();
}

const ui_action_map_t input_actions[] = {
    ui_action_row(ACTION_SWAP_CONTROLPORT_TOGGLE, swap_controlport_action, 0, false, false, true),
    ui_action_row(ACTION_KEYSET_JOYSTICK_TOGGLE, keyset_action, 0, false, false, true),
    ui_action_row(ACTION_MOUSE_GRAB_TOGGLE, mouse_grab_action, 0, false, false, true),
    ui_action_rows_end};

void media_record_action(ui_action_map_t *self)
{
    // The row for this action sets blocks and dialog, and nothing here finishes it: the action
    // stays busy until ui_action_finish is called for ACTION_MEDIA_RECORD.
    ui_media_dialog_show();
}

void media_stop_action(ui_action_map_t *self)
{
    ui_media_stop_recording();
}

void screenshot_quicksave_action(ui_action_map_t *self)
{
    screenshot_ui_auto_screenshot();
}

const ui_action_map_t media_actions[] = {
    ui_action_row(ACTION_MEDIA_RECORD, media_record_action, 0, true, true),
    ui_action_row(ACTION_MEDIA_STOP, media_stop_action, 0, false, false, true),
    ui_action_row(ACTION_SCREENSHOT_QUICKSAVE, screenshot_quicksave_action, 0, false, false,
                  true),
    ui_action_rows_end};

// Serves the six hotkey actions and picks the work by the id in the entry. The default branch is
// ACTION_HOTKEYS_SAVE_TO, so a new row in the table needs a case of its own or it opens the save
// dialog.
void hotkeys_action(ui_action_map_t *self)
{
    switch (self->action) {
    case ACTION_HOTKEYS_CLEAR:
        ui_display_statustext("Clearing all hotkeys.", true);
        ui_hotkeys_clear_all();
        break;
    case ACTION_HOTKEYS_DEFAULT:
        ui_display_statustext("Loading default hotkeys.", true);
        ui_hotkeys_load_default();
        break;
    case ACTION_HOTKEYS_LOAD:
        ui_display_statustext("Reloading current hotkeys.", true);
        // Clearing first lets the reload start from an empty set of hotkeys.
        ui_hotkeys_clear_all();
        ui_hotkeys_reload();
        break;
    case ACTION_HOTKEYS_LOAD_FROM:
        ui_hotkeys_load_dialog_show(nullptr);
        break;
    case ACTION_HOTKEYS_SAVE:
        // The save runs while the argument is evaluated, so this message reports the result; the
        // messages of the other cases appear before their work starts.
        ui_display_statustext(ui_hotkeys_save() ? "Hotkeys saved successfully."
                                                : "Failed to save hotkeys.",
                              true);
        break;
    default:
        ui_hotkeys_save_dialog_show();
        break;
    }
}

// The two rows that open a file dialog set blocks and dialog, and so have to be finished later;
// the other four are done when the handler returns.
const ui_action_map_t hotkeys_actions[] = {
    ui_action_row(ACTION_HOTKEYS_CLEAR, hotkeys_action, 0, false, false, true),
    ui_action_row(ACTION_HOTKEYS_DEFAULT, hotkeys_action, 0, false, false, true),
    ui_action_row(ACTION_HOTKEYS_LOAD, hotkeys_action, 0, false, false, true),
    ui_action_row(ACTION_HOTKEYS_LOAD_FROM, hotkeys_action, 0, true, true, true),
    ui_action_row(ACTION_HOTKEYS_SAVE, hotkeys_action, 0, false, false, true),
    ui_action_row(ACTION_HOTKEYS_SAVE_TO, hotkeys_action, 0, true, true, true),
    ui_action_rows_end};

}  // namespace

void ui_actions_register_display(void)
{
    ui_actions_register(display_actions);
    ui_actions_register(border_mode_actions);
}

void ui_actions_register_edit(void)
{
    ui_actions_register(edit_actions);
}

void ui_actions_register_input(void)
{
    ui_actions_register(input_actions);
}

void ui_actions_register_media(void)
{
    ui_actions_register(media_actions);
}

void ui_actions_register_hotkeys(void)
{
    ui_actions_register(hotkeys_actions);
}

bool ui_get_controlport_swapped(void)
{
    return controlport_swapped;
}

void ui_restore_display(void)
{
    GtkWindow *window = ui_get_active_window();
    if (window == nullptr) {
        return;
    }
    // The toggle would enter fullscreen from a normal window, hence the test. Going through the
    // action also brings the check item and the decorations up to date. This works from within
    // another action's handler because the busy lock is not held while handlers run.
    if (ui_is_fullscreen()) {
        ui_action_trigger(ACTION_FULLSCREEN_TOGGLE);
    }
    // Unmaximizing comes first, since a size request has no visible effect on a maximized window.
    // The 1 by 1 request then shrinks the window to its contents.
    gtk_window_unmaximize(window);
    gtk_window_resize(window, 1, 1);
}

// Sets the check items from the stored values without triggering the actions, which would flip the
// settings instead of showing them.
void ui_display_actions_sync(void)
{
    ui_set_check_menu_item_blocked_for_window(ACTION_FULLSCREEN_TOGGLE, 0,
                                              get_chip_int("%sFullscreen", 0) != 0);
    ui_set_check_menu_item_blocked(ACTION_FULLSCREEN_DECORATIONS_TOGGLE,
                                   ui_get_fullscreen_decorations());
    ui_set_check_menu_item_blocked_for_window(ACTION_SHOW_STATUSBAR_TOGGLE, 0,
                                              get_chip_int("%sShowStatusbar", 0) != 0);
}

void ui_input_actions_sync(void)
{
    ui_set_check_menu_item_blocked(ACTION_MOUSE_GRAB_TOGGLE, get_int("Mouse", 0) != 0);
    // The swap item is skipped on a machine whose name table does not offer the action.
    if (ui_action_is_valid(ACTION_SWAP_CONTROLPORT_TOGGLE)) {
        ui_set_check_menu_item_blocked(ACTION_SWAP_CONTROLPORT_TOGGLE, controlport_swapped);
    }
    ui_set_check_menu_item_blocked(ACTION_KEYSET_JOYSTICK_TOGGLE,
                                   get_int("KeySetEnable", 0) != 0);
}
