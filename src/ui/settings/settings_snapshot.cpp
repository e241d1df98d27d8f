// The snapshot, event and media recording page: the folder of event
// recordings and their snapshots, how a recording starts, and the picture
// format of quick-save screenshots.
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/settings/uisettings.h"
#include "video/output/gfxoutput.h"

namespace {

// `top` is for labels beside a control that can be taller than one line; the label then stays
// level with the control's first line instead of being centred.
GtkWidget *start_label(const char *text, bool top)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    if (top) {
        gtk_widget_set_valign(label, GTK_ALIGN_START);
    }
    return label;
}

// The picture drivers (the machine's native formats and bitmaps), in the
// order they were registered; video drivers take no screenshots.
GtkWidget *screenshot_format_combo(void)
{
    // Just the end marker: the combo starts empty and gets its rows from the driver list below.
    static const okra_gtk3_combo_entry_str_t none[] = {{nullptr, nullptr}};
    GtkWidget *combo = okra_gtk3_resource_combo_str_new("QuicksaveScreenshotFormat", none);
    // The walk takes no handle, so its position is kept inside the driver list. Starting another
    // walk from within this loop would disturb it.
    for (gfxoutput_driver_t *d = gfxoutput_drivers_iter_init(); d != nullptr;
         d = gfxoutput_drivers_iter_next()) {
        if (d->type == GFXOUTPUT_TYPE_NATIVE || d->type == GFXOUTPUT_TYPE_BITMAP) {
            combo_str_model_append(combo, d->name, d->displayname);
        }
    }
    // When the combo was created it had no rows to match the setting against, so the current
    // format can be selected only after the rows were added.
    okra_gtk3_resource_combo_str_sync(combo);
    return combo;
}

}  // namespace

GtkWidget *settings_snapshot_page_create(GtkWidget *parent)
{
    // The numbers are the values stored in "EventStartMode", so reordering the rows is harmless
    // but renumbering them changes what a saved setting means.
    static const okra_gtk3_combo_entry_int_t start_modes[] = {
        {"Save new snapshot", 0},
        {"Load existing snapshot", 1},
        {"Start with reset", 2},
        {"Overwrite running playback", 3},
        {nullptr, -1}};
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);

    // The same kind of entry as on the ROM page, but choosing a folder instead of a file.
    GtkWidget *folder = okra_gtk3_resource_filechooser_new("EventSnapshotDir",
                                                           GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    okra_gtk3_resource_filechooser_set_custom_title(folder, "Select history/snapshot directory");
    gtk_grid_attach(GTK_GRID(grid), start_label("History/snapshot directory", false), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), folder, 1, 0, 1, 1);

    gtk_grid_attach(GTK_GRID(grid), start_label("Recording start mode", true), 0, 1, 1, 1);
    // The radio group and the format combo span columns 1 and 2, while the folder entry takes
    // column 1 alone.
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_radiogroup_new("EventStartMode", start_modes,
                                                      GTK_ORIENTATION_VERTICAL),
                    1, 1, 2, 1);

    gtk_grid_attach(GTK_GRID(grid), start_label("Quicksave screenshot format", true), 0, 2, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), screenshot_format_combo(), 1, 2, 2, 1);
    // Has to follow the last attach, because widgets added later would stay hidden.
    gtk_widget_show_all(grid);
    return grid;
}
