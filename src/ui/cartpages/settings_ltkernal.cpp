// The Lt. Kernal host adaptor page: seven hard-disk images, the I/O page
// and the port number of a multi-computer setup.
#include "ui/widgets/resourcewidgets.h"
#include "ui/cartpages/settings_cartpage.h"
#include "ui/settings/uisettings.h"

namespace {

// The stored value is the position of the page, 0 or 1, and not the address itself. The nullptr
// row ends the list.
const okra_gtk3_combo_entry_int_t io_pages[] = {{"$DExx", 0}, {"$DFxx", 1}, {nullptr, -1}};

}  // namespace

GtkWidget *settings_ltkernal_page_create(GtkWidget *parent)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    GtkWidget *header = cart_page_label("<b>Lt. Kernal Host Adaptor HD Images</b>");
    gtk_widget_set_margin_bottom(header, 8);
    // The header covers all four columns: a disk row uses one for the label and three for the file
    // entry, and the last row fills the four with two label and control pairs.
    gtk_grid_attach(GTK_GRID(grid), header, 0, 0, 4, 1);
    // Disks count from 0 but row 0 holds the header, so disk n goes in row n + 1: HD0 in row 1 and
    // HD6 in row 7. The same number completes the setting name, LTKimage0 to LTKimage6.
    for (int disk = 0; disk < 7; disk++) {
        char text[32], title[64];
        g_snprintf(text, sizeof text, "HD%d image file", disk);
        g_snprintf(title, sizeof title, "Select image file for HD%d", disk);
        GtkWidget *entry = cart_page_hd_image_entry("LTKimage%d", disk);
        okra_gtk3_resource_filechooser_set_custom_title(entry, title);
        gtk_grid_attach(GTK_GRID(grid), cart_page_label(text), 0, disk + 1, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), entry, 1, disk + 1, 3, 1);
    }
    GtkWidget *io = okra_gtk3_resource_radiogroup_new("LTKio", io_pages, GTK_ORIENTATION_HORIZONTAL);
    gtk_grid_set_column_spacing(GTK_GRID(io), 16);
    gtk_widget_set_valign(io, GTK_ALIGN_CENTER);
    gtk_grid_attach(GTK_GRID(grid), cart_page_label("I/O address"), 0, 9, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), io, 1, 9, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), cart_page_label("Port number"), 2, 9, 1, 1);
    // The port runs from 0 to 15 in steps of 1. More disks would need this row moved, as row 8 is
    // the last one free.
    gtk_grid_attach(GTK_GRID(grid), okra_gtk3_resource_spin_int_new("LTKport", 0, 15, 1), 3, 9, 1,
                    1);
    gtk_widget_show_all(grid);
    return grid;
}
