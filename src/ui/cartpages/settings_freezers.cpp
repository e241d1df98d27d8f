// The Retro Replay, Super Snapshot V5 and RR-Net MK3 pages: jumpers,
// revision, clock port and the write-back of the flash image.
#include <initializer_list>

#include "ui/widgets/cartimagewidget.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/cartpages/settings_cartpage.h"
#include "ui/settings/uisettings.h"

namespace {

// The nullptr and -1 row closes the list, so a new revision goes above it. The number beside each
// name is the value kept in RRrevision: Nordic Replay stores 1.
const okra_gtk3_combo_entry_int_t rr_revisions[] = {
    {"Retro Replay", 0}, {"Nordic Replay", 1}, {nullptr, -1}};

// The save message holds one %s, while the flush message has none. A reworded text has to keep its
// placeholder as it is.
const cart_image_buttons_t rr_buttons = {
    36, "Retro Replay Error", "Retro Replay Error", "Save Retro Replay image as",
    "Failed to save image as '%s'.", "Failed to flush current image."};
const cart_image_buttons_t rrnet_buttons = {
    58, "RR-Net MK3 Error", "RR-Net MK3 Error", "Save RR-Net MK3 image as",
    "Failed to save image as '%s'", "Failed to flush image."};

GtkWidget *centred_label(const char *markup)
{
    // The label is centred vertically so that it lines up with the middle of a taller control in
    // the same row.
    GtkWidget *label = cart_page_label(markup);
    gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
    return label;
}

GtkWidget *jumper(const char *setting)
{
    GtkWidget *sw = okra_gtk3_resource_switch_new(setting);
    // Without these alignments the cell would stretch the switch. It keeps its natural size and
    // sits at the left of its cell, level with its centred label.
    gtk_widget_set_halign(sw, GTK_ALIGN_START);
    gtk_widget_set_valign(sw, GTK_ALIGN_CENTER);
    gtk_widget_set_hexpand(sw, FALSE);
    return sw;
}

void attach(GtkWidget *grid, GtkWidget *w, int column, int row, int width = 1)
{
    gtk_grid_attach(GTK_GRID(grid), w, column, row, width, 1);
}

// The write-back check button at (0, row) over three columns and the
// image buttons beside it.
void write_back_row(GtkWidget *grid, int row, const char *setting, const char *text,
                    const cart_image_buttons_t *buttons, int margin_top)
{
    GtkWidget *check = okra_gtk3_resource_check_button_new(setting, text);
    // The button column beside it is taller, so the check button is held at the top, next to the
    // first button. The shared top margin below keeps the two level.
    gtk_widget_set_valign(check, GTK_ALIGN_START);
    GtkWidget *box = cart_page_image_buttons_new(buttons, GTK_ORIENTATION_VERTICAL);
    // The box in column 3 takes the spare width of the page, which leaves the check button over
    // columns 0 to 2 at its own size.
    gtk_widget_set_hexpand(box, TRUE);
    for (GtkWidget *w : {check, box}) {
        gtk_widget_set_margin_top(w, margin_top);
    }
    attach(grid, check, 0, row, 3);
    attach(grid, box, 3, row);
}

GtkWidget *page_grid(bool homogeneous)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 8);
    gtk_grid_set_column_homogeneous(GTK_GRID(grid), homogeneous);
    return grid;
}

}  // namespace

GtkWidget *settings_retroreplay_page_create(GtkWidget *parent)
{
    // Four equal columns come from write_back_row, which fills 0 to 3. The jumper, revision and
    // clock port rows use just columns 0 and 1.
    GtkWidget *grid = page_grid(true);
    attach(grid, centred_label("Flash jumper"), 0, 0);
    attach(grid, jumper("RRFlashJumper"), 1, 0);
    attach(grid, centred_label("Bank jumper"), 0, 1);
    attach(grid, jumper("RRBankJumper"), 1, 1);
    GtkWidget *revision_label = centred_label("Revision");
    GtkWidget *revision = okra_gtk3_resource_combo_int_new("RRrevision", rr_revisions);
    GtkWidget *clock_label = centred_label("Clockport device");
    GtkWidget *clock = clockport_device_widget_create("RRClockPort");
    // Label and control get the same margin, otherwise the centred label would slip out of line
    // with its control. The 16 pixels above row 2 and below row 3 set this pair of rows apart from
    // the jumpers and the write-back row.
    for (GtkWidget *w : {revision_label, revision}) {
        gtk_widget_set_margin_top(w, 16);
    }
    for (GtkWidget *w : {clock_label, clock}) {
        gtk_widget_set_margin_bottom(w, 16);
    }
    attach(grid, revision_label, 0, 2);
    attach(grid, revision, 1, 2);
    attach(grid, clock_label, 0, 3);
    attach(grid, clock, 1, 3);
    write_back_row(grid, 4, "RRBiosWrite", "Write back Retro Replay Flash ROM image automatically",
                   &rr_buttons, 0);
    // GTK 3 widgets start hidden, so this runs once everything is attached. The new grid is
    // returned with its floating reference, which the container that takes it sinks.
    gtk_widget_show_all(grid);
    return grid;
}

GtkWidget *settings_ss5_page_create(GtkWidget *parent)
{
    GtkWidget *grid = gtk_grid_new();
    attach(grid,
           okra_gtk3_resource_check_button_new("SSRamExpansion",
                                               "Enable 32KiB Super Snapshot V5 RAM expansion"),
           0, 0);
    gtk_widget_show_all(grid);
    return grid;
}

GtkWidget *settings_rrnetmk3_page_create(GtkWidget *parent)
{
    // Equal columns would widen the jumper's cell to match the long label, so here the widths
    // follow the contents and the button box takes the rest.
    GtkWidget *grid = page_grid(false);
    GtkWidget *label = cart_page_label("RR-Net MK3 Flash jumper");
    gtk_widget_set_hexpand(label, FALSE);
    attach(grid, label, 0, 0);
    attach(grid, jumper("RRNETMK3_flashjumper"), 1, 0);
    write_back_row(grid, 1, "RRNETMK3_bios_write",
                   "Write back RR-Net MK3 Flash ROM image automatically", &rrnet_buttons, 8);
    gtk_widget_show_all(grid);
    return grid;
}
