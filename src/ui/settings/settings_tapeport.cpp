// The tape port devices page: the device on the tape port and the settings of
// the datasette, the tape port clock and the tapecart; only the chosen
// device's controls are sensitive (the datasette's volume always is).
#include <initializer_list>

#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "storage/tape/tapecart.h"
#include "storage/tape/tapeport.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/settings/settings_device_combo.h"
#include "ui/core/uithread.h"
#include "ui/settings/uisettings.h"

namespace {

// The controls of the page being shown whose sensitivity follows the device
// (all NULL while no page is shown).
struct tapeport_page_t {
    // datasette_box has to fill all eight slots, because the sensitivity update walks the whole
    // array without checking for null. The volume scale is deliberately not among them.
    GtkWidget *datasette[8];  // traps, reset with CPU, sound, the five tuning spins
    // Doubles as the mark that a page exists: settings_tapeport_update_sensitivity does nothing
    // while this is null.
    GtkWidget *rtc_save;
    // Filled by tapecart_box. As with the datasette array, a slot left null would be handed to GTK
    // by the update loop.
    GtkWidget *tapecart[5];  // file name, flush, log level, the two checks
};
// One instance serves the whole file: the box builders fill it and the destroy handler of the
// page's grid empties it again.
tapeport_page_t page{};

// The number of each row is the value kept in TapecartLogLevel, and the row without a name ends
// the table.
const okra_gtk3_combo_entry_int_t tapecart_log_levels[] = {
    {"0 (errors only)", 0},
    {"1 (0 + mode changes and command bytes)", 1},
    {"2 (1 + command parameter details)", 2},
    {nullptr, -1},
};

// Each group is compared with `id` on its own, so choosing one device greys the controls of the
// others, and an id that matches none of the three greys them all.
void settings_tapeport_update_sensitivity(int id)
{
    // This tests a single pointer for the whole page. clock_box sets it before tapecart_box has
    // run, so during construction the function may be called only after the last box is built.
    if (page.rtc_save == nullptr) {
        return;
    }
    for (GtkWidget *w : page.datasette) {
        gtk_widget_set_sensitive(w, id == TAPEPORT_DEVICE_DATASETTE);
    }
    gtk_widget_set_sensitive(page.rtc_save, id == TAPEPORT_DEVICE_TAPE_RTC);
    for (GtkWidget *w : page.tapecart) {
        gtk_widget_set_sensitive(w, id == TAPEPORT_DEVICE_TAPECART);
    }
}

// A refused device is not reported: the combo keeps the chosen row.
void on_device_changed(GtkComboBox *combo, gpointer port)
{
    int id = 0;
    // When the combo yields no id, both the setting and the sensitivity stay as they were.
    if (device_combo_get_active_id(combo, &id)) {
        // The value comes before the arguments of the format: for port 1 the chosen id goes into
        // "TapePort1Device".
        resources_set_int_sprintf("TapePort%iDevice", id, GPOINTER_TO_INT(port));
        settings_tapeport_update_sensitivity(id);
    }
}

// `port` counts from 1, as the settings do; the tape port layer from 0.
GtkWidget *tapeport_device_combo_new(int port)
{
    GtkListStore *model = device_combo_model_new();
    tapeport_device_list_t *devices = tapeport_get_device_list(port - 1, 1);
    // The list ends at an entry without a name; a null list gives an empty model.
    for (tapeport_device_list_t *d = devices; d != nullptr && d->name != nullptr; d++) {
        device_combo_model_append(model, d->id, d->name, d->device_type,
                                  tapeport_get_device_kind_name(d->device_type));
    }
    // The caller owns the device list, and it is released in one piece once the loop has read the
    // last entry.
    lib_free(devices);
    // The port number travels inside the user data pointer itself, so there is nothing to allocate
    // or free; on_device_changed turns it back into an int.
    return device_combo_new(model, G_CALLBACK(on_device_changed), GINT_TO_POINTER(port),
                            "\"changed\"[G_CALLBACK(on_device_changed)]");
}

// Sensitivity is updated here explicitly, so the page is right whether or not selecting the row
// also runs on_device_changed.
void tapeport_device_combo_sync(GtkWidget *combo, int id)
{
    device_combo_select(combo, id);
    settings_tapeport_update_sensitivity(id);
}

// The button sits in page.tapecart, so it can be clicked only while the tapecart is the chosen
// device.
void on_tcrt_flush_clicked(GtkWidget *button, gpointer data)
{
    tapecart_flush_tcrt();
}

// The margin below the title stands in for row spacing, which is 0 in the grids this is used for.
GtkWidget *header(const char *markup)
{
    GtkWidget *label = device_page_label(markup);
    gtk_widget_set_margin_bottom(label, 8);
    return label;
}

// Hands the widget back so that the call can be wrapped around a constructor.
GtkWidget *bottom_margin(GtkWidget *widget)
{
    gtk_widget_set_margin_bottom(widget, 8);
    return widget;
}

// The combo is passed out through `combo` because its device is selected only after the other
// boxes exist, at the end of settings_tapeport_page_create.
GtkWidget *device_box(GtkWidget **combo)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(16, 0);
    gtk_widget_set_margin_bottom(grid, 8);
    gtk_grid_attach(GTK_GRID(grid), header("<b>Tape port device types</b>"), 0, 0, 2, 1);
    gtk_grid_attach(GTK_GRID(grid), device_page_label("Tape port #1"), 0, 1, 1, 1);
    *combo = tapeport_device_combo_new(1);
    gtk_grid_attach(GTK_GRID(grid), *combo, 1, 1, 1, 1);
    return grid;
}

