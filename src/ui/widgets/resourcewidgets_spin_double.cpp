// Double spin button (a string setting holding a decimal number, written as
// "%16f") and custom spin button (an int setting shown in display units:
// [low, high] mapped linearly onto [min, max] and printed with a format).
// Both write directly and show the setting's value after a refused write.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "ui/widgets/resourcewidgets_internal.h"

namespace {

// The whole text as a number (blanks in front allowed).
bool parse_double(const char *text, double *value)
{
    // A string setting may yield a null text, which counts as "not a number" here so that callers
    // need no test of their own.
    if (text == nullptr) {
        return false;
    }
    char *end = nullptr;
    double v = g_ascii_strtod(text, &end);
    // An empty text, or one with anything after the number such as "1.5x", fails and leaves *value
    // untouched.
    if (end == text || *end != '\0') {
        return false;
    }
    *value = v;
    return true;
}

// The number the string setting holds.
bool setting_double(const char *name, double *value)
{
    const char *text = nullptr;
    return resources_get_string(name, &text) == 0 && parse_double(text, value);
}

// Shows `value` without the change handler writing it.
gboolean show_value(GtkWidget *spin, double value)
{
    // The block covers just this one change. Without it, a value cut off by the button's range
    // would be written back to the setting.
    resource_changed_handler_block(spin);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
    resource_changed_handler_unblock(spin);
    return TRUE;
}

// Compares as numbers, not as text, so a setting of "1.5" is not rewritten as "1.500000" when the
// button shows the same value. If the setting holds no number, the write is attempted anyway, and
// after a refusal there is no old value to go back to.
void on_spin_button_double_value_changed(GtkWidget *spin, gpointer data)
{
    const char *name = resource_widget_get_resource_name(spin);
    double value = gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin));
    double now = 0.0;
    bool known = setting_double(name, &now);
    if (known && now == value) {
        return;
    }
    char text[G_ASCII_DTOSTR_BUF_SIZE];
    // 1.5 becomes "1.500000" with eight blanks in front. parse_double can read that back because
    // g_ascii_strtod skips leading blanks and expects the same decimal point in every locale.
    g_ascii_formatd(text, sizeof text, "%16f", value);
    if (resources_set_string(name, text) < 0 && known) {
        show_value(spin, now);
    }
}

// The custom spin button's mapping.
struct custom_spin {
    // Range of the stored integer. custom_value clamps to it, so low must not exceed high.
    int low, high;
    // Range of the button itself; its value is in these units, not in those of the setting.
    double min, max;
    // Own copy, released in custom_free. It must take exactly one double.
    char *format;
};

// Gives null for a widget that okra_gtk3_resource_spin_custom_new did not make. The callers use
// the result unchecked, so pass only custom spin buttons.
custom_spin *custom_of(GtkWidget *spin)
{
    return static_cast<custom_spin *>(g_object_get_data(G_OBJECT(spin), "CustomSpin"));
}

// GLib calls this when the spin button is finalized or its "CustomSpin" data is replaced, so
// nothing else may free the mapping.
void custom_free(gpointer data)
{
    auto *c = static_cast<custom_spin *>(data);
    g_free(c->format);
    g_free(c);
}

// With [0, 2000] shown as [-1.0, 1.0], one display unit is 1000 steps, so 1500 gives 1500 / 1000 -
// 1.0 = 0.5. The division is in floating point because max - min is a double. high must differ
// from low.
double custom_display(const custom_spin *c, int value)
{
    return (value - c->low) / ((c->high - c->low) / (c->max - c->min)) + c->min;
}

// Inverse of custom_display: in the same mapping 0.5 gives 1.5 * 2000 / 2.0 = 1500. Rounding
// matters because a plain cast would turn 1499.9999 into 1499. max must differ from min.
int custom_value(const custom_spin *c, double shown)
{
    int value = (int)(std::round((shown - c->min) * (c->high - c->low) / (c->max - c->min))
                      + c->low);
    return std::clamp(value, c->low, c->high);
}

// Runs whenever GTK needs the text. Returning TRUE keeps GTK from replacing it with its own
// formatting.
gboolean on_custom_spin_output(GtkSpinButton *spin, gpointer data)
{
    const custom_spin *c = custom_of(GTK_WIDGET(spin));
    gchar *text = g_strdup_printf(c->format, gtk_spin_button_get_value(spin));
    gtk_entry_set_text(GTK_ENTRY(spin), text);
    g_free(text);
    return TRUE;
}

