// Scales bound to an int setting. The int scale runs over the setting's own
// values; the custom scale over a display range [min, max] mapped linearly
// onto [low, high]; the power scale over [0, 1000] mapped onto [low, high]
// by a power curve. Each writes the setting when its position stands for a
// different value, and after a refused write shows the setting's value.
#include <cmath>
#include <cstdarg>

#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "ui/widgets/resourcewidgets_internal.h"

namespace {

// How a kind turns a position into a setting value and back.
struct scale_map {
    // Both functions work from the scale's range and object data, so "ResourceLow", "ResourceHigh"
    // and, for the power kind, "Power" must be stored before the first call.
    int (*value_of)(GtkWidget *scale, double position);
    double (*position_of)(GtkWidget *scale, int value);
};

double lower_of(GtkWidget *scale)
{
    return gtk_adjustment_get_lower(gtk_range_get_adjustment(GTK_RANGE(scale)));
}

double upper_of(GtkWidget *scale)
{
    return gtk_adjustment_get_upper(gtk_range_get_adjustment(GTK_RANGE(scale)));
}

int int_value_of(GtkWidget *, double position)
{
    // Drops the fraction: 7.9 stands for 7.
    return (int)position;
}

double int_position_of(GtkWidget *, int value)
{
    return value;
}

const scale_map int_map = {int_value_of, int_position_of};

int custom_value_of(GtkWidget *scale, double position)
{
    int low = resource_widget_get_int(scale, "ResourceLow");
    int high = resource_widget_get_int(scale, "ResourceHigh");
    double lower = lower_of(scale), upper = upper_of(scale);
    // Setting units per display unit. With low 0, high 4096 and a display range of 0 to 2 it is
    // 2048, so position 0.5 stands for 1024. An empty display range gives 0, and each position
    // then stands for low, without a division by zero.
    double j = upper == lower ? 0.0 : (high - low) / (upper - lower);
    // Rounded before the cast, since a product such as 1023.9999 would otherwise be cut to 1023.
    return (int)(low + std::round((position - lower) * j));
}

double custom_position_of(GtkWidget *scale, int value)
{
    int low = resource_widget_get_int(scale, "ResourceLow");
    int high = resource_widget_get_int(scale, "ResourceHigh");
    double lower = lower_of(scale), upper = upper_of(scale);
    // The inverse factor: in the same example 2 / 4096, which takes 1024 back to 0.5. With low
    // equal to high, each value shows at the lower end.
    double k = high == low ? 0.0 : (upper - lower) / (high - low);
    return (value - low) * k + lower;
}

const scale_map custom_map = {custom_value_of, custom_position_of};

double power_of(GtkWidget *scale)
{
    // Object data holds ints, so the exponent is kept in ten-thousandths: 2.5 is stored as 25000.
    return resource_widget_get_int(scale, "Power") / 10000.0;
}

// The top position stands for the highest value, not the one above it.
int power_value_of(GtkWidget *scale, double position)
{
    int low = resource_widget_get_int(scale, "ResourceLow");
    int high = resource_widget_get_int(scale, "ResourceHigh");
    // The curve covers high - low + 1 steps, so that high gets a stretch of its own. With low 0,
    // high 255 and power 2, position 500 gives 256 * 0.25 = 64; position 1000 gives 256, which is
    // cut to 255.
    int value = (int)((high - low + 1) * std::pow((int)position / 1000.0, power_of(scale)) + low);
    return value > high ? high : value;
}

double power_position_of(GtkWidget *scale, int value)
{
    int low = resource_widget_get_int(scale, "ResourceLow");
    int high = resource_widget_get_int(scale, "ResourceHigh");
    double part = (value - low) / (double)(high - low + 1);
    // Undoes the curve with the inverse exponent and rounds to a whole position: 64 of 0 to 255 is
    // 64 / 256 = 0.25, its square root 0.5, so position 500.
    return (int)(std::pow(part, 1.0 / power_of(scale)) * 1000.0 + 0.5);
}

const scale_map power_map = {power_value_of, power_position_of};

// Moves the scale without its handler writing.
void show_position(GtkWidget *scale, double position)
{
    // Setting the range emits "value-changed" at once. Unblocked, the handler would write the
    // value the new position stands for, which rounding or the ends of the range can make
    // different from the one being shown.
    resource_changed_handler_block(scale);
    gtk_range_set_value(GTK_RANGE(scale), position);
    resource_changed_handler_unblock(scale);
}

// Shows the setting's value: a value beyond the scale's range shows at its
// end and is not written back.
gboolean show_int(GtkWidget *scale, int value)
{
    show_position(scale, value);
    return TRUE;
}

// The value-changed handlers: write the value the position stands for.
void write_position(GtkWidget *scale, const scale_map &map, const char *read_failure)
{
    const char *name = resource_widget_get_resource_name(scale);
    int now = 0;
    // Without a readable value there is nothing to compare with or go back to, so nothing is
    // written.
    if (!resource_read_int(name, &now, read_failure)) {
        return;
    }
    int value = map.value_of(scale, gtk_range_get_value(GTK_RANGE(scale)));
    // Several positions can stand for one value, so a small move may need no write. After a
    // refusal the scale returns to the value read before the attempt.
    if (value != now && resources_set_int(name, value) < 0) {
        show_position(scale, map.position_of(scale, now));
    }
}

void on_scale_int_changed(GtkWidget *scale, gpointer data)
{
    write_position(scale, int_map, "on_scale_int_changed(): failed to get value for resource '%s'\n");
}

void on_custom_changed(GtkWidget *scale, gpointer data)
{
    write_position(scale, custom_map, "failed to get value for resource '%s'\n");
}

void on_exp_changed(GtkWidget *scale, gpointer data)
{
    write_position(scale, power_map, "failed to get value for resource '%s'\n");
}

gchar *on_scale_custom_format_value(GtkScale *scale, gdouble value, gpointer data)
{
    // The stored format must take one double, because the position itself is shown.
    return g_strdup_printf(resource_widget_get_string(GTK_WIDGET(scale), "DisplayFormat"), value);
}

gchar *on_scale_power_format_value(GtkScale *scale, gdouble value, gpointer data)
{
    // Here the format must take one int: the value the position stands for is shown, not the
    // position between 0 and 1000.
    return g_strdup_printf(resource_widget_get_string(GTK_WIDGET(scale), "DisplayFormat"),
                           power_value_of(GTK_WIDGET(scale), value));
}

// A scale over [lower, upper] bound to `name`, its value stored as
// "ResourceOrig" (0 when unreadable).
GtkWidget *scale_new(const char *name, GtkOrientation orientation, double lower, double upper,
                     double step, int *value)
{
    GtkWidget *scale = gtk_scale_new_with_range(orientation, lower, upper, step);
    resource_widget_set_resource_name(scale, name);
    // A failed read sets *value to 0, and this 0 is then what a reset returns to.
    resource_read_int(name, value, "failed to get value for resource '%s'\n");
    resource_widget_set_int(scale, "ResourceOrig", *value);
    return scale;
}

// The display scales: their range, format and handlers.
void display_setup(GtkWidget *scale, int low, int high, const char *display_format,
                   GCallback format_value)
{
    // Goes before any mapping and before the format handler is connected, as both read these
    // entries.
    resource_widget_set_int(scale, "ResourceLow", low);
    resource_widget_set_int(scale, "ResourceHigh", high);
    resource_widget_set_string(scale, "DisplayFormat", display_format);
    resource_widget_set_int(scale, "FormatHandler",
                            (int)g_signal_connect(scale, "format-value", format_value, nullptr));
}


}  // namespace

