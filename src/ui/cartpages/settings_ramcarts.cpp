// The RAM expansion pages: REU, RamCart, RAMLink and REX RAM-Floppy, each
// with its RAM image and, where the cartridge has a choice, its size.
#include <initializer_list>

#include "ui/widgets/cartimagewidget.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/cartpages/settings_cartpage.h"
#include "ui/core/uithread.h"
#include "ui/settings/uisettings.h"

namespace {

// These numbers choose the cartridge in the image widgets and, for the REU and RAMLink, in the
// enable button too, so each is named once here.
constexpr int kReu = -105, kRamCart = -104, kRamLink = 73, kRexRamFloppy = 67;
// Which image of a cartridge a block handles. RAMLink has both: its BIOS is the primary and its
// RAM the secondary.
constexpr int kPrimary = 1, kSecondary = 2;
const char *const write_on_exit = "Write image on detach/emulator exit";

// Both size lists end with -1, so a new size goes before it.
const int reu_sizes[] = {128, 256, 512, 1024, 2048, 4096, 8192, 16384, -1};
const int ramcart_sizes[] = {64, 128, -1};
// The order on screen is not the order of the values: Normal comes first and stores 1, Direct
// stores 0.
const okra_gtk3_combo_entry_int_t ramlink_modes[] = {{"Normal", 1}, {"Direct", 0}, {nullptr, -1}};

// The BIOS setting named here is the one edited by the BIOS block of the RAMLink page. The last
// member is null because the page updates its image buttons through follow_enable instead.
const cart_enable_rule_t ramlink_rule = {kRamLink,
                                         "RAMLink Error",
                                         "RAMLINKBIOSfilename",
                                         false,
                                         "Cannot enable RAMLink, no BIOS image has been selected.",
                                         "failed to enable RAMLink.",
                                         "Failed to enable RAMLink.",
                                         "failed to disable RAMLink.",
                                         "Failed to disable RAMLink.",
                                         nullptr};

GtkWidget *page_grid(void)
{
    GtkWidget *grid = gtk_grid_new();
    // The pages are a single column of blocks, so just the row spacing is set.
    gtk_grid_set_row_spacing(GTK_GRID(grid), 16);
    return grid;
}

void stack(GtkWidget *grid, std::initializer_list<GtkWidget *> rows)
{
    int row = 0;
    for (GtkWidget *w : rows) {
        // The blocks go in column 0 from row 0 down, in the order listed, so the list in each page
        // function is its layout from top to bottom.
        gtk_grid_attach(GTK_GRID(grid), w, 0, row++, 1, 1);
    }
    // Showing the page happens here, which is why the callers do not do it. A widget added after
    // this call would have to be shown separately.
    gtk_widget_show_all(grid);
}

// The image block of a RAM image with save and flush buttons and the
// write-back check button.
GtkWidget *ram_image(int id, const char *name, int image, const char *setting,
                     const char *write_setting)
{
    // The two TRUE arguments ask for the save and flush buttons. The RAMLink BIOS block passes
    // FALSE for both and has neither.
    GtkWidget *w = cart_image_widget_new(id, name, image, "RAM", setting, TRUE, TRUE);
    cart_image_widget_append_check(w, write_setting, write_on_exit);
    return w;
}

// The image's buttons follow the cartridge's state.
void on_enable_activate(GtkWidget *button, gpointer image)
{
    // Runs when the cartridge is switched on and when it is switched off. The button's state is
    // not read here; the image widget works out its own buttons.
    cart_image_widget_update_buttons(GTK_WIDGET(image));
}

// After the enable button's own handler (connected first) has switched the
// cartridge, or refused to.
void follow_enable(GtkWidget *enable, GtkWidget *image)
{
    // GLib runs handlers in the order they were connected, and the enable button gets its own
    // while it is being created. Connected earlier, this one would update the image buttons from
    // the old state. The last argument repeats the signal and handler as text, so a renamed
    // handler has to be changed there too.
    ui_signal_connect_locked(enable, "toggled", G_CALLBACK(on_enable_activate), image,
                             "\"toggled\"[G_CALLBACK(on_enable_activate)]");
}

GtkWidget *ramlink_options(void)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 16);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    gtk_grid_attach(GTK_GRID(grid), cart_page_label("RAMLink Size (MiB)"), 0, 0, 1, 1);
    // The size runs from 0 to 16 in steps of 1.
    gtk_grid_attach(GTK_GRID(grid), okra_gtk3_resource_spin_int_new("RAMLINKsize", 0, 16, 1), 1, 0,
                    1, 1);
    gtk_grid_attach(GTK_GRID(grid), cart_page_label("RAMLink mode"), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_radiogroup_new("RAMLINKmode", ramlink_modes,
                                                      GTK_ORIENTATION_HORIZONTAL),
                    1, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_check_button_new("RAMLINKRTCSave", "Save RTC data"), 0, 2, 2,
                    1);
    return grid;
}

}  // namespace

