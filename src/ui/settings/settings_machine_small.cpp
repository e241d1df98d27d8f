// Three small machine pages: the memory expansion hacks, the I/O collision
// handling and the burst mode modification.
#include <gtk/gtk.h>

#include "framework/settings/resources.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/settings/uisettings.h"

namespace {

// The ids are the values of "MemoryHack" and also the positions of the buttons: the page passes a
// button's column to its handler as the device number, so the ids must run from 0 without a gap.
const okra_gtk3_combo_entry_int_t mem_hack_devices[] = {
    {"None", 0}, {"C64 256K", 1}, {"+60K", 2}, {"+256K", 3}, {nullptr, -1}};
// Each text is its id in hexadecimal: $DE80 is 222 * 256 + 128 = 56960. The id is what the
// resource stores, so the two have to be changed together.
const okra_gtk3_combo_entry_int_t c64_256k_bases[] = {
    {"$DE00", 56832}, {"$DE80", 56960}, {"$DF00", 57088}, {"$DF80", 57216}, {nullptr, -1}};
const okra_gtk3_combo_entry_int_t plus60k_bases[] = {
    {"$D040", 53312}, {"$D100", 53504}, {nullptr, -1}};

// What differs between the devices' boxes. The bases are used only when there is a base setting,
// so both are NULL together.
struct mem_hack_device_t {
    const char *name;
    const char *base_setting;  // NULL: no I/O base to choose
    const okra_gtk3_combo_entry_int_t *bases;
    const char *file_setting;
    const char *title;
};

// In "MemoryHack" order from 1 on.
const mem_hack_device_t mem_hack_table[] = {
    {"C64 256K", "C64_256Kbase", c64_256k_bases, "C64_256Kfilename",
     "Select C64 256K image file"},
    {"+60K", "PLUS60Kbase", plus60k_bases, "PLUS60Kfilename", "Select +60K image file"},
    {"+256K", nullptr, nullptr, "PLUS256Kfilename", "Select +256K image file"},
};
// Must equal the number of rows in the table above, and the number of devices after "None" in the
// radio list.
constexpr int MEM_HACK_DEVICES = 3;

// Entry i belongs to "MemoryHack" value i + 1, as "None" has no box. An entry is NULL before its
// box is made and after it is destroyed.
GtkWidget *device_boxes[MEM_HACK_DEVICES];

GtkWidget *start_label(const char *text)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_widget_set_margin_start(label, 8);
    return label;
}

GtkWidget *mem_hacks_device_widget_create(const mem_hack_device_t &device)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced_with_label(8, 8, device.name, 2);
    // The next free row below the title. A device with an I/O base uses row 1 for it and row 2 for
    // the image file; the +256K has no base, so its image file moves up to row 1.
    int row = 1;
    if (device.base_setting != nullptr) {
        gtk_grid_attach(GTK_GRID(grid), start_label("I/O base"), 0, row, 1, 1);
        GtkWidget *bases = okra_gtk3_resource_radiogroup_new(device.base_setting, device.bases,
                                                             GTK_ORIENTATION_HORIZONTAL);
        gtk_grid_set_column_spacing(GTK_GRID(bases), 8);
        // The increment takes effect after the attach, so the base buttons stand beside their
        // label and the image file goes one row lower.
        gtk_grid_attach(GTK_GRID(grid), bases, 1, row++, 1, 1);
    }
    gtk_grid_attach(GTK_GRID(grid), start_label("Image file"), 0, row, 1, 1);
    GtkWidget *browser = okra_gtk3_resource_browser_new(device.file_setting, nullptr, nullptr,
                                                        device.title, nullptr, nullptr);
    gtk_widget_set_hexpand(browser, TRUE);
    gtk_grid_attach(GTK_GRID(grid), browser, 1, row, 1, 1);
    return grid;
}

// Only the chosen device's box is available; "None" greys out all three.
void set_device_boxes(int hack)
{
    // A value outside 0 to 3 leaves the boxes as they are.
    if (hack < 0 || hack > MEM_HACK_DEVICES) {
        return;
    }
    for (int i = 0; i < MEM_HACK_DEVICES; i++) {
        if (device_boxes[i] != nullptr) {
            // Value 2 enables box 1 (+60K) and disables boxes 0 and 2; value 0 matches none of
            // them.
            gtk_widget_set_sensitive(device_boxes[i], hack == i + 1);
        }
    }
}

// A change of device emits "toggled" twice, for the button released and for the one pressed. Just
// the pressed one acts, and its data is the device number.
void mem_hacks_on_device_toggled(GtkToggleButton *button, gpointer data)
{
    if (gtk_toggle_button_get_active(button)) {
        set_device_boxes(GPOINTER_TO_INT(data));
    }
}

void on_device_box_destroy(GtkWidget *box, gpointer data)
{
    int i = GPOINTER_TO_INT(data);
    // Compared first, because a newer page may have put its own box here before the old one is
    // destroyed.
    if (device_boxes[i] == box) {
        device_boxes[i] = nullptr;
    }
}

