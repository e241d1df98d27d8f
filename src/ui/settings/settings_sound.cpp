// The pages of the "Audio" branch: the sound driver, the SID and the sampler.
#include "framework/settings/resources.h"
#include "sound/sampler.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/settings/sid_widgets.h"
#include "ui/core/uithread.h"
#include "ui/settings/uisettings.h"

namespace {

// The stored range and the displayed range are both 0 to `high`, so the percentage shown is the
// stored number itself: with `high` at 200, a setting of 150 reads 150%.
GtkWidget *percent_scale(const char *setting, int high, double step)
{
    GtkWidget *scale = okra_gtk3_resource_scale_custom_new_sprintf(
        "%s", GTK_ORIENTATION_HORIZONTAL, 0, high, "%3.0f%%", 0.0, static_cast<double>(high),
        step, setting);
    gtk_scale_set_value_pos(GTK_SCALE(scale), GTK_POS_RIGHT);
    gtk_widget_set_hexpand(scale, TRUE);
    return scale;
}

// The host device across the four columns, below it one box per column.
GtkWidget *driver_grid(void)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 0);
    gtk_grid_set_column_homogeneous(GTK_GRID(grid), TRUE);
    gtk_widget_set_margin_top(grid, 16);
    GtkWidget *device = sound_device_widget_create();
    gtk_widget_set_margin_bottom(device, 16);
    gtk_grid_attach(GTK_GRID(grid), device, 0, 0, 4, 1);
    // The position in this array is the grid column, so reordering the calls reorders the page.
    // The loop below and the four-column span of the device widget both count on exactly four
    // boxes.
    GtkWidget *boxes[] = {sound_output_widget_create(), sound_sample_rate_widget_create(),
                          sound_buffer_size_widget_create(), sound_fragment_size_widget_create()};
    for (int column = 0; column < 4; column++) {
        gtk_grid_attach(GTK_GRID(grid), boxes[column], column, 1, 1, 1);
    }
    return grid;
}

// The row number itself is stored as the device, which holds because sampler_device_combo appends
// the devices in the order of their array. GTK reports -1 when no row is active, and then the
// setting is left alone.
void on_sampler_device_changed(GtkComboBox *combo, gpointer data)
{
    int row = gtk_combo_box_get_active(combo);
    if (row >= 0) {
        resources_set_int("SamplerDevice", row);
    }
}

GtkWidget *sampler_device_combo(void)
{
    GtkWidget *combo = gtk_combo_box_text_new();
    const sampler_device_t *devices = sampler_get_devices();
    int count = 0;
    // The array ends at an entry without a name, and a null array gives an empty combo. `count`
    // outlives the loop because it bounds the stored row below.
    for (; devices != nullptr && devices[count].name != nullptr; count++) {
        gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(combo), devices[count].name,
                                  devices[count].name);
    }
    int current = -1;
    // A failed read or a row outside the list leaves the combo without a selection. With three
    // devices, 0 to 2 are accepted and a stored 3 selects nothing.
    if (resources_get_int("SamplerDevice", &current) == 0 && current >= 0 && current < count) {
        gtk_combo_box_set_active(GTK_COMBO_BOX(combo), current);
    }
    // Connected after the initial selection, so filling in the current device does not run the
    // handler and write the setting back.
    ui_signal_connect_locked(combo, "changed", G_CALLBACK(on_sampler_device_changed), nullptr,
                             "\"changed\"[G_CALLBACK(on_sampler_device_changed)]");
    return combo;
}

}  // namespace

GtkWidget *settings_sound_page_create(GtkWidget *parent)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_check_button_new("Sound", "Enable sound emulation"), 0, 0,
                    2, 1);
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_check_button_new(
                        "SoundEmulateOnWarp", "Enable sound emulation in warp mode. (Disabling "
                                              "has a negative impact on compatibility)"),
                    0, 1, 2, 1);
    GtkWidget *label = gtk_label_new("Master volume");
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_widget_set_margin_end(label, 8);
    gtk_grid_attach(GTK_GRID(grid), label, 0, 2, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), percent_scale("SoundVolume", 100, 5.0), 1, 2, 1, 1);
    // Spans both columns, so the four driver boxes share the full page width and not just the
    // column of the volume scale.
    gtk_grid_attach(GTK_GRID(grid), driver_grid(), 0, 3, 2, 1);
    gtk_widget_show_all(grid);
    return grid;
}

GtkWidget *settings_sid_page_create(GtkWidget *parent)
{
    return sid_settings_widget_create();
}

GtkWidget *settings_sampler_page_create(GtkWidget *parent)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 16);
    gtk_grid_attach(GTK_GRID(grid), sid_widgets_markup_label("Sampler device"), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), sampler_device_combo(), 1, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), sid_widgets_markup_label("Sampler gain"), 0, 2, 1, 1);
    // The gain scale runs past 100%, up to 200, in steps of 25; the master volume on the sound
    // page stops at 100.
    gtk_grid_attach(GTK_GRID(grid), percent_scale("SamplerGain", 200, 25.0), 1, 2, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), sid_widgets_markup_label("Sampler media file"), 0, 3, 1, 1);
    GtkWidget *file =
        okra_gtk3_resource_filechooser_new("SampleName", GTK_FILE_CHOOSER_ACTION_OPEN);
    okra_gtk3_resource_filechooser_set_custom_title(file, "Select a media file");
    gtk_widget_set_hexpand(file, TRUE);
    gtk_grid_attach(GTK_GRID(grid), file, 1, 3, 1, 1);
    gtk_widget_show_all(grid);
    return grid;
}