// A tuning row: its label and its spin in two neighbouring cells.
GtkWidget *tuning(GtkWidget *grid, int column, int row, const char *label, GtkWidget *spin,
                  bool margin)
{
    gtk_grid_attach(GTK_GRID(grid), device_page_label(label), column, row, 1, 1);
    // The last tuning row passes false, as the grid's own bottom margin already separates it from
    // the next box.
    if (margin) {
        bottom_margin(spin);
    }
    gtk_grid_attach(GTK_GRID(grid), spin, column + 1, row, 1, 1);
    return spin;
}

GtkWidget *datasette_box(void)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(16, 0);
    gtk_grid_set_column_homogeneous(GTK_GRID(grid), FALSE);
    gtk_widget_set_margin_bottom(grid, 8);
    gtk_grid_attach(GTK_GRID(grid), header("<b>Datasette C2N</b>"), 0, 0, 4, 1);

    // The eight slots are all treated alike, so their order is free, but a control added here
    // needs a larger array as well as a slot.
    GtkWidget **w = page.datasette;
    w[0] = okra_gtk3_resource_check_button_new("TrapDevice1",
                                               "Kernal traps for Device #1 (required for t64)");
    gtk_grid_attach(GTK_GRID(grid), w[0], 0, 1, 2, 1);
    w[1] = bottom_margin(
        okra_gtk3_resource_check_button_new("DatasetteResetWithCPU", "Reset datasette with CPU"));
    gtk_grid_attach(GTK_GRID(grid), w[1], 0, 2, 2, 1);
    w[2] = bottom_margin(okra_gtk3_resource_check_button_new("DatasetteSound", "Datasette sound"));
    gtk_grid_attach(GTK_GRID(grid), w[2], 0, 3, 1, 1);
    // The stored 0 to 4096 is shown as 0 to 200%, so 2048 reads 100%. The scale is kept in a local
    // and not in page.datasette, which is why it stays usable with any device.
    GtkWidget *volume = okra_gtk3_resource_scale_custom_new_sprintf(
        "%s", GTK_ORIENTATION_HORIZONTAL, 0, 4096, "%3.0f%%", 0.0, 200.0, 10.0,
        "DatasetteSoundVolume");
    gtk_scale_set_value_pos(GTK_SCALE(volume), GTK_POS_RIGHT);
    gtk_widget_set_hexpand(volume, TRUE);
    gtk_grid_attach(GTK_GRID(grid), volume, 1, 3, 3, 1);

    w[3] = tuning(grid, 0, 4, "TAP v0 Zero gap delay",
                  okra_gtk3_resource_spin_int_new("DatasetteZeroGapDelay", 0, 5000, 1), true);
    // A thousand stored units make one percent: -50000 to 50000 is shown as -50 to 50, and a
    // stored 2500 reads 2.5%.
    w[4] = tuning(grid, 2, 4, "Tape speed tuning",
                  okra_gtk3_resource_spin_custom_new("DatasetteSpeedTuning", -50000, 50000,
                                                     "%4.1f%%", -50.0, 50.0, 1.0),
                  true);
    // The same scale of a thousand to one, here in hertz: a stored 1500 reads 1.5Hz.
    w[5] = tuning(grid, 0, 5, "Wobble frequency",
                  okra_gtk3_resource_spin_custom_new("DatasetteTapeWobbleFrequency", 0, 50000,
                                                     "%4.1fHz", 0.0, 50.0, 1.0),
                  true);
    // A plain integer spin: the stored number is shown unscaled and moves in steps of 10.
    w[6] = tuning(grid, 2, 5, "Alignment error",
                  okra_gtk3_resource_spin_int_new("DatasetteTapeAzimuthError", 0, 10000, 10),
                  true);
    // The step of 0.5 is in displayed percent, which is 500 in the stored value.
    w[7] = tuning(grid, 0, 6, "Wobble amplitude",
                  okra_gtk3_resource_spin_custom_new("DatasetteTapeWobbleAmplitude", 0, 50000,
                                                     "%5.1f%%", 0.0, 50.0, 0.5),
                  false);
    return grid;
}

