// Int spin button bound to an int setting. It writes the setting directly
// and shows the setting's value again when the setting refuses the user's;
// "FakeDigits" shows the integer as a decimal number (1234 as 12.34 with two
// digits).
#include <cmath>
#include <cstdarg>
#include <cstdlib>

#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "ui/widgets/resourcewidgets_internal.h"
#include "ui/core/uithread.h"

// Ties the value of a GTK spin button to an int setting. A change of the button's value runs the
// handler below, which compares it with the setting and writes only a difference. The set, reset
// and factory calls just change the button's value and rely on that handler to store it, while
// sync blocks the handler so that showing a value cannot write one. Fake digits change only the
// text: the button and the setting both keep the plain integer, and the input and output handlers
// convert on the way in and out.
static void on_spin_button_value_changed(GtkWidget *widget, gpointer data)
{
    const char *name = resource_widget_get_resource_name(widget);
    int value = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(widget));
    int now = 0;
    if (resources_get_int(name, &now) == 0 && now == value) {
        return;  // a sync showing the setting's own value
    }
    if (resources_set_int(name, value) < 0) {
        log_error(LOG_DEFAULT, "failed to set resource '%s' to %d\n", name, value);
        // Putting the old value back emits "value-changed" again. That nested call finds the
        // setting equal to the button and returns at the first test, which ends the recursion.
        if (resources_get_int(name, &now) == 0) {
            gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget), now);  // writes nothing
        }
    }
}

// Gives 1 for zero or negative digits. Callers pass 1 to 5, so the result stays at or below
// 100000, far from overflowing an int.
static int power_of_ten(int digits)
{
    int p = 1;
    while (digits-- > 0) {
        p *= 10;
    }
    return p;
}

static gint on_fake_digits_input(GtkSpinButton *spin, gdouble *new_value, gpointer data)
{
    const char *text = gtk_entry_get_text(GTK_ENTRY(spin));
    char *end = nullptr;
    double value = g_ascii_strtod(text, &end);
    // Refuses text without a number and text with anything after it, so "12.3x" is an error and
    // not 12.3.
    if (end == text || *end != '\0') {
        // The spin button takes the value even after an error: keep its own.
        *new_value = gtk_spin_button_get_value(spin);
        return GTK_INPUT_ERROR;
    }
    // With two digits, "12.34" becomes 1234 and "10" becomes 1000. The product may be slightly off
    // a whole number; gtk_spin_button_get_value_as_int rounds to the nearest when the value is
    // read.
    int digits = resource_widget_get_int(GTK_WIDGET(spin), "FakeDigits");
    *new_value = value * power_of_ten(digits);
    return TRUE;
}

static gboolean on_fake_digits_output(GtkSpinButton *spin, gpointer data)
{
    // Indexed by digits - 1, so the range test in okra_gtk3_resource_spin_int_set_fake_digits must
    // match the length of this table.
    static const char *const formats[] = {"%.1f", "%.2f", "%.3f", "%.4f", "%.5f"};
    int digits = resource_widget_get_int(GTK_WIDGET(spin), "FakeDigits");
    double value = gtk_spin_button_get_value(spin) / power_of_ten(digits);
    char text[64];
    g_snprintf(text, sizeof text, formats[digits - 1], value);
    gtk_entry_set_text(GTK_ENTRY(spin), text);
    // TRUE tells GTK that the text is already set; otherwise it would overwrite it with the plain
    // integer.
    return TRUE;
}

