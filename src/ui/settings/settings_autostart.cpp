// The autostart page: how a program or image is started, its delay, how a
// program file is loaded, and the disk image that takes program files.
#include "framework/machine/machine.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/settings/uisettings.h"

namespace {

// Lays out the page as one grid in which each control is bound by name to its setting, so the page
// keeps no state and connects no handlers of its own. settings_autostart_page_create places the
// check boxes from a table of fixed rows, and the helpers fill the rows between: headings at 3 and
// 6, the delay at 5, the radio groups at 10 and 11, the disk image at 12. The row numbers in the
// table and in the calls have to be kept apart by hand. The finished grid goes back to the caller
// without a parent.
GtkWidget *header(const char *markup)
{
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_widget_set_margin_top(label, 16);
    gtk_widget_set_margin_bottom(label, 8);
    return label;
}

// Aligned to the top as well, because the control beside it can be several lines high. Callers
// pass the top margin of that control, 8 for a radio group and 16 for the disk image, so that the
// first lines meet.
GtkWidget *start_label(const char *text, int margin_top)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_widget_set_valign(label, GTK_ALIGN_START);
    gtk_widget_set_margin_top(label, margin_top);
    return label;
}

// Uses columns 0 to 2 of the row, the same three that the headings and check boxes span.
void add_delay_row(GtkWidget *grid, int row)
{
    GtkWidget *label = gtk_label_new("Fixed delay (seconds)");
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_grid_attach(GTK_GRID(grid), label, 0, row, 1, 1);
    GtkWidget *spin = okra_gtk3_resource_spin_int_new("AutostartDelay", 0, 1000, 1);
    gtk_widget_set_hexpand(spin, FALSE);
    gtk_grid_attach(GTK_GRID(grid), spin, 1, row, 1, 1);
    GtkWidget *note = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(note), "0 = machine-specific delay for <i>stock</i> KERNAL boot");
    gtk_widget_set_halign(note, GTK_ALIGN_START);
    gtk_widget_set_margin_start(note, 8);
    gtk_grid_attach(GTK_GRID(grid), note, 2, row, 1, 1);
}

// `rows` has to end with a {nullptr, -1} entry. The group spans columns 1 and 2 and so lines up
// with the delay row.
void add_radios(GtkWidget *grid, int row, const char *label, const char *setting,
                const okra_gtk3_combo_entry_int_t *rows)
{
    GtkWidget *group = okra_gtk3_resource_radiogroup_new(setting, rows, GTK_ORIENTATION_VERTICAL);
    gtk_widget_set_margin_top(group, 8);
    gtk_grid_attach(GTK_GRID(grid), start_label(label, 8), 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), group, 1, row, 2, 1);
}

GtkWidget *disk_image_entry(void)
{
    // Bracket globs: the first matches d64 and d67, the last d80, d81 and d82. The nullptr closes
    // the list.
    static const char *patterns[] = {"*.d6[47]", "*.d71", "*.d8[012]", nullptr};
    // The save action lets the user name a file that does not exist yet, which an open dialog
    // would refuse.
    GtkWidget *entry = okra_gtk3_resource_filechooser_new("AutostartPrgDiskImage",
                                                          GTK_FILE_CHOOSER_ACTION_SAVE);
    gchar *title = g_strdup_printf("Select or create %s autostart disk image",
                                   machine_get_name());
    okra_gtk3_resource_filechooser_set_custom_title(entry, title);
    g_free(title);
    okra_gtk3_resource_filechooser_set_filter(entry, "Disk images", patterns, TRUE);
    gtk_widget_set_margin_top(entry, 16);
    return entry;
}

}  // namespace

GtkWidget *settings_autostart_page_create(GtkWidget *parent)
{
    // The number is the value that goes with the setting, the text is what the user reads.
    static const okra_gtk3_combo_entry_int_t prg_modes[] = {
        {"Virtual filesystem", 0}, {"Inject into RAM", 1}, {"Copy to disk", 2}, {nullptr, -1}};
    static const okra_gtk3_combo_entry_int_t drop_modes[] = {{"Attach image only", 0},
                                                             {"Attach image and LOAD", 1},
                                                             {"Attach image, LOAD and RUN", 2},
                                                             {nullptr, -1}};
    struct check_t {
        int row;
        const char *label, *setting;
    };
    static const check_t checks[] = {
        {0, "Handle True Drive Emulation on autostart", "AutostartHandleTrueDriveEmulation"},
        {1, "Warp on autostart", "AutostartWarp"},
        {2, "Double click for autostart", "AutostartOnDoubleClick"},
        {4, "Add random delay", "AutostartDelayRandom"},
        {7, "Use ':' with RUN", "AutostartRunWithColon"},
        {8, "Load to BASIC start (Tape)", "AutostartTapeBasicLoad"},
        {9, "Load to BASIC start (Disk)", "AutostartBasicLoad"}};

    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    for (const check_t &c : checks) {
        gtk_grid_attach(GTK_GRID(grid), okra_gtk3_resource_check_button_new(c.setting, c.label), 0,
                        c.row, 3, 1);
    }
    gtk_grid_attach(GTK_GRID(grid), header("<b>Autostart delay settings</b>"), 0, 3, 3, 1);
    add_delay_row(grid, 5);
    gtk_grid_attach(GTK_GRID(grid), header("<b>Autostart PRG settings</b>"), 0, 6, 3, 1);
    add_radios(grid, 10, "Autostart mode", "AutostartPrgMode", prg_modes);
    add_radios(grid, 11, "Drag and Drop mode", "AutostartDropMode", drop_modes);
    gtk_grid_attach(GTK_GRID(grid), start_label("Autostart disk image", 16), 0, 12, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), disk_image_entry(), 1, 12, 2, 1);
    // Showing is recursive, so the helpers leave their widgets hidden.
    gtk_widget_show_all(grid);
    return grid;
}
