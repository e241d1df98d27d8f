// The keyset dialog: the keys of the eight directions and eight fire
// buttons of keyset joystick A or B, each captured by toggling its button
// and pressing the key (Escape clears it). OK writes all of them.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "ui/window/kbd.h"
#include "ui/core/okra_gtk3.h"
#include "ui/settings/settings_input.h"
#include "ui/core/ui_windows.h"
#include "ui/core/uithread.h"

namespace {

// The grid of the dialog: three columns, six rows; NULL is no key.
const char *const slot_names[] = {
    "NorthWest", "North", "NorthEast", "West",  nullptr, "East",
    "SouthWest", "South", "SouthEast", "Fire",  "Fire2", "Fire3",
    "Fire4",     "Fire5", "Fire6",     "Fire7", "Fire8", nullptr,
};
// A slot number is both the index into the names, keys and buttons and the place in the grid:
// column slot % 3, row slot / 3.
constexpr int slot_count = (int)std::size(slot_names);
// Stops the build when a name is added or removed without keeping the three by six layout.
static_assert(slot_count == 18);

// The open dialog's state (one dialog at a time).
struct keyset_state_t {
    int keyset;                      // 1 (A) or 2 (B)
    int keys[slot_count];            // GDK key values, 0 for none
    GtkWidget *buttons[slot_count];  // NULL for the unused slots
};
// The keys here are a working copy: key presses change them, and the resources are written on OK,
// so Cancel just drops them. The handlers reach the dialog's data through this variable, not
// through their data argument.
keyset_state_t state;

// Needs a slot that has a button, and the key already stored. Key 0, or a key without a name,
// shows as "None". The printf variant escapes the inserted names, so a character such as & cannot
// break the markup.
void relabel(int slot)
{
    const char *key = state.keys[slot] != 0 ? kbd_keyval_name(state.keys[slot]) : nullptr;
    char *markup = g_markup_printf_escaped("%s\n\n<b>%s</b>", slot_names[slot],
                                           key != nullptr ? key : "None");
    GtkWidget *label = gtk_bin_get_child(GTK_BIN(state.buttons[slot]));
    gtk_label_set_markup(GTK_LABEL(label), markup);
    g_free(markup);
}

void on_button_toggled(GtkToggleButton *button, gpointer data)
{
    (void)data;
    // Switching the others off below emits "toggled" for them as well; those nested calls end
    // here. Together this lets at most one button wait for a key.
    if (!gtk_toggle_button_get_active(button)) {
        return;
    }
    for (GtkWidget *other : state.buttons) {
        if (other != nullptr && other != GTK_WIDGET(button)) {
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(other), FALSE);
        }
    }
}

// Gives the key to the slot whose button is down. TRUE stops GTK from handling it further, so
// Return or Escape can be captured without activating OK or closing the dialog; with no button
// down, FALSE leaves them their usual effect.
gboolean on_key_pressed(GtkWidget *dialog, GdkEventKey *event, gpointer data)
{
    (void)dialog;
    (void)data;
    const int key = kbd_fix_keyval(event);
    // Alt is left to GTK and cannot be assigned; a waiting button keeps waiting.
    if (key == GDK_KEY_Alt_L || key == GDK_KEY_Alt_R) {
        return FALSE;
    }
    for (int slot = 0; slot < slot_count; slot++) {
        GtkWidget *button = state.buttons[slot];
        if (button != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) {
            // With "Fire" down (slot 9), Escape stores 0 in keys[9] and the label becomes "None".
            state.keys[slot] = key == GDK_KEY_Escape ? 0 : key;
            relabel(slot);
            // Ends the capture, so the next key press does not overwrite this one.
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), FALSE);
            return TRUE;
        }
    }
    return FALSE;
}

void on_response(GtkDialog *dialog, gint response, gpointer data)
{
    (void)data;
    if (response == GTK_RESPONSE_ACCEPT) {
        for (int slot = 0; slot < slot_count; slot++) {
            // The value stands before the arguments of the name: keyset 1 and slot 1 give
            // "KeySet1North". The first failure ends the loop; slots written before it keep their
            // new values, and the dialog still closes.
            if (slot_names[slot] != nullptr
                && resources_set_int_sprintf("KeySet%d%s", state.keys[slot], state.keyset,
                                             slot_names[slot]) < 0) {
                log_error(LOG_DEFAULT, "failed to set value for resource 'KeySet%d%s\n",
                          state.keyset, slot_names[slot]);
                break;
            }
        }
    } else if (response != GTK_RESPONSE_REJECT) {
        // Closing the window also arrives as a response, but GTK then destroys the dialog by
        // itself.
        return;
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

GtkWidget *keys_grid(void)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(16, 16);
    okra_gtk3_widget_set_margins(grid, 16, 16, 16, 16);
    gtk_grid_set_row_homogeneous(GTK_GRID(grid), TRUE);
    gtk_grid_set_column_homogeneous(GTK_GRID(grid), TRUE);
    for (int slot = 0; slot < slot_count; slot++) {
        // Unused slots need the NULL, as the handlers test for it; it also replaces the pointer of
        // an earlier dialog.
        state.buttons[slot] = nullptr;
        if (slot_names[slot] == nullptr) {
            continue;
        }
        // The empty text makes GTK create the child label that relabel() fills in.
        GtkWidget *button = gtk_toggle_button_new_with_label("");
        GtkWidget *label = gtk_bin_get_child(GTK_BIN(button));
        gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
        // Has to be stored before relabel(), which finds the button through the state.
        state.buttons[slot] = button;
        relabel(slot);
        g_signal_connect(button, "toggled", G_CALLBACK(on_button_toggled), nullptr);
        // Slot 13 ("Fire5") goes to column 1, row 4.
        gtk_grid_attach(GTK_GRID(grid), button, slot % 3, slot / 3, 1, 1);
    }
    return grid;
}

}  // namespace

void keyset_dialog_show(int keyset)
{
    if (keyset != 1 && keyset != 2) {
        log_error(LOG_DEFAULT, "Got invalid keyset number: %d\n", keyset);
        return;
    }
    // Read into a local array first, so that a failed read returns with the state untouched.
    // Unused slots stay 0.
    int keys[slot_count] = {};
    for (int slot = 0; slot < slot_count; slot++) {
        if (slot_names[slot] != nullptr
            && resources_get_int_sprintf("KeySet%d%s", &keys[slot], keyset, slot_names[slot])
                   < 0) {
            log_error(LOG_DEFAULT, "failed to retrieve value for resource 'KeySet%d%s\n", keyset,
                      slot_names[slot]);
            return;
        }
    }
    // The state must be complete before keys_grid() runs, because the labels are made from it.
    state.keyset = keyset;
    std::copy(std::begin(keys), std::end(keys), std::begin(state.keys));

    char title[32];
    // Keyset 1 gives 'A', keyset 2 gives 'B'; the test at the top rules out other values.
    snprintf(title, sizeof title, "Configure keyset %c", 'A' + keyset - 1);
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        title, ui_get_active_window(), GTK_DIALOG_MODAL, "OK", GTK_RESPONSE_ACCEPT, "Cancel",
        GTK_RESPONSE_REJECT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_box_pack_start(GTK_BOX(content), keys_grid(), TRUE, TRUE, 16);
    g_signal_connect(dialog, "key-press-event", G_CALLBACK(on_key_pressed), nullptr);
    ui_signal_connect_locked(dialog, "response", G_CALLBACK(on_response), nullptr,
                             "\"response\"[G_CALLBACK(on_response)]");
    gtk_widget_show_all(dialog);
}