GtkWidget *okra_gtk3_resource_spin_int_new(const char *name, int low, int high, int step)
{
    GtkWidget *spin = gtk_spin_button_new_with_range(low, high, step);
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(spin), 0);
    resource_widget_set_resource_name(spin, name);
    resource_widget_set_int(spin, "FakeDigits", 0);
    int value = 0;
    if (resources_get_int(name, &value) < 0) {
        log_error(LOG_DEFAULT, "failed to get current value for resource '%s', defaulting to 0.",
                  name);
        value = 0;
    }
    // Kept for okra_gtk3_resource_spin_int_reset. It is the setting's value as read, even if the
    // button's range cuts it off on display.
    resource_widget_set_int(spin, "ResourceOrig", value);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
    // Connected only after the first value is shown, so that creating the widget never writes the
    // setting.
    resource_changed_handler_set(spin, RESOURCE_CONNECT_LOCKED(spin, "value-changed",
                                                               on_spin_button_value_changed,
                                                               nullptr));
    gtk_widget_show(spin);
    return spin;
}

GtkWidget *okra_gtk3_resource_spin_int_new_sprintf(const char *format, int low, int high,
                                                   int step, ...)
{
    // This buffer ends with the call, so the widget must not keep the pointer itself.
    char name[256];
    va_list ap;
    va_start(ap, step);
    resource_name_vformat(name, format, ap);
    va_end(ap);
    return okra_gtk3_resource_spin_int_new(name, low, high, step);
}

// The handler stays active, so a changed value is also written to the setting. The result is TRUE
// even if the setting refuses it.
gboolean okra_gtk3_resource_spin_int_set(GtkWidget *widget, int value)
{
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget), value);
    return TRUE;
}

// Reads the setting, not the button, so a value outside the button's range comes back uncut.
gboolean okra_gtk3_resource_spin_int_get(GtkWidget *widget, int *value)
{
    const char *name = resource_widget_get_resource_name(widget);
    if (resources_get_int(name, value) < 0) {
        log_error(LOG_DEFAULT, "failed to get value for resource '%s'.", name);
        *value = 0;
        return FALSE;
    }
    return TRUE;
}

gboolean okra_gtk3_resource_spin_int_reset(GtkWidget *widget)
{
    return okra_gtk3_resource_spin_int_set(widget, resource_widget_get_int(widget, "ResourceOrig"));
}

gboolean okra_gtk3_resource_spin_int_factory(GtkWidget *widget)
{
    const char *name = resource_widget_get_resource_name(widget);
    int value = 0;
    if (resources_get_default_value(name, &value) < 0) {
        log_error(LOG_DEFAULT, "failed to get factory value for resource '%s'.", name);
        return FALSE;
    }
    return okra_gtk3_resource_spin_int_set(widget, value);
}

gboolean okra_gtk3_resource_spin_int_sync(GtkWidget *widget)
{
    const char *name = resource_widget_get_resource_name(widget);
    int value = 0;
    if (resources_get_int(name, &value) < 0) {
        log_error(LOG_DEFAULT, "failed to retrieve value for resource '%s'", name);
        return FALSE;
    }
    // With a range of 1 to 150 and a setting of 200, the button shows 150. Unblocked, the handler
    // would see 150 against 200 and store 150.
    if (gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(widget)) != value) {
        // A value beyond the range shows at its end and is not written back.
        resource_changed_handler_block(widget);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget), value);
        resource_changed_handler_unblock(widget);
    }
    return TRUE;
}

// Call it once per widget: g_signal_connect does not look for an earlier connection and would add
// both handlers again.
void okra_gtk3_resource_spin_int_set_fake_digits(GtkWidget *widget, int digits)
{
    if (digits < 1 || digits > 5) {
        return;
    }
    resource_widget_set_int(widget, "FakeDigits", digits);
    g_signal_connect(widget, "input", G_CALLBACK(on_fake_digits_input), nullptr);
    g_signal_connect(widget, "output", G_CALLBACK(on_fake_digits_output), nullptr);
    // gtk_spin_button_new_with_range turns numeric entry on, and with 0 digits that refuses a
    // decimal point. It has to be off before the output handler below inserts one.
    gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(widget), FALSE);
    // Show the value in the new form; the text shown so far is not read back.
    gboolean shown = FALSE;
    g_signal_emit_by_name(widget, "output", &shown);
}