GtkWidget *okra_gtk3_resource_scale_int_new(const char *name, GtkOrientation orientation,
                                            int low, int high, int step)
{
    int value = 0;
    GtkWidget *scale = scale_new(name, orientation, low, high, step, &value);
    gtk_scale_set_digits(GTK_SCALE(scale), 0);
    // Set while no handler is connected: a value beyond the range shows at its end, and the
    // setting is left as it is.
    gtk_range_set_value(GTK_RANGE(scale), value);
    resource_changed_handler_set(scale, RESOURCE_CONNECT_LOCKED(scale, "value-changed",
                                                       on_scale_int_changed, nullptr));
    gtk_widget_show(scale);
    return scale;
}

GtkWidget *okra_gtk3_resource_scale_int_new_sprintf(const char *format,
                                                    GtkOrientation orientation, int low,
                                                    int high, int step, ...)
{
    char name[256];
    va_list ap;
    va_start(ap, step);
    resource_name_vformat(name, format, ap);
    va_end(ap);
    return okra_gtk3_resource_scale_int_new(name, orientation, low, high, step);
}

// Only moves the scale; the connected handler does the writing. TRUE is returned even if the
// setting refuses the value and the scale moves back.
gboolean okra_gtk3_resource_scale_int_set(GtkWidget *widget, int value)
{
    gtk_range_set_value(GTK_RANGE(widget), value);
    return TRUE;
}

// Gives the value shown, which differs from the setting when that lies outside the range.
gboolean okra_gtk3_resource_scale_int_get(GtkWidget *widget, int *value)
{
    *value = (int)gtk_range_get_value(GTK_RANGE(widget));
    return TRUE;
}

gboolean okra_gtk3_resource_scale_int_reset(GtkWidget *widget)
{
    return resource_int_apply(widget, RESOURCE_ORIG, okra_gtk3_resource_scale_int_set);
}

gboolean okra_gtk3_resource_scale_int_factory(GtkWidget *widget)
{
    return resource_int_apply(widget, RESOURCE_FACTORY, okra_gtk3_resource_scale_int_set);
}

gboolean okra_gtk3_resource_scale_int_sync(GtkWidget *widget)
{
    // show_int in place of the setter, so that a setting beyond the range is not overwritten with
    // the end value.
    return resource_int_apply(widget, RESOURCE_CURRENT, show_int);
}

