// The machine model list (see machine_model_widget.h).
#include "ui/widgets/machine_model_widget.h"

#include "ui/core/uithread.h"

namespace {

// Builds a radio list of model names and keeps it in step with the machine through callbacks
// shared by all lists. Creation reads the names and the getter, so both must be set first. Signals
// are connected afterwards, so the initial sync reaches no handler; from then on, choosing a model
// runs the setter and then the change handler.
constexpr int MODEL_UNKNOWN = 99;
constexpr int ROW_UNKNOWN = 1;
// Row 0 is the header, so model 0 sits on row 2 and model 3 on row 5.
constexpr int ROW_FIRST_MODEL = 2;

int (*model_getter)(void) = nullptr;
void (*model_setter)(int) = nullptr;
// Ends with a null entry. Only the pointer is kept, so the array must still exist when a list is
// created.
const char *const *model_names = nullptr;
void (*change_handler)(int) = nullptr;

void on_model_toggled(GtkWidget *button, gpointer data)
{
    int model = GPOINTER_TO_INT(data);
    // "toggled" also fires for the button being switched off; only the one switched on may set the
    // model.
    if (model_setter == nullptr || !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) {
        return;
    }
    model_setter(model);
    if (change_handler != nullptr) {
        change_handler(model);
    }
}

}  // namespace

void machine_model_widget_set_getter(int (*getter)(void))
{
    model_getter = getter;
}

void machine_model_widget_set_setter(void (*setter)(int model))
{
    model_setter = setter;
}

void machine_model_widget_set_names(const char *const *names)
{
    model_names = names;
}

void machine_model_widget_set_handler(void (*handler)(int model))
{
    change_handler = handler;
}

GtkWidget *machine_model_widget_create(void)
{
    GtkWidget *grid = gtk_grid_new();
    GtkWidget *header = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(header), "<b>Model</b>");
    gtk_widget_set_halign(header, GTK_ALIGN_START);
    gtk_widget_set_margin_bottom(header, 8);
    gtk_grid_attach(GTK_GRID(grid), header, 0, 0, 1, 1);

    GtkWidget *unknown = gtk_radio_button_new_with_label(nullptr, "Unknown");
    // Users can't pick it, but machine_model_widget_sync can still activate it.
    gtk_widget_set_sensitive(unknown, FALSE);
    gtk_grid_attach(GTK_GRID(grid), unknown, 0, ROW_UNKNOWN, 1, 1);
    GtkWidget *last = unknown;
    for (int i = 0; model_names != nullptr && model_names[i] != nullptr; i++) {
        // Joining the previous button's group makes the whole list, "Unknown" included, mutually
        // exclusive.
        last = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(last),
                                                           model_names[i]);
        gtk_grid_attach(GTK_GRID(grid), last, 0, ROW_FIRST_MODEL + i, 1, 1);
    }
    machine_model_widget_sync(grid, false);
    gtk_widget_show_all(grid);
    return grid;
}

// Walks down from the first model to the first empty cell, deriving the model number from the row.
// Call it once per list: a second call would run the setter twice for each choice.
void machine_model_widget_connect_signals(GtkWidget *widget)
{
    for (int row = ROW_FIRST_MODEL;; row++) {
        GtkWidget *button = gtk_grid_get_child_at(GTK_GRID(widget), 0, row);
        if (button == nullptr) {
            return;
        }
        ui_signal_connect_locked(button, "toggled", G_CALLBACK(on_model_toggled),
                                 GINT_TO_POINTER(row - ROW_FIRST_MODEL),
                                 "\"toggled\"[G_CALLBACK(on_model_toggled)]");
    }
}

void machine_model_widget_sync(GtkWidget *widget, bool notify)
{
    int model = model_getter != nullptr ? model_getter() : MODEL_UNKNOWN;
    if (model < 0) {
        model = MODEL_UNKNOWN;
    }
    // A negative result or no getter ends on "Unknown"; model 4 gives row 6.
    int row = model == MODEL_UNKNOWN ? ROW_UNKNOWN : model + ROW_FIRST_MODEL;
    GtkWidget *button = gtk_grid_get_child_at(GTK_GRID(widget), 0, row);
    // Stays true when no radio button exists at that row, so a requested notification is still
    // sent.
    bool was_active = true;
    if (button != nullptr && GTK_IS_RADIO_BUTTON(button)) {
        was_active = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button));
        // On a list with connected signals, activating another model's button emits "toggled", so
        // the setter runs as well, with the model the getter just returned.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
    }
    // A button that changed state told the handler through on_model_toggled.
    if (notify && change_handler != nullptr && was_active) {
        change_handler(0);
    }
}
