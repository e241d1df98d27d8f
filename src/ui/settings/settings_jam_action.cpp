// The CPU JAM action page: what the machine does when its CPU jams.
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/settings/uisettings.h"

// Builds a page with one radio group, tied to the JAMAction setting, and returns it already shown.
GtkWidget *settings_jam_action_page_create(GtkWidget *parent)
{
    // Each number is the value that the setting takes for its label, so renumbering a row would
    // give a stored choice another meaning. The row with a null label ends the list.
    static const okra_gtk3_combo_entry_int_t actions[] = {
        {"Show dialog", 0},       {"Continue emulation", 1},  {"Start monitor", 2},
        {"Reset machine CPU", 3}, {"Power cycle machine", 4}, {"Quit emulator", 5},
        {nullptr, -1}};
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), "<b>Action on CPU JAM</b>");
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_grid_attach(GTK_GRID(grid), label, 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_radiogroup_new("JAMAction", actions,
                                                      GTK_ORIENTATION_VERTICAL),
                    0, 1, 1, 1);
    gtk_widget_show_all(grid);
    return grid;
}
