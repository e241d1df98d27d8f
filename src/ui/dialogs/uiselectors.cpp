// Unit and drive selectors: a label and one row of radio buttons.
#include "ui/dialogs/uiselectors.h"

#include <cstdio>

#include "ui/core/okra_gtk3.h"
#include "ui/core/uithread.h"

namespace {

// Where a row of buttons reports its choice. There is one static record per kind of selector and
// its buttons keep a pointer to it, so creating another selector of that kind redirects the
// earlier one too.
struct selector_state {
    int *target;
    void (*callback)(int);
};
selector_state unit_state;
selector_state drive_state;

void on_toggled(GtkWidget *button, gpointer data)
{
    // Changing a radio choice emits "toggled" twice, for the button going off and for the one
    // coming on. Only the latter reports.
    if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) {
        return;
    }
    auto *state = static_cast<selector_state *>(g_object_get_data(G_OBJECT(button), "Selector"));
    int value = GPOINTER_TO_INT(data);
    if (state->target != nullptr) {
        *state->target = value;
    }
    if (state->callback != nullptr) {
        state->callback(value);
    }
}

GtkWidget *selector_new(const char *title, int first, int last, int value,
                        selector_state *state)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 0);
    GtkWidget *label = gtk_label_new(title);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_grid_attach(GTK_GRID(grid), label, 0, 0, 1, 1);
    GtkWidget *buttons = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(buttons), 8);
    GSList *group = nullptr;
    for (int v = first; v <= last; v++) {
        char text[8];
        snprintf(text, sizeof text, "%d", v);
        GtkWidget *button = gtk_radio_button_new_with_label(group, text);
        group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(button));
        g_object_set_data(G_OBJECT(button), "Selector", state);
        // GTK starts with the first button of a group active. For unit 9, activating 9 switches
        // off 8, whose handler is already connected but returns because 8 is inactive; 9 is
        // connected only afterwards. Building the row therefore does not run the callback.
        if (v == value) {
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
        }
        ui_signal_connect_locked(button, "toggled", G_CALLBACK(on_toggled), GINT_TO_POINTER(v),
                                 "\"toggled\"[G_CALLBACK(on_toggled)]");
        // The column is the offset from `first`: unit 8 goes to 0 and unit 11 to 3.
        // ui_drive_selector_set finds drive buttons by this column.
        gtk_grid_attach(GTK_GRID(buttons), button, v - first, 0, 1, 1);
    }
    gtk_grid_attach(GTK_GRID(grid), buttons, 1, 0, 1, 1);
    // No handler has reported the initial value, so it is stored here.
    if (state->target != nullptr) {
        *state->target = value;
    }
    gtk_widget_show_all(grid);
    return grid;
}

}  // namespace

GtkWidget *ui_unit_selector_new(int unit, int *target, void (*callback)(int))
{
    unit_state = {target, callback};
    return selector_new("Unit #:", 8, 11, unit, &unit_state);
}

GtkWidget *ui_drive_selector_new(int drive, int *target, void (*callback)(int))
{
    drive_state = {target, callback};
    return selector_new("Drive #:", 0, 1, drive, &drive_state);
}

// Any nonzero drive selects button 1. A real change passes through on_toggled and so reaches the
// target and callback; choosing the active drive again emits nothing.
void ui_drive_selector_set(GtkWidget *selector, int drive)
{
    GtkWidget *buttons = gtk_grid_get_child_at(GTK_GRID(selector), 1, 0);
    GtkWidget *button = gtk_grid_get_child_at(GTK_GRID(buttons), drive != 0 ? 1 : 0, 0);
    if (button != nullptr) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
    }
}
