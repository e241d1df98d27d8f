// The mixer controls (see mixer_widget.h).
#include "ui/widgets/mixer_widget.h"

#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/core/uithread.h"

namespace {

// One slider of the mixer: a setting over [low, high] shown as [min, max].
struct mixer_row_t {
    const char *label;
    const char *setting;
    // Both ranges describe the same slider: low and high are setting values, min and max what the
    // user reads. For the bias rows -5000 to 5000 in the setting stands for -5.0 to 5.0 on screen,
    // so the ends of the two pairs must be kept in step.
    int low, high;
    const char *format;
    double min, max, step;
};

constexpr mixer_row_t volume_row = {"Volume", "SoundVolume", 0, 100, "%3.0f%%", 0.0, 100.0, 1.0};

// 6581 family first, then the 8580 family; passband, gain, bias in each.
constexpr mixer_row_t filter_rows[6] = {
    {"CSID 6581 Passband", "SidCsidPassband", 0, 90, "%3.0f%%", 0.0, 90.0, 1.0},
    {"CSID 6581 Gain", "SidCsidGain", 90, 100, "%3.0f%%", 90.0, 100.0, 1.0},
    {"CSID 6581 Filter Bias", "SidCsidFilterBias", -5000, 5000, "%+1.2fmV", -5.0, 5.0, 0.01},
    {"CSID 8580 Passband", "SidCsid8580Passband", 0, 90, "%3.0f%%", 0.0, 90.0, 1.0},
    {"CSID 8580 Gain", "SidCsid8580Gain", 90, 100, "%3.0f%%", 90.0, 100.0, 1.0},
    {"CSID 8580 Filter Bias", "SidCsid8580FilterBias", -5000, 5000, "%+1.2fmV", -5.0, 5.0,
     0.01},
};

// Both style sheets are applied only in the minimal form. The negative margins pull the rows
// closer together than the widgets' own padding would allow.
constexpr char label_css[] = "label { font-size: 80%; margin-top: -2px; margin-bottom: -2px; }";
constexpr char scale_css[] =
    "scale slider { min-width: 10px; min-height: 10px; margin: -3px; }\n"
    "scale { margin-top: -8px; margin-bottom: -8px; }\n"
    "scale value { min-width: 4em; }";

// The state of the single mixer. The widget pointers are borrowed from the grid and cleared when
// it is destroyed, while the two providers are references held here. A non-null volume marks that
// a mixer exists. The filter arrays use the indices of filter_rows.
struct {
    GtkWidget *volume = nullptr;
    GtkWidget *filter_scales[6] = {};
    GtkWidget *filter_labels[6] = {};
    GtkCssProvider *label_provider = nullptr;
    GtkCssProvider *scale_provider = nullptr;
} mixer;

bool is_8580_family(int model)
{
    return model == 1 || model == 2;
}

// A setting that cannot be read counts as 0: for SidModel that selects the first three filter
// rows, for SidEngine it greys the filter sliders.
int setting_or_zero(const char *name)
{
    int value = 0;
    if (resources_get_int(name, &value) < 0) {
        value = 0;
    }
    return value;
}

void on_reset_clicked(GtkWidget *button, gpointer data)
{
    mixer_widget_sid_model_changed();
    okra_gtk3_resource_scale_custom_factory(mixer.volume);
    int model = setting_or_zero("SidModel");
    // Only the current family goes back to factory values, so the hidden family keeps its
    // settings. Model 0 gives rows 0 to 2, model 2 gives first = 3 and so rows 3 to 5; another
    // model gives -1, which skips the loop and resets the volume alone.
    int first = model == 0 ? 0 : is_8580_family(model) ? 3 : -1;
    for (int i = 0; first >= 0 && i < 3; i++) {
        okra_gtk3_resource_scale_custom_factory(mixer.filter_scales[first + i]);
    }
}

// Clears the state without checking which grid was destroyed, so an old mixer must be gone before
// a new one is created. Afterwards a model change finds no volume slider and returns early.
void on_mixer_destroy(GtkWidget *widget, gpointer data)
{
    g_clear_object(&mixer.label_provider);
    g_clear_object(&mixer.scale_provider);
    mixer.volume = nullptr;
    for (int i = 0; i < 6; i++) {
        mixer.filter_scales[i] = nullptr;
        mixer.filter_labels[i] = nullptr;
    }
}

GtkWidget *row_label(const char *text, bool minimal, GtkAlign alignment)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_widget_set_halign(label, alignment);
    if (minimal) {
        okra_gtk3_css_provider_add(label, mixer.label_provider);
    }
    return label;
}

