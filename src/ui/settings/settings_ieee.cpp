// The IEEE-488 interface and IEEE Flash! 64 pages: an enable button that
// needs the ROM image first, the image, and the Flash! 64's bus routing.
#include "ui/widgets/resourcewidgets.h"
#include "ui/cartpages/settings_cartpage.h"
#include "ui/settings/uisettings.h"

namespace {

// Builds two cartridge pages, each pairing an enable button with a chooser for the ROM image. A
// constant rule gives the button its image setting and its failure texts; the button receives the
// rule's address, and the rules live as long as the program. Rule and chooser name the same
// setting, so both refer to one image.
const cart_enable_rule_t ieee488_rule = {
    41,
    "IEEE-488 Interface Error",
    "IEEE488Image",
    true,
    "Cannot enable IEEE-488 Interface, no image has been selected.",
    "failed to enable IEEE-488 Interface.",
    "Failed to enable IEEE-488 Interface.",
    "failed to disable IEEE-488 Interface.",
    "Failed to disable IEEE-488 Interface.",
    nullptr};

// The image setting here has to match the one passed to rom_entry in
// settings_ieee_flash64_page_create; otherwise the button would refer to an image that the page
// does not offer.
const cart_enable_rule_t flash64_rule = {
    75,
    "IEEE Flash! 64 Error",
    "IEEEFlash64Image",
    true,
    "Cannot enable IEEE Flash! 64, no image specified.",
    "failed to enable IEEE Flash! 64.",
    "Failed to enable IEEE Flash! 64.",
    "failed to disable IEEE Flash! 64.",
    "Failed to disable IEEE Flash! 64.",
    nullptr};

GtkWidget *rom_entry(const char *setting)
{
    // The null entry ends the list of patterns.
    static const char *patterns[] = {"*.bin", "*.rom", nullptr};
    GtkWidget *entry = okra_gtk3_resource_filechooser_new(setting, GTK_FILE_CHOOSER_ACTION_OPEN);
    okra_gtk3_resource_filechooser_set_filter(entry, "ROM files", patterns, TRUE);
    return entry;
}

}  // namespace

// Returns the page already shown; parent is not used.
GtkWidget *settings_ieee488_page_create(GtkWidget *parent)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 16);
    gtk_grid_attach(GTK_GRID(grid),
                    cart_page_enable_button_new("Enable IEEE-488 Interface", &ieee488_rule), 0, 0,
                    2, 1);
    gtk_grid_attach(GTK_GRID(grid), cart_page_label("IEEE-488 Interface Image"), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), rom_entry("IEEE488Image"), 1, 1, 1, 1);
    gtk_widget_show_all(grid);
    return grid;
}

GtkWidget *settings_ieee_flash64_page_create(GtkWidget *parent)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    GtkWidget *enable = cart_page_enable_button_new("Enable IEEE Flash! 64 emulation", &flash64_rule);
    gtk_widget_set_margin_bottom(enable, 16);
    gtk_grid_attach(GTK_GRID(grid), enable, 0, 0, 2, 1);
    gtk_grid_attach(GTK_GRID(grid), gtk_label_new("IEEE Flash! 64 ROM Image"), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), rom_entry("IEEEFlash64Image"), 1, 1, 1, 1);
    // Each row holds a setting name and the label of its check button.
    static const char *const routes[][2] = {{"IEEEFlash64Dev8", "Route device 8 to IEEE bus"},
                                            {"IEEEFlash64Dev910", "Route devices 9/10 to IEEE bus"},
                                            {"IEEEFlash64Dev4", "Route device 4 to IEEE bus"}};
    // Rows 0 and 1 hold the enable button and the image, so the three check buttons land in rows
    // 2, 3 and 4.
    int row = 2;
    for (const auto &route : routes) {
        GtkWidget *check = okra_gtk3_resource_check_button_new(route[0], route[1]);
        // The margin goes to the first check button alone, which sets the group apart from the
        // image row without spreading the buttons themselves.
        if (row == 2) {
            gtk_widget_set_margin_top(check, 16);
        }
        gtk_grid_attach(GTK_GRID(grid), check, 0, row++, 2, 1);
    }
    gtk_widget_show_all(grid);
    return grid;
}
