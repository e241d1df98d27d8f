// The SID model box of the machine model page and the boxes of the sound
// driver page: host device, output mode, sample rate, buffer and fragment size.
#include "framework/settings/resources.h"
#include "sound/sound.h"
#include "ui/widgets/mixer_widget.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/settings/sid_widgets.h"
#include "ui/core/uithread.h"

namespace {

// The null row ends the list, as in the tables below. Each number is the value for the setting,
// not the row's position, although the two agree here.
const okra_gtk3_combo_entry_int_t sid_models[] = {
    {"6581", 0}, {"8580", 1}, {"8580 + digi boost", 2}, {nullptr, -1}};

const okra_gtk3_combo_entry_int_t fragment_sizes[] = {{"Very small", 0}, {"Small", 1},
                                                      {"Medium", 2},     {"Large", 3},
                                                      {"Very large", 4}, {nullptr, -1}};

const okra_gtk3_combo_entry_int_t output_modes[] = {
    {"System", 0}, {"Mono", 1}, {"Stereo", 2}, {nullptr, -1}};

// Here value and position differ: 44100 is row 3, so a value must never be used as a row index.
const okra_gtk3_combo_entry_int_t sample_rates[] = {
    {"8000 Hz", 8000},   {"11025 Hz", 11025}, {"22050 Hz", 22050},
    {"44100 Hz", 44100}, {"48000 Hz", 48000}, {nullptr, -1}};

typedef void (*model_callback_t)(int model);

// A header above a vertical radio group of the setting.
GtkWidget *radio_box(const char *header, const char *setting,
                     const okra_gtk3_combo_entry_int_t *rows)
{
    // model_group relies on this layout: header in row 0, radio group in row 1 of column 0.
    GtkWidget *grid = okra_gtk3_grid_new_spaced(0, 8);
    gtk_grid_attach(GTK_GRID(grid), sid_widgets_markup_label(header), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_radiogroup_new(setting, rows, GTK_ORIENTATION_VERTICAL), 0,
                    1, 1, 1);
    return grid;
}

// The radio group of a SID model box.
GtkWidget *model_group(GtkWidget *box)
{
    return gtk_grid_get_child_at(GTK_GRID(box), 0, 1);
}

// Tells the mixer first, then the page's own callback. That callback is stored on the surrounding
// box, not on the group, hence the step to the parent.
void on_sid_model_changed(GtkWidget *group, int model)
{
    mixer_widget_sid_model_changed();
    GtkWidget *box = gtk_widget_get_parent(group);
    auto callback = box != nullptr ? reinterpret_cast<model_callback_t>(
                                         g_object_get_data(G_OBJECT(box), "ExtraCallback"))
                                   : nullptr;
    if (callback != nullptr) {
        callback(model);
    }
}

void on_device_changed(GtkComboBox *combo, gpointer data)
{
    // The id is the device name, because each row is added with its name as both id and text. It
    // is null while no row is active, and then the setting stays as it is.
    const char *id = gtk_combo_box_get_active_id(combo);
    if (id != nullptr) {
        resources_set_string("SoundDeviceName", id);
    }
}

}  // namespace

GtkWidget *sid_widgets_markup_label(const char *markup)
{
    GtkWidget *label = gtk_label_new(nullptr);
    // The text is parsed as Pango markup even for plain labels, so "&" and "<" have to be escaped.
    gtk_label_set_markup(GTK_LABEL(label), markup);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    return label;
}

GtkWidget *sid_model_widget_create(GtkWidget *parent)
{
    (void)parent;
    GtkWidget *box = radio_box("<b>SID model</b>", "SidModel", sid_models);
    // Connected once here. The handler looks up "ExtraCallback" at each change, so a page can set
    // its callback later.
    okra_gtk3_resource_radiogroup_add_callback(model_group(box), on_sid_model_changed);
    return box;
}

// Takes the box from sid_model_widget_create, where on_sid_model_changed looks for the pointer. A
// second call replaces the first, and NULL removes it.
void sid_model_widget_set_callback(GtkWidget *widget, void (*callback)(int model))
{
    g_object_set_data(G_OBJECT(widget), "ExtraCallback", reinterpret_cast<gpointer>(callback));
}