void okra_gtk3_resource_scale_int_set_marks(GtkWidget *widget, int step)
{
    // A step of 0 would never advance the loop, and a negative one would move away from the upper
    // end.
    if (step <= 0) {
        return;
    }
    // Starts at the lower end, not at a multiple of the step: a range of 0 to 100 with step 25
    // gets marks at 0, 25, 50, 75 and 100.
    for (double v = lower_of(widget); v <= upper_of(widget); v += step) {
        gtk_scale_add_mark(GTK_SCALE(widget), v, GTK_POS_BOTTOM, nullptr);
    }
}

GtkWidget *okra_gtk3_resource_scale_custom_new(const char *name, GtkOrientation orientation,
                                               int low, int high, const char *display_format,
                                               double min, double max, double step)
{
    int orig = 0;
    GtkWidget *scale = scale_new(name, orientation, min, max, step, &orig);
    display_setup(scale, low, high, display_format, G_CALLBACK(on_scale_custom_format_value));
    int value = 0;
    if (resources_get_int(name, &value) < 0) {
        log_error(LOG_DEFAULT, "%s(): failed to get value for resource '%s'.",
                  "custom_get_display_value", name);
        value = 0;
    }
    // The conversion needs the limits stored by display_setup. The handler is connected
    // afterwards, so the rounding of the first position cannot reach the setting.
    gtk_range_set_value(GTK_RANGE(scale), custom_position_of(scale, value));
    resource_changed_handler_set(scale, RESOURCE_CONNECT_LOCKED(scale, "value-changed", on_custom_changed,
                                                       nullptr));
    return scale;
}

GtkWidget *okra_gtk3_resource_scale_custom_new_sprintf(const char *format,
                                                       GtkOrientation orientation, int low,
                                                       int high, const char *display_format,
                                                       double min, double max, double step, ...)
{
    va_list ap;
    va_start(ap, step);
    char *name = g_strdup_vprintf(format, ap);
    va_end(ap);
    GtkWidget *scale = okra_gtk3_resource_scale_custom_new(name, orientation, low, high,
                                                           display_format, min, max, step);
    // The scale keeps its own copy of the name, so this one can go.
    g_free(name);
    return scale;
}

// Writes the setting itself and then moves the scale with the handler blocked. The setting thus
// keeps exactly the value given, even where no position stands for it precisely.
gboolean okra_gtk3_resource_scale_custom_set(GtkWidget *widget, int value)
{
    const char *name = resource_widget_get_resource_name(widget);
    int shown = 0;
    // An equal value counts as accepted without a write.
    bool holds = resource_read_int(name, &shown, nullptr) && shown == value;
    gboolean accepted = holds || resources_set_int(name, value) == 0;
    if (accepted) {
        shown = value;
    } else {
        // If this read fails as well, shown becomes 0 and the scale shows the position of 0.
        resource_read_int(name, &shown, nullptr);  // refused: show what the setting holds
    }
    show_position(widget, custom_position_of(widget, shown));
    return accepted;
}

// Worked out from the position, not read from the setting, so it is rounded to what the position
// stands for.
gboolean okra_gtk3_resource_scale_custom_get(GtkWidget *widget, int *value)
{
    *value = custom_value_of(widget, gtk_range_get_value(GTK_RANGE(widget)));
    return TRUE;
}

gboolean okra_gtk3_resource_scale_custom_reset(GtkWidget *widget)
{
    return resource_int_apply(widget, RESOURCE_ORIG, okra_gtk3_resource_scale_custom_set);
}

gboolean okra_gtk3_resource_scale_custom_factory(GtkWidget *widget)
{
    return resource_int_apply(widget, RESOURCE_FACTORY, okra_gtk3_resource_scale_custom_set);
}

gboolean okra_gtk3_resource_scale_custom_sync(GtkWidget *widget)
{
    // The value comes from the setting itself, so the setter finds it equal, writes nothing and
    // only moves the scale.
    return resource_int_apply(widget, RESOURCE_CURRENT, okra_gtk3_resource_scale_custom_set);
}

GtkWidget *okra_gtk3_resource_scale_power_new(const char *name, GtkOrientation orientation,
                                              int low, int high, int step,
                                              const char *display_format, double power)
{
    int value = 0;
    GtkWidget *scale = scale_new(name, orientation, 0, 1000, step, &value);
    // Adding 0.5 rounds to the nearest ten-thousandth, so a product slightly below a whole number
    // is not cut down. It must be stored before the first position is worked out, which divides by
    // the exponent.
    resource_widget_set_int(scale, "Power", (int)(power * 10000.0 + 0.5));
    display_setup(scale, low, high, display_format, G_CALLBACK(on_scale_power_format_value));
    gtk_range_set_value(GTK_RANGE(scale), power_position_of(scale, value));
    resource_changed_handler_set(scale, RESOURCE_CONNECT_LOCKED(scale, "value-changed", on_exp_changed,
                                                       nullptr));
    return scale;
}

gboolean okra_gtk3_resource_scale_power_set(GtkWidget *widget, double value)
{
    // The fraction of value is dropped. The handler stays active and writes the value that the
    // rounded position maps back to.
    gtk_range_set_value(GTK_RANGE(widget), power_position_of(widget, (int)value));
    return TRUE;
}