gint on_custom_spin_input(GtkSpinButton *spin, gdouble *new_value, gpointer data)
{
    const char *text = gtk_entry_get_text(GTK_ENTRY(spin));
    char *end = nullptr;
    double value = g_ascii_strtod(text, &end);
    // Unlike parse_double, this accepts text after the number, because the display format may add
    // a unit: "12.0%" reads as 12. Text in front of the number is an error.
    if (end == text) {
        // The spin button takes the value even after an error: keep its own.
        *new_value = gtk_spin_button_get_value(spin);
        return GTK_INPUT_ERROR;
    }
    *new_value = value;
    return TRUE;
}

// Compares in setting units, so display values that round to the same integer cause no write. With
// [0, 10] shown as [0.0, 1.0], both 0.5 and 0.52 give 5.
void on_custom_spin_value_changed(GtkWidget *spin, gpointer data)
{
    const custom_spin *c = custom_of(spin);
    const char *name = resource_widget_get_resource_name(spin);
    int value = custom_value(c, gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin)));
    int now = 0;
    bool known = resource_read_int(name, &now, nullptr);
    if (known && now == value) {
        return;
    }
    if (resources_set_int(name, value) < 0 && known) {
        // The old integer has to be mapped back first, since the button works in display units.
        show_value(spin, custom_display(c, now));
    }
}

// Once the change handler is connected, this also writes the setting; in the constructor it runs
// earlier and only shows. Its signature is the one resource_int_apply takes, like that of
// custom_show_quiet.
gboolean custom_show(GtkWidget *spin, int value)
{
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), custom_display(custom_of(spin), value));
    return TRUE;
}

// Shows the setting's value without writing (one beyond the range shows at
// its end).
gboolean custom_show_quiet(GtkWidget *spin, int value)
{
    return show_value(spin, custom_display(custom_of(spin), value));
}

}  // namespace

GtkWidget *okra_gtk3_resource_spin_double_new(const char *name, double min, double max,
                                              double step)
{
    GtkWidget *spin = gtk_spin_button_new_with_range(min, max, step);
    resource_widget_set_resource_name(spin, name);
    const char *text = nullptr;
    double value = 0.0;
    if (resources_get_string(name, &text) == 0 && parse_double(text, &value)) {
        // Keeps the text, not the number; reset parses it again. Text that did not parse is
        // replaced by "0.0", so reset always has a number to read.
        resource_widget_set_string(spin, "ResourceOrig", text);
    } else {
        value = 0.0;
        resource_widget_set_string(spin, "ResourceOrig", "0.0");
    }
    // Comes before the handler is connected, so the 0.0 shown for an unreadable setting does not
    // overwrite it.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
    resource_changed_handler_set(spin, RESOURCE_CONNECT_LOCKED(spin, "value-changed",
                                                               on_spin_button_double_value_changed,
                                                               nullptr));
    return spin;
}

GtkWidget *okra_gtk3_resource_spin_double_new_sprintf(const char *format, double min, double max,
                                                      double step, ...)
{
    char name[256];
    va_list ap;
    va_start(ap, step);
    resource_name_vformat(name, format, ap);
    va_end(ap);
    return okra_gtk3_resource_spin_double_new(name, min, max, step);
}

// Stores the value as well, through the change handler; the setting receives the value after GTK
// has limited it to the range.
gboolean okra_gtk3_resource_spin_double_set(GtkWidget *widget, double value)
{
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget), value);
    return TRUE;
}

// Reads the setting, not the button. On failure *value keeps what the caller put there, whereas
// the int getter sets it to 0.
gboolean okra_gtk3_resource_spin_double_get(GtkWidget *widget, double *value)
{
    return setting_double(resource_widget_get_resource_name(widget), value);
}

gboolean okra_gtk3_resource_spin_double_reset(GtkWidget *widget)
{
    double value = 0.0;
    return parse_double(resource_widget_get_string(widget, "ResourceOrig"), &value)
           && okra_gtk3_resource_spin_double_set(widget, value);
}

gboolean okra_gtk3_resource_spin_double_factory(GtkWidget *widget)
{
    const char *name = resource_widget_get_resource_name(widget);
    const char *text = nullptr;
    if (resources_get_default_value(name, &text) < 0) {
        log_error(LOG_DEFAULT, "failed to get factory value for resource %s'.", name);
        return FALSE;
    }
    double value = 0.0;
    // Either failure returns before the button is touched, so button and setting keep their
    // values. The log call swaps a null text for "" because "%s" must not get a null pointer.
    if (!parse_double(text, &value)) {
        log_error(LOG_DEFAULT,
                  "factory value '%s' of resource '%s' could not be converted to double.",
                  text != nullptr ? text : "", name);
        return FALSE;
    }
    return okra_gtk3_resource_spin_double_set(widget, value);
}

