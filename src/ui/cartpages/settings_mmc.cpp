// The MMC64 and MMC Replay pages: BIOS or EEPROM image, SD/MMC card,
// cartridge image write-back and the clock port.
#include <initializer_list>

#include "framework/settings/resources.h"
#include "ui/widgets/cartimagewidget.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/cartpages/settings_cartpage.h"
#include "ui/settings/uisettings.h"

namespace {

// The same list serves both pages, for MMC64_sd_type and MMCRSDType, so a change here alters both.
// The nullptr row ends it.
const okra_gtk3_combo_entry_int_t card_types[] = {
    {"Auto", 0}, {"MMC", 1}, {"SD", 2}, {"SDHC", 3}, {nullptr, -1}};
const okra_gtk3_combo_entry_int_t mmc64_revisions[] = {{"Rev. A", 0}, {"Rev. B", 1}, {nullptr, -1}};

const cart_image_buttons_t mmc64_buttons = {
    37, "MMC64 Error", "MMC64 Error", "Save MMC64 image", "Failed to save image as '%s'.",
    "Failed to flush image."};
const cart_image_buttons_t mmcr_buttons = {
    38, "MMC Replay Error", "MMC Replay Error", "Save MMC Replay image",
    "Failed to save image as '%s'", "Failed to flush image."};

// Key under which the MMC64 page hangs its button box on other widgets, so that a handler given
// one of them can find the box.
const char *const image_buttons_key = "ImageButtons";

// The MMC64's image buttons are there only with a BIOS file.
void mmc64_update_buttons(GtkWidget *owner)
{
    // The owner has to carry the box under this key already. Without it the lookup gives null, and
    // there is nothing to set.
    auto *box = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(owner), image_buttons_key));
    const char *bios = nullptr;
    // The pointer is looked at once the call has returned 0. A null or empty file name counts as
    // no BIOS, and the string is not freed here.
    bool set = resources_get_string("MMC64BIOSfilename", &bios) == 0 && bios != nullptr
               && *bios != '\0';
    gtk_widget_set_sensitive(box, set);
}

void mmc64_bios_changed(GtkWidget *entry, gchar *path)
{
    // The state is read again from the MMC64BIOSfilename setting, not from the path passed in. The
    // path belongs to this handler, which frees it with g_free.
    mmc64_update_buttons(entry);
    g_free(path);
}

// The last member is mmc64_update_buttons, which needs the button box attached to the widget it is
// given. That is why the page stores the box on the enable button as well as on the BIOS entry.
const cart_enable_rule_t mmc64_rule = {37,
                                       "MMC64 Error",
                                       "MMC64BIOSfilename",
                                       false,
                                       "Cannot enable MMC64 due to missing BIOS file.",
                                       "failed to enable MMC64, please set BIOS file.",
                                       "Failed to enable MMC64, please set BIOS file.",
                                       "failed to disable MMC64.",
                                       "Failed to disable MMC64.",
                                       mmc64_update_buttons};

GtkWidget *spanning(GtkWidget *grid, GtkWidget *widget, int column, int row, int width)
{
    gtk_grid_attach(GTK_GRID(grid), widget, column, row, width, 1);
    // Handing the widget back lets a caller create, place and keep it in one expression.
    return widget;
}

void header(GtkWidget *grid, int row, const char *markup, int margin_top)
{
    // A section title covers all four columns; the margin separates it from the section above.
    gtk_widget_set_margin_top(spanning(grid, cart_page_label(markup), 0, row, 4), margin_top);
}

// A labelled control over the three columns after its label.
GtkWidget *labelled(GtkWidget *grid, int row, const char *text, GtkWidget *control)
{
    spanning(grid, cart_page_label(text), 0, row, 1);
    // The control is returned, not the label, so the caller can go on setting it up, as the MMC64
    // page does with its BIOS entry.
    return spanning(grid, control, 1, row, 3);
}

GtkWidget *image_entry(const char *setting, const char *title)
{
    GtkWidget *entry = okra_gtk3_resource_filechooser_new(setting, GTK_FILE_CHOOSER_ACTION_OPEN);
    okra_gtk3_resource_filechooser_set_custom_title(entry, title);
    return entry;
}

GtkWidget *radios(const char *setting, const okra_gtk3_combo_entry_int_t *rows, int spacing)
{
    GtkWidget *group = okra_gtk3_resource_radiogroup_new(setting, rows, GTK_ORIENTATION_HORIZONTAL);
    // The radio group is a grid, so the gap between its choices is its column spacing.
    gtk_grid_set_column_spacing(GTK_GRID(group), spacing);
    return group;
}

// A label and a switch, both at the end.
GtkWidget *switch_row(const char *text, const char *setting)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 16);
    GtkWidget *label = gtk_label_new(text);
    gtk_widget_set_halign(label, GTK_ALIGN_END);
    GtkWidget *sw = okra_gtk3_resource_switch_new(setting);
    gtk_widget_set_halign(sw, GTK_ALIGN_END);
    gtk_widget_set_valign(sw, GTK_ALIGN_CENTER);
    // The MMC64 page fetches this label by its position, column 0 and row 0, to make it expand.
    // Moving it would break that lookup.
    gtk_grid_attach(GTK_GRID(grid), label, 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), sw, 1, 0, 1, 1);
    return grid;
}