void sid_model_widget_sync(GtkWidget *widget)
{
    int model = 0;
    if (resources_get_int("SidModel", &model) < 0) {
        return;
    }
    // The setting holds a model value while the radio group is addressed by row, so the table
    // translates. If the setting cannot be read, the selection stays.
    sid_model_widget_set_index(widget, okra_gtk3_combo_entry_int_get_index(sid_models, model));
}

// n is a row of sid_models, counted from 0. The mixer is told here directly, whether or not
// activating the row runs on_sid_model_changed.
void sid_model_widget_set_index(GtkWidget *widget, int n)
{
    okra_gtk3_grid_activate_nth_toggle(model_group(widget), n);
    mixer_widget_sid_model_changed();
}

GtkWidget *sound_buffer_size_widget_create(void)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(0, 8);
    gtk_grid_attach(GTK_GRID(grid), sid_widgets_markup_label("<b>Buffer size</b>"), 0, 0, 1, 1);
    // A stored size above 150 shows as 150 but stays in the setting until the user changes the
    // button, because the spin button connects its handler after showing the first value.
    gtk_grid_attach(GTK_GRID(grid), okra_gtk3_resource_spin_int_new("SoundBufferSize", 1, 150, 1),
                    0, 1, 1, 1);
    GtkWidget *unit = gtk_label_new("(in milliseconds)");
    gtk_widget_set_halign(unit, GTK_ALIGN_CENTER);
    gtk_grid_attach(GTK_GRID(grid), unit, 0, 2, 1, 1);
    return grid;
}

GtkWidget *sound_device_widget_create(void)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 8);
    // Spans both columns, as the rows below put a label in column 0 and its field in column 1.
    gtk_grid_attach(GTK_GRID(grid), sid_widgets_markup_label("<b>Host device</b>"), 0, 0, 2, 1);

    gtk_grid_attach(GTK_GRID(grid), sid_widgets_markup_label("Device name"), 0, 1, 1, 1);
    GtkWidget *combo = gtk_combo_box_text_new();
    gtk_widget_set_hexpand(combo, TRUE);
    for (int i = 0; i < sound_device_count(); i++) {
        const char *name = sound_device_name(static_cast<unsigned int>(i));
        // The name goes in twice, as id and as text, so that the setting's string can select a row
        // and a selected row gives the string to store.
        gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(combo), name, name);
    }
    const char *current = nullptr;
    if (resources_get_string("SoundDeviceName", &current) == 0 && current != nullptr) {
        // A name that matches no device selects nothing. Since "changed" is connected only
        // afterwards, the setting keeps that name until the user picks a device.
        gtk_combo_box_set_active_id(GTK_COMBO_BOX(combo), current);
    }
    ui_signal_connect_locked(combo, "changed", G_CALLBACK(on_device_changed), nullptr,
                             "\"changed\"[G_CALLBACK(on_device_changed)]");
    gtk_grid_attach(GTK_GRID(grid), combo, 1, 1, 1, 1);

    gtk_grid_attach(GTK_GRID(grid), sid_widgets_markup_label("Driver arguments"), 0, 2, 1, 1);
    GtkWidget *args = okra_gtk3_resource_entry_new("SoundDeviceArg");
    gtk_widget_set_hexpand(args, TRUE);
    gtk_grid_attach(GTK_GRID(grid), args, 1, 2, 1, 1);
    return grid;
}

GtkWidget *sound_fragment_size_widget_create(void)
{
    return radio_box("<b>Fragment size</b>", "SoundFragmentSize", fragment_sizes);
}

GtkWidget *sound_output_widget_create(void)
{
    return radio_box("<b>Output mode</b>", "SoundOutput", output_modes);
}

// The row values are the rates in hertz, so the setting is matched against 44100 and not against a
// row number.
GtkWidget *sound_sample_rate_widget_create(void)
{
    return radio_box("<b>Sample rate</b>", "SoundSampleRate", sample_rates);
}