// An unreadable setting gives FALSE and leaves the button as it was.
gboolean okra_gtk3_resource_spin_double_sync(GtkWidget *widget)
{
    double value = 0.0;
    return okra_gtk3_resource_spin_double_get(widget, &value) && show_value(widget, value);
}

void okra_gtk3_resource_spin_double_set_digits(GtkWidget *widget, int digits)
{
    // Affects the display only: the change handler writes six decimals whatever is set here.
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(widget), digits);
}

GtkWidget *okra_gtk3_resource_spin_custom_new(const char *name, int low, int high,
                                              const char *display_format, double min,
                                              double max, double step)
{
    GtkWidget *spin = gtk_spin_button_new_with_range(min, max, step);
    auto *c = g_new0(custom_spin, 1);
    *c = {low, high, min, max, g_strdup(display_format)};
    // Must come before the "output" and "input" handlers and custom_show, which all fetch the
    // mapping from the widget.
    g_object_set_data_full(G_OBJECT(spin), "CustomSpin", c, custom_free);
    resource_widget_set_resource_name(spin, name);
    // The format may print characters other than digits, which numeric entry would refuse.
    gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(spin), FALSE);
    gchar *low_text = g_strdup_printf(display_format, min);
    gchar *high_text = g_strdup_printf(display_format, max);
    // Sized for the longer of the two end values: "%.1f" with -100 and 100 gives "-100.0" and
    // "100.0", so 6 characters.
    gtk_entry_set_width_chars(GTK_ENTRY(spin),
                              (int)std::max(strlen(low_text), strlen(high_text)));
    g_free(low_text);
    g_free(high_text);
    int value = 0;
    resource_read_int(name, &value, "failed to get value for resource '%s'\n");
    // In setting units; it is mapped to display units only when shown.
    resource_widget_set_int(spin, "ResourceOrig", value);
    g_signal_connect(spin, "output", G_CALLBACK(on_custom_spin_output), nullptr);
    g_signal_connect(spin, "input", G_CALLBACK(on_custom_spin_input), nullptr);
    // Sits between the connections on purpose: "output" is already in place, so the first text
    // uses the format, and "value-changed" is not, so nothing is written.
    custom_show(spin, value);
    resource_changed_handler_set(spin, RESOURCE_CONNECT_LOCKED(spin, "value-changed",
                                                               on_custom_spin_value_changed,
                                                               nullptr));
    return spin;
}

// The variable arguments belong to the setting name in format; display_format is passed on
// unexpanded.
GtkWidget *okra_gtk3_resource_spin_custom_new_sprintf(const char *format, int low, int high,
                                                      const char *display_format, double min,
                                                      double max, double step, ...)
{
    char name[256];
    va_list ap;
    va_start(ap, step);
    resource_name_vformat(name, format, ap);
    va_end(ap);
    return okra_gtk3_resource_spin_custom_new(name, low, high, display_format, min, max, step);
}

gboolean okra_gtk3_resource_spin_custom_set(GtkWidget *widget, int value)
{
    return custom_show(widget, value);
}

// Converts what the button shows and does not read the setting. For a setting beyond the range
// this gives low or high, not the stored value.
gboolean okra_gtk3_resource_spin_custom_get(GtkWidget *widget, int *value)
{
    *value = custom_value(custom_of(widget), gtk_spin_button_get_value(GTK_SPIN_BUTTON(widget)));
    return TRUE;
}

// Goes through custom_show, so the restored value is also written to the setting; sync uses the
// quiet variant and writes nothing.
gboolean okra_gtk3_resource_spin_custom_reset(GtkWidget *widget)
{
    return resource_int_apply(widget, RESOURCE_ORIG, custom_show);
}

gboolean okra_gtk3_resource_spin_custom_factory(GtkWidget *widget)
{
    return resource_int_apply(widget, RESOURCE_FACTORY, custom_show);
}

gboolean okra_gtk3_resource_spin_custom_sync(GtkWidget *widget)
{
    return resource_int_apply(widget, RESOURCE_CURRENT, custom_show_quiet);
}