void clockport_row(GtkWidget *grid, int row, const char *setting)
{
    GtkWidget *label = spanning(grid, cart_page_label("ClockPort device"), 0, row, 1);
    GtkWidget *combo = spanning(grid, clockport_device_widget_create(setting), 1, row, 1);
    // Both cells get the same margin, which keeps the label beside its combo box while the row
    // moves away from the one above.
    gtk_widget_set_margin_top(label, 16);
    gtk_widget_set_margin_top(combo, 16);
}

GtkWidget *page_grid(void)
{
    return okra_gtk3_grid_new_spaced(8, 8);
}

}  // namespace

GtkWidget *settings_mmc64_page_create(GtkWidget *parent)
{
    GtkWidget *grid = page_grid();
    GtkWidget *enable =
        spanning(grid, cart_page_enable_button_new("Enable MMC64 emulation", &mmc64_rule), 0, 0, 2);
    GtkWidget *jumper = spanning(grid, switch_row("MMC64 Flash jumper", "MMC64_flashjumper"), 2, 0, 2);
    // A child that wants to expand makes its parent expand too, so the jumper grid takes the spare
    // width. The label uses it up and, being aligned to its end, stays next to the switch at the
    // right edge.
    gtk_widget_set_hexpand(gtk_grid_get_child_at(GTK_GRID(jumper), 0, 0), TRUE);

    header(grid, 1, "<b>MMC64 BIOS</b>", 8);
    GtkWidget *bios = labelled(grid, 2, "BIOS filename",
                               image_entry("MMC64BIOSfilename", "Select MMC64 BIOS file"));
    // Choosing another BIOS file updates the image buttons through this callback, as setting or
    // clearing the name decides whether they can be used.
    okra_gtk3_resource_filechooser_set_callback(bios, mmc64_bios_changed);
    spanning(grid, okra_gtk3_resource_check_button_new("MMC64_bios_write", "Enable BIOS image writes"),
             1, 3, 1);
    GtkWidget *buttons =
        spanning(grid, cart_page_image_buttons_new(&mmc64_buttons, GTK_ORIENTATION_HORIZONTAL), 2, 3, 2);
    // Both widgets are passed to mmc64_update_buttons as owner, the entry by its callback and the
    // enable button just below, so each carries the pointer. This has to come before the first
    // update.
    for (GtkWidget *owner : {enable, bios}) {
        g_object_set_data(G_OBJECT(owner), image_buttons_key, buttons);
    }
    // Sets the opening state from the stored BIOS name; an empty name leaves the buttons greyed
    // out until a file is chosen.
    mmc64_update_buttons(enable);

    header(grid, 4, "<b>MMC64 SD/MMC Card</b>", 16);
    labelled(grid, 5, "Card image file",
             image_entry("MMC64Imagefilename", "Select MMC64 SD/MMC card image file"));
    labelled(grid, 6, "Card type", radios("MMC64_sd_type", card_types, 16));
    spanning(grid, okra_gtk3_resource_check_button_new("MMC64_RO", "Enable SD/MMC card read-only"), 1,
             7, 3);
    // Row 8 is left unused here, whereas the MMC Replay page has its third title there.
    clockport_row(grid, 9, "MMC64ClockPort");
    GtkWidget *revision = radios("MMC64_revision", mmc64_revisions, 8);
    gtk_widget_set_valign(revision, GTK_ALIGN_START);
    labelled(grid, 10, "MMC64 Revision", revision);
    gtk_widget_show_all(grid);
    return grid;
}

GtkWidget *settings_mmc_replay_page_create(GtkWidget *parent)
{
    GtkWidget *grid = page_grid();
    GtkWidget *rescue = spanning(grid, switch_row("Rescue mode", "MMCRRescueMode"), 0, 0, 4);
    // The label and switch move as one block to the right edge of the four columns.
    gtk_widget_set_halign(rescue, GTK_ALIGN_END);

    header(grid, 1, "<b>MMC Replay EEPROM</b>", 8);
    labelled(grid, 2, "Image file",
             image_entry("MMCREEPROMImage", "Select MMC Replay EEPROM image file"));
    spanning(grid, okra_gtk3_resource_check_button_new("MMCREEPROMRW", "Enable writes to EEPROM image"),
             1, 3, 3);

    header(grid, 4, "<b>MMC ReplaySD/MMC Card</b>", 16);
    labelled(grid, 5, "Image file",
             image_entry("MMCRCardImage", "Select MMC Replay SD/MMC card image file"));
    labelled(grid, 6, "Card type", radios("MMCRSDType", card_types, 16));
    // This setting has the opposite sense to MMC64_RO: on means the card can be written, while on
    // the MMC64 page on means read-only.
    spanning(grid, okra_gtk3_resource_check_button_new("MMCRCardRW", "Enable SD/MMC card writes"), 1,
             7, 3);

    header(grid, 8, "<b>MMC Replay Cartridge Image</b>", 16);
    spanning(grid, okra_gtk3_resource_check_button_new("MMCRImageWrite", "Save image when changed"), 0,
             9, 2);
    // These buttons are not tied to a file name as the MMC64 ones are, so no owner data or update
    // call is needed.
    spanning(grid, cart_page_image_buttons_new(&mmcr_buttons, GTK_ORIENTATION_HORIZONTAL), 2, 9, 2);
    clockport_row(grid, 10, "MMCRClockPort");
    gtk_widget_show_all(grid);
    return grid;
}
