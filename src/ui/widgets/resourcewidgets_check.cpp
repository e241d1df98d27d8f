// Check button and switch bound to an int setting used as a boolean. Both
// show the setting in their "active" property.
#include <cstdarg>

#include "ui/widgets/resourcewidgets_internal.h"

// Goes through the property name so that one helper serves GtkCheckButton, which inherits "active"
// from GtkToggleButton, and GtkSwitch, which has its own.
static gboolean shown_state(GtkWidget *widget)
{
    // Must be a gboolean: g_object_get() stores a full int through the pointer, more than a C++
    // bool holds.
    gboolean active = FALSE;
    g_object_get(widget, "active", &active, nullptr);
    return active;
}

// A change made here emits the widget's signal. Once the handler is connected, showing a state
// therefore also writes it, unless the handler is blocked as in sync_state().
static void show_state(GtkWidget *widget, gboolean state)
{
    g_object_set(widget, "active", state, nullptr);
}

static void write_state(GtkWidget *widget)
{
    mediator_t *m = mediator_for_widget(widget);
    if (!mediator_set_boolean(m, shown_state(widget))) {
        // Back to the last accepted state; the handler runs again and writes it.
        show_state(widget, mediator_get_current_boolean(m));
    }
}

static void on_check_button_toggled(GtkWidget *widget, gpointer data)
{
    write_state(widget);
}

// A notify signal passes a GParamSpec ahead of the user data, so the switch needs a handler with
// this signature and can't share the check button's.
static void on_switch_notify_active(GtkWidget *widget, GParamSpec *pspec, gpointer data)
{
    write_state(widget);
}

// Binds a new check button or switch to `name` and shows its value.
static mediator_t *bind_state(GtkWidget *widget, const char *name)
{
    mediator_t *m = mediator_new(widget, name, G_TYPE_BOOLEAN);
    show_state(widget, mediator_get_current_boolean(m));
    return m;
}

// Writes the setting indirectly: the property change runs the signal handler, which calls
// write_state(). The result is TRUE even when the mediator refuses the value and the widget goes
// back to the accepted one.
static gboolean set_state(GtkWidget *widget, gboolean value)
{
    show_state(widget, value);
    return TRUE;
}

static gboolean sync_state(GtkWidget *widget)
{
    mediator_t *m = mediator_for_widget(widget);
    gboolean value = mediator_update_boolean(m);
    if (value != shown_state(widget)) {
        // Without the block, the property change would run the handler and write the value just
        // read back to the setting.
        mediator_handler_block(m);
        show_state(widget, value);
        mediator_handler_unblock(m);
    }
    return TRUE;
}

GtkWidget *okra_gtk3_resource_check_button_new(const char *name, const char *label)
{
    GtkWidget *button = label != nullptr ? gtk_check_button_new_with_label(label)
                                         : gtk_check_button_new();
    // bind_state() shows the value before the handler is connected, so building the widget doesn't
    // write the setting.
    mediator_t *m = bind_state(button, name);
    mediator_set_handler(m, RESOURCE_CONNECT_LOCKED(button, "toggled", on_check_button_toggled,
                                                    nullptr));
    return button;
}

// The variable arguments fill `format`, not `label`; `label` is merely the last named parameter,
// which va_start() needs.
GtkWidget *okra_gtk3_resource_check_button_new_sprintf(const char *format, const char *label, ...)
{
    char name[256];
    va_list ap;
    va_start(ap, label);
    resource_name_vformat(name, format, ap);
    va_end(ap);
    return okra_gtk3_resource_check_button_new(name, label);
}

gboolean okra_gtk3_resource_check_button_set(GtkWidget *widget, gboolean value)
{
    return set_state(widget, value);
}

// Shows the mediator's initial value and lets the "toggled" handler write it. A button that shows
// this value already emits nothing, so nothing is written.
gboolean okra_gtk3_resource_check_button_reset(GtkWidget *widget)
{
    return set_state(widget, mediator_get_initial_boolean(mediator_for_widget(widget)));
}

gboolean okra_gtk3_resource_check_button_factory(GtkWidget *widget)
{
    return set_state(widget, mediator_get_factory_boolean(mediator_for_widget(widget)));
}

gboolean okra_gtk3_resource_check_button_sync(GtkWidget *widget)
{
    return sync_state(widget);
}

void okra_gtk3_resource_check_button_add_callback(GtkWidget *widget,
                                                  mediator_int_callback_t callback)
{
    mediator_set_callback_w(widget, callback);
}

GtkWidget *okra_gtk3_resource_switch_new(const char *name)
{
    GtkWidget *sw = gtk_switch_new();
    gtk_widget_set_hexpand(sw, FALSE);
    gtk_widget_set_vexpand(sw, FALSE);
    mediator_t *m = bind_state(sw, name);
    // Connected after bind_state() for the same reason as in the check button: the first display
    // must not count as a change by the user.
    mediator_set_handler(m, RESOURCE_CONNECT_LOCKED(sw, "notify::active", on_switch_notify_active,
                                                    nullptr));
    return sw;
}

GtkWidget *okra_gtk3_resource_switch_new_sprintf(const char *format, ...)
{
    char name[256];
    va_list ap;
    va_start(ap, format);
    resource_name_vformat(name, format, ap);
    va_end(ap);
    return okra_gtk3_resource_switch_new(name);
}

gboolean okra_gtk3_resource_switch_set(GtkWidget *widget, gboolean value)
{
    return set_state(widget, value);
}

// Can share the check button's code because that touches nothing but the "active" property and the
// widget's mediator.
gboolean okra_gtk3_resource_switch_reset(GtkWidget *widget)
{
    return okra_gtk3_resource_check_button_reset(widget);
}

gboolean okra_gtk3_resource_switch_factory(GtkWidget *widget)
{
    return okra_gtk3_resource_check_button_factory(widget);
}

gboolean okra_gtk3_resource_switch_sync(GtkWidget *widget)
{
    return sync_state(widget);
}

void okra_gtk3_resource_switch_add_callback(GtkWidget *widget, mediator_int_callback_t callback)
{
    mediator_set_callback_w(widget, callback);
}