GtkWidget *settings_reu_page_create(GtkWidget *parent)
{
    const char *name = "RAM Expansion Module";
    GtkWidget *grid = page_grid();
    GtkWidget *enable = cart_enable_check_button_new(name, kReu);
    GtkWidget *image = ram_image(kReu, name, kPrimary, "REUfilename", "REUImageWrite");
    // Both widgets have to exist before they are linked, but they need not be in the grid yet.
    follow_enable(enable, image);
    stack(grid, {enable, image,
                 okra_gtk3_resource_radiogroup_new_sizes("REUsize", "RAM Expansion Module Size",
                                                         reu_sizes)});
    return grid;
}

GtkWidget *settings_ramcart_page_create(GtkWidget *parent)
{
    GtkWidget *grid = page_grid();
    GtkWidget *image = ram_image(kRamCart, "RamCart", kPrimary, "RAMCARTfilename",
                                 "RAMCARTImageWrite");
    // Comes after the write-back check button that ram_image has already added, so this block has
    // two check buttons.
    cart_image_widget_append_check(image, "RAMCART_RO", "Image contents are read-only");
    // The RamCart is switched by a plain check button on the RAMCART setting, where the REU uses
    // the cartridge enable button. follow_enable works with either, since it needs just the
    // toggled signal.
    GtkWidget *enable = okra_gtk3_resource_check_button_new("RAMCART", "Enable RamCart emulation");
    follow_enable(enable, image);
    stack(grid, {enable, image,
                 okra_gtk3_resource_radiogroup_new_sizes("RAMCARTSize", "RamCart size",
                                                         ramcart_sizes)});
    return grid;
}

GtkWidget *settings_ramlink_page_create(GtkWidget *parent)
{
    GtkWidget *grid = page_grid();
    GtkWidget *enable = cart_page_enable_button_new("Enable RAMLink emulation", &ramlink_rule);
    // This is the secondary image; the primary one is the BIOS in the list below. Just the RAM
    // block is linked to the enable button, as the BIOS block has no buttons to update.
    GtkWidget *ram =
        ram_image(kRamLink, "RAMLink", kSecondary, "RAMLINKfilename", "RAMLINKImageWrite");
    follow_enable(enable, ram);
    stack(grid, {enable,
                 cart_image_widget_new(kRamLink, "RAMLink", kPrimary, "BIOS", "RAMLINKBIOSfilename",
                                       FALSE, FALSE),
                 ram, ramlink_options()});
    return grid;
}

GtkWidget *settings_rexramfloppy_page_create(GtkWidget *parent)
{
    GtkWidget *image = ram_image(kRexRamFloppy, "REX RAM-Floppy", kSecondary, "RRFfilename",
                                 "RRFImageWrite");
    // The page is the image block itself, without an enable button or a grid around it. It does
    // not go through stack, so it has to be shown here.
    gtk_widget_show_all(image);
    return image;
}
