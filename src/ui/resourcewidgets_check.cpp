// Check button bound to an int setting used as a boolean.
#include <cstdarg>

#include "ui/resourcewidgets_internal.h"
#include "ui/ui_internal.h"

// Ties a check button to a boolean setting through a mediator attached to the widget. A toggle,
// whether by the user or by the set, reset and factory calls, reaches this handler, which writes
// the new state through the mediator. Sync works in the opposite direction, from the setting to
// the button, with the handler blocked.
static void on_check_button_toggled(GtkWidget *widget, gpointer data)
{
    mediator_t *m = mediator_for_widget(widget);
    gboolean state = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget));
    if (!mediator_set_boolean(m, state)) {
        // Back to the last accepted state; the handler runs again and writes it.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), mediator_get_current_boolean(m));
    }
}

GtkWidget *okra_gtk3_resource_check_button_new(const char *name, const char *label)
{
    GtkWidget *button = label != nullptr ? gtk_check_button_new_with_label(label)
                                         : gtk_check_button_new();
    mediator_t *m = mediator_new(button, name, G_TYPE_BOOLEAN);
    // Set before the handler is connected, so showing the first state does not write the setting.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), mediator_get_current_boolean(m));
    mediator_set_handler(m, ui_signal_connect_locked(
                                button, "toggled", G_CALLBACK(on_check_button_toggled), nullptr,
                                "\"toggled\"[G_CALLBACK(on_check_button_toggled)]"));
    return button;
}

GtkWidget *okra_gtk3_resource_check_button_new_sprintf(const char *format, const char *label, ...)
{
    char name[256];
    va_list ap;
    // The label is the last named parameter, so the variable arguments start after it; they fill
    // in the setting's name only, and the label is used as given.
    va_start(ap, label);
    resource_name_vformat(name, format, ap);
    va_end(ap);
    return okra_gtk3_resource_check_button_new(name, label);
}

gboolean okra_gtk3_resource_check_button_set(GtkWidget *widget, gboolean value)
{
    // The handler is left active on purpose of writing the setting; if the button already has this
    // state, GTK emits no signal and nothing is written.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), value);
    return TRUE;
}

gboolean okra_gtk3_resource_check_button_reset(GtkWidget *widget)
{
    return okra_gtk3_resource_check_button_set(
        widget, mediator_get_initial_boolean(mediator_for_widget(widget)));
}

// Like a reset, but with the mediator's factory value; it takes the same path through the
// "toggled" handler.
gboolean okra_gtk3_resource_check_button_factory(GtkWidget *widget)
{
    return okra_gtk3_resource_check_button_set(
        widget, mediator_get_factory_boolean(mediator_for_widget(widget)));
}

gboolean okra_gtk3_resource_check_button_sync(GtkWidget *widget)
{
    mediator_t *m = mediator_for_widget(widget);
    gboolean value = mediator_update_boolean(m);
    if (value != gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget))) {
        // Without the block, setting the button would run the handler and write the value just
        // read back to the setting.
        mediator_handler_block(m);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), value);
        mediator_handler_unblock(m);
    }
    return TRUE;
}

void okra_gtk3_resource_check_button_add_callback(GtkWidget *widget,
                                                  mediator_int_callback_t callback)
{
    mediator_set_callback_w(widget, callback);
}