GtkWidget *clock_box(void)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(0, 8);
    gtk_grid_attach(GTK_GRID(grid), device_page_label("<b>Cassette Port Clock F83</b>"), 0, 0, 1, 1);
    // From this assignment on, the page counts as present for the sensitivity update.
    page.rtc_save = okra_gtk3_resource_check_button_new("CPClockF83Save",
                                                        "Save RTC data when changed");
    gtk_grid_attach(GTK_GRID(grid), page.rtc_save, 0, 1, 1, 1);
    return grid;
}

GtkWidget *tapecart_box(void)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(16, 0);
    gtk_grid_attach(GTK_GRID(grid), header("<b>Tapecart</b>"), 0, 0, 3, 1);
    GtkWidget **w = page.tapecart;

    gtk_grid_attach(GTK_GRID(grid), device_page_label("TCRT filename"), 0, 1, 1, 1);
    w[0] = okra_gtk3_resource_filechooser_new("TapecartTCRTFilename",
                                              GTK_FILE_CHOOSER_ACTION_OPEN);
    okra_gtk3_resource_filechooser_set_custom_title(w[0], "Select tapecart image");
    // Static storage keeps the null-terminated pattern list valid after this function returns,
    // whether or not the file chooser holds on to the pointer.
    static const char *patterns[] = {"*.tcrt", nullptr};
    okra_gtk3_resource_filechooser_set_filter(w[0], "Tapecart images", patterns, TRUE);
    gtk_grid_attach(GTK_GRID(grid), w[0], 1, 1, 1, 1);
    w[1] = gtk_button_new_with_label("Flush image");
    gtk_widget_set_hexpand(w[1], FALSE);
    ui_signal_connect_locked(w[1], "clicked", G_CALLBACK(on_tcrt_flush_clicked), nullptr,
                             "\"clicked\"[G_CALLBACK(on_tcrt_flush_clicked)]");
    gtk_grid_attach(GTK_GRID(grid), w[1], 2, 1, 1, 1);

    gtk_grid_attach(GTK_GRID(grid), device_page_label("Log level"), 0, 2, 1, 1);
    w[2] = okra_gtk3_resource_combo_int_new("TapecartLogLevel", tapecart_log_levels);
    gtk_widget_set_margin_top(w[2], 8);
    gtk_widget_set_margin_bottom(w[2], 8);
    gtk_grid_attach(GTK_GRID(grid), w[2], 1, 2, 2, 1);

    // A nested grid with equal columns gives the two checks half the width each, independent of
    // the uneven columns of the rows above.
    GtkWidget *checks = gtk_grid_new();
    gtk_grid_set_column_homogeneous(GTK_GRID(checks), TRUE);
    w[3] = okra_gtk3_resource_check_button_new("TapecartUpdateTCRT", "Save data when changed");
    w[4] = okra_gtk3_resource_check_button_new("TapecartOptimizeTCRT",
                                               "Optimize data when changed");
    gtk_grid_attach(GTK_GRID(checks), w[3], 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(checks), w[4], 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), checks, 0, 3, 3, 1);
    return grid;
}

}  // namespace

GtkWidget *settings_tapeport_page_create(GtkWidget *parent)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(0, 8);
    GtkWidget *combo = nullptr;
    gtk_grid_attach(GTK_GRID(grid), device_box(&combo), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), datasette_box(), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), clock_box(), 0, 2, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), tapecart_box(), 0, 3, 1, 1);
    // Destroying the page clears every pointer, so a later sensitivity update returns early and
    // does not touch dead widgets. The unary plus turns the lambda into the plain function pointer
    // that G_CALLBACK can cast.
    g_signal_connect(grid, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer) { page = {}; }),
                     nullptr);

    int id = 0;
    resources_get_int("TapePort1Device", &id);
    // This has to follow all four boxes, since it runs the loops over every slot of `page`.
    tapeport_device_combo_sync(combo, id);
    gtk_widget_show_all(grid);
    return grid;
}