// Puts a bold or otherwise marked up heading above the body; the markup must be valid Pango
// markup.
GtkWidget *header_grid(const char *markup, GtkWidget *body, int spacing)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), spacing);
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_grid_attach(GTK_GRID(grid), label, 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), body, 0, 1, 1, 1);
    return grid;
}

}  // namespace

GtkWidget *settings_mem_hacks_page_create(GtkWidget *parent)
{
    (void)parent;
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 32);
    GtkWidget *choice = okra_gtk3_grid_new_spaced_with_label(
        8, 0, "C64 memory expansion hack device", 1);
    gtk_widget_set_hexpand(choice, TRUE);
    GtkWidget *group = okra_gtk3_resource_radiogroup_new("MemoryHack", mem_hack_devices,
                                                         GTK_ORIENTATION_HORIZONTAL);
    gtk_grid_set_column_spacing(GTK_GRID(group), 8);
    gtk_widget_set_margin_top(group, 8);
    gtk_widget_set_margin_start(group, 8);
    gtk_grid_attach(GTK_GRID(choice), group, 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), choice, 0, 1, 1, 1);

    // The boxes take rows 2 to 4, below the device choice in row 1. The index goes along to the
    // "destroy" handler, so it can clear the right entry.
    for (int i = 0; i < MEM_HACK_DEVICES; i++) {
        device_boxes[i] = mem_hacks_device_widget_create(mem_hack_table[i]);
        g_signal_connect(device_boxes[i], "destroy", G_CALLBACK(on_device_box_destroy),
                         GINT_TO_POINTER(i));
        gtk_grid_attach(GTK_GRID(grid), device_boxes[i], 0, i + 2, 1, 1);
    }
    // Runs to MEM_HACK_DEVICES inclusive because "None" comes before the three devices: four
    // buttons, in columns 0 to 3 of the horizontal group's row 0.
    for (int i = 0; i <= MEM_HACK_DEVICES; i++) {
        GtkWidget *button = gtk_grid_get_child_at(GTK_GRID(group), i, 0);
        if (button != nullptr) {
            g_signal_connect(button, "toggled", G_CALLBACK(mem_hacks_on_device_toggled),
                             GINT_TO_POINTER(i));
        }
    }
    // The handlers are connected after the group was set up, so its initial choice has not reached
    // them; the boxes are brought into line here. If the read fails, they all stay available.
    int hack = 0;
    if (resources_get_int("MemoryHack", &hack) == 0) {
        set_device_boxes(hack);
    }
    gtk_widget_show_all(grid);
    return grid;
}

GtkWidget *settings_io_page_create(GtkWidget *parent)
{
    (void)parent;
    // The ids are the values stored in "IOCollisionHandling"; the NULL name ends the list.
    static const okra_gtk3_combo_entry_int_t collisions[] = {
        {"Detach all", 0}, {"Detach last", 1}, {"AND values", 2}, {nullptr, -1}};
    GtkWidget *grid = gtk_grid_new();
    GtkWidget *box = okra_gtk3_grid_new_spaced_with_label(8, 0, "I/O collision handling", 1);
    okra_gtk3_grid_set_title_margin_bottom(box, 8);
    GtkWidget *group = okra_gtk3_resource_radiogroup_new("IOCollisionHandling", collisions,
                                                         GTK_ORIENTATION_VERTICAL);
    gtk_grid_set_column_spacing(GTK_GRID(group), 8);
    gtk_grid_attach(GTK_GRID(box), group, 0, 1, 1, 1);
    GtkWidget *range = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(range), "<i>($D000-$DFFF)</i>");
    gtk_widget_set_margin_top(range, 8);
    gtk_widget_set_margin_start(range, 8);
    gtk_grid_attach(GTK_GRID(box), range, 0, 2, 1, 1);
    gtk_widget_set_margin_bottom(box, 16);
    gtk_grid_attach(GTK_GRID(grid), box, 0, 1, 3, 1);
    // This page needs no handlers of its own: the radio group and the check button are each tied
    // to a resource by name.
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_check_button_new("CartridgeReset",
                                                        "Reset machine on cartridge change"),
                    0, 2, 3, 1);
    gtk_widget_show_all(grid);
    return grid;
}

GtkWidget *settings_burst_mode_page_create(GtkWidget *parent)
{
    (void)parent;
    static const okra_gtk3_combo_entry_int_t modes[] = {
        {"None", 0}, {"CIA1", 1}, {"CIA2", 2}, {nullptr, -1}};
    // The heading comes from header_grid(), which places the group in row 1 beneath it.
    GtkWidget *group = okra_gtk3_resource_radiogroup_new("BurstMod", modes,
                                                         GTK_ORIENTATION_VERTICAL);
    GtkWidget *grid = header_grid("<b>Burst Mode Modification</b>", group, 8);
    gtk_widget_show_all(grid);
    return grid;
}