GtkWidget *row_scale(const mixer_row_t &row, bool minimal)
{
    // The setting's name goes in as the argument of "%s", not as the format itself. The row's own
    // format is for the displayed number: "%3.0f%%" shows 75 as " 75%".
    GtkWidget *scale = okra_gtk3_resource_scale_custom_new_sprintf(
        "%s", GTK_ORIENTATION_HORIZONTAL, row.low, row.high, row.format, row.min, row.max,
        row.step, row.setting);
    gtk_widget_set_hexpand(scale, TRUE);
    gtk_scale_set_value_pos(GTK_SCALE(scale), GTK_POS_RIGHT);
    if (minimal) {
        okra_gtk3_css_provider_add(scale, mixer.scale_provider);
    }
    return scale;
}

}  // namespace

GtkWidget *mixer_widget_create(bool minimal, GtkAlign alignment)
{
    int model = 0;
    // The value is not used further; the read only checks that the setting exists, before anything
    // has been built or replaced.
    if (resources_get_int("SidModel", &model) < 0) {
        log_error(LOG_DEFAULT, "failed to get SidModel resource");
        return nullptr;
    }
    GtkCssProvider *labels = okra_gtk3_css_provider_new(label_css);
    // Both providers must exist before the stored ones are replaced, so a failure leaves the mixer
    // state untouched. If only the second fails, the first is released below; g_clear_object
    // accepts a null pointer when the first failed.
    GtkCssProvider *scales = labels != nullptr ? okra_gtk3_css_provider_new(scale_css) : nullptr;
    if (scales == nullptr) {
        g_clear_object(&labels);
        return nullptr;
    }
    g_clear_object(&mixer.label_provider);
    g_clear_object(&mixer.scale_provider);
    // Must be set before the rows are built, since row_label and row_scale take the providers from
    // here.
    mixer.label_provider = labels;
    mixer.scale_provider = scales;

    GtkWidget *grid = okra_gtk3_grid_new_spaced(16, 0);
    gtk_widget_set_margin_start(grid, 8);
    gtk_widget_set_margin_end(grid, 8);
    gtk_widget_set_hexpand(grid, TRUE);
    if (minimal) {
        GtkWidget *header = gtk_label_new(nullptr);
        gtk_label_set_markup(GTK_LABEL(header), "<b><small>Mixer settings</small></b>");
        gtk_widget_set_halign(header, GTK_ALIGN_START);
        gtk_grid_attach(GTK_GRID(grid), header, 0, 0, 1, 1);
    }
    GtkWidget *reset = gtk_button_new_with_label("Reset");
    gtk_widget_set_halign(reset, GTK_ALIGN_END);
    gtk_widget_set_hexpand(reset, FALSE);
    ui_signal_connect_locked(reset, "clicked", G_CALLBACK(on_reset_clicked), nullptr,
                             "\"clicked\"[G_CALLBACK(on_reset_clicked)]");
    gtk_grid_attach(GTK_GRID(grid), reset, 1, 0, 1, 1);

    gtk_grid_attach(GTK_GRID(grid), row_label(volume_row.label, minimal, alignment), 0, 1, 1, 1);
    mixer.volume = row_scale(volume_row, minimal);
    gtk_grid_attach(GTK_GRID(grid), mixer.volume, 1, 1, 1, 1);
    for (int i = 0; i < 6; i++) {
        mixer.filter_labels[i] = row_label(filter_rows[i].label, minimal, alignment);
        mixer.filter_scales[i] = row_scale(filter_rows[i], minimal);
        // Grid row 0 holds the header and the button and row 1 the volume, so the filters take
        // rows 2 to 7. Both families are built once and later only shown or hidden.
        gtk_grid_attach(GTK_GRID(grid), mixer.filter_labels[i], 0, i + 2, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), mixer.filter_scales[i], 1, i + 2, 1, 1);
    }
    g_signal_connect(grid, "destroy", G_CALLBACK(on_mixer_destroy), nullptr);
    gtk_widget_show_all(grid);
    // Has to follow gtk_widget_show_all, which would make the sliders of both families visible
    // again.
    mixer_widget_sid_model_changed();
    return grid;
}

void mixer_widget_sid_model_changed(void)
{
    if (mixer.volume == nullptr) {
        return;
    }
    bool new_family = is_8580_family(setting_or_zero("SidModel"));
    bool engine = setting_or_zero("SidEngine") != 0;
    for (int i = 0; i < 6; i++) {
        // True when the row's half matches the family: with model 1, rows 3 to 5 are shown and 0
        // to 2 hidden. Sensitivity is set on all six sliders, so it is already right when the
        // family changes.
        bool shown = (i >= 3) == new_family;
        gtk_widget_set_visible(mixer.filter_labels[i], shown);
        gtk_widget_set_visible(mixer.filter_scales[i], shown);
        gtk_widget_set_sensitive(mixer.filter_scales[i], engine);
    }
}
