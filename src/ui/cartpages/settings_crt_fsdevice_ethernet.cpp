// The CRT page, the host file system device page (units 8 to 11) and the
// ethernet page.
#include <gtk/gtk.h>

#include "framework/core/lib.h"
#include "framework/net/rawnet.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/settings/uisettings.h"
#include "ui/widgets/videowidgets.h"

GtkWidget *settings_crt_page_create(GtkWidget *parent)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 0);
    GtkWidget *crt = crt_control_widget_create(parent, "VICII", FALSE);
    // The CRT widget may be null; the page is then an empty grid, still a valid widget for the
    // caller.
    if (crt != nullptr) {
        gtk_grid_attach(GTK_GRID(grid), crt, 0, 0, 1, 1);
    }
    gtk_widget_show_all(grid);
    return grid;
}

// Host file system device ------------------------------------------------

namespace {

GtkWidget *start_label(const char *text)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    return label;
}

// The data pointer is the directory entry of the unit whose button was clicked. A null folder
// leaves that entry unchanged, and the dialog is destroyed in both cases.
void on_directory_chosen(GtkDialog *dialog, gchar *folder, gpointer data)
{
    if (folder != nullptr) {
        okra_gtk3_resource_entry_set(GTK_WIDGET(data), folder);
        g_free(folder);
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_fsdevice_browse_clicked(GtkWidget *button, gpointer entry)
{
    (void)button;
    // Handing the entry on as the callback's data is what ties the chosen folder to the right
    // unit, since all units share these two handlers.
    GtkWidget *chooser = okra_gtk3_select_directory("Select filesystem directory", nullptr, TRUE,
                                                    nullptr, on_directory_chosen, entry);
    gtk_widget_show(chooser);
}

GtkWidget *fsdevice_unit_widget_create(int unit)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 0);
    gtk_grid_attach(GTK_GRID(grid), start_label("Host directory"), 0, 1, 1, 1);
    // The unit number completes the setting's name: unit 8 is bound to FSDevice8Dir, unit 11 to
    // FSDevice11Dir.
    GtkWidget *entry = okra_gtk3_resource_entry_new_sprintf("FSDevice%dDir", unit);
    gtk_widget_set_hexpand(entry, TRUE);
    gtk_widget_set_tooltip_text(entry, "Set the host directory to use as a virtual drive");
    gtk_grid_attach(GTK_GRID(grid), entry, 1, 1, 1, 1);
    GtkWidget *browse = gtk_button_new_with_label("Browse ...");
    g_signal_connect(browse, "clicked", G_CALLBACK(on_fsdevice_browse_clicked), entry);
    gtk_grid_attach(GTK_GRID(grid), browse, 2, 1, 1, 1);

    GtkWidget *p00 = okra_gtk3_grid_new_spaced(8, 0);
    // Each format takes the unit number, so for unit 9 the first row is bound to
    // FSDevice9ConvertP00. The loop below numbers the grid rows itself, so another option needs
    // only another entry here.
    struct {
        const char *format, *label;
    } const checks[] = {
        {"FSDevice%dConvertP00", "Access P00 files with their built-in filename"},
        {"FSDevice%dSaveP00", "Create P00 files on save"},
        {"FSDevice%dHideCBMFiles", "Only show P00 files"},
    };
    int row = 0;
    for (const auto &c : checks) {
        gtk_grid_attach(GTK_GRID(p00),
                        okra_gtk3_resource_check_button_new_sprintf(c.format, c.label, unit), 0,
                        row++, 1, 1);
    }
    gtk_widget_set_margin_top(p00, 16);
    // Spans the three columns of the label, the entry and the browse button, so the long check
    // button labels do not widen the label column.
    gtk_grid_attach(GTK_GRID(grid), p00, 0, 2, 3, 1);
    return grid;
}

}  // namespace

GtkWidget *settings_fsdevice_page_create(GtkWidget *parent)
{
    (void)parent;
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 0);
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_check_button_new(
                        "FSDeviceLongNames", "Allow file names longer than 16 characters"),
                    0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_check_button_new("FSDeviceOverwrite",
                                                        "Always overwrite files without error"),
                    0, 1, 1, 1);
    GtkWidget *stack = gtk_stack_new();
    gtk_stack_set_transition_type(GTK_STACK(stack), GTK_STACK_TRANSITION_TYPE_NONE);
    // The pages of all four units are built up front, and the switcher only changes which one is
    // visible. Each page binds its widgets to its own unit's settings.
    for (int unit = 8; unit <= 11; unit++) {
        GtkWidget *page = gtk_grid_new();
        GtkWidget *body = fsdevice_unit_widget_create(unit);
        gtk_widget_set_hexpand(body, TRUE);
        gtk_grid_attach(GTK_GRID(page), body, 0, 0, 1, 1);
        // The longest title, "Drive 11", needs 9 bytes with its terminator. The stack copies both
        // strings, so these locals can go out of scope after each round.
        char name[16], title[16];
        g_snprintf(name, sizeof name, "%d", unit);
        g_snprintf(title, sizeof title, "Drive %d", unit);
        gtk_stack_add_titled(GTK_STACK(stack), page, name, title);
    }
    GtkWidget *switcher = gtk_stack_switcher_new();
    // The switcher makes its buttons from the titles of the stack's pages, so each page needs one.
    gtk_stack_switcher_set_stack(GTK_STACK_SWITCHER(switcher), GTK_STACK(stack));
    gtk_widget_set_halign(switcher, GTK_ALIGN_CENTER);
    gtk_widget_set_hexpand(switcher, TRUE);
    gtk_widget_set_margin_top(switcher, 16);
    gtk_widget_set_margin_bottom(switcher, 16);
    gtk_grid_attach(GTK_GRID(grid), switcher, 0, 2, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), stack, 0, 3, 1, 1);
    gtk_widget_show_all(grid);
    return grid;
}

// Ethernet ---------------------------------------------------------------

namespace {

// The driver and the adapter enumeration share these signatures, which lets one function fill both
// combo boxes. The close function has the same shape as open and reuses its type.
typedef int (*enum_open_t)(void);
typedef int (*enum_next_t)(char **name, char **description);

// Lists the drivers or adapters into the combo box; FALSE when the list
// cannot be opened.
bool fill_ethernet_combo(GtkWidget *combo, enum_open_t open, enum_next_t next,
                         enum_open_t close)
{
    // When open fails, close is not called and the combo box is left as it was; the caller greys
    // it out.
    if (!open()) {
        return false;
    }
    char *name = nullptr, *description = nullptr;
    // A nonzero result means that another entry was delivered. Its two strings then belong to this
    // loop, which must release both before asking for the next.
    while (next(&name, &description)) {
        // A name "eth0" with the description "Wired" is shown as "eth0 (Wired)"; with a null or
        // empty description it is just "eth0". The bare name is passed to the model separately
        // from this label.
        char *label = description != nullptr && *description != '\0'
                          ? g_strdup_printf("%s (%s)", name, description)
                          : g_strdup(name);
        combo_str_model_append(combo, name, label);
        // The label comes from GLib and goes back through g_free, while the enumerated strings go
        // through lib_free. The two must not be mixed.
        g_free(label);
        lib_free(name);
        lib_free(description);
        // Keeps pointers to freed strings from reaching the next call.
        name = description = nullptr;
    }
    close();
    // Has to follow the loop, because the combo box was created without rows and there is nothing
    // to match the setting against until they are in.
    okra_gtk3_resource_combo_str_sync(combo);
    return true;
}

}  // namespace

GtkWidget *settings_ethernet_page_create(GtkWidget *parent)
{
    (void)parent;
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 8);
    GtkWidget *driver = okra_gtk3_resource_combo_str_new("ETHERNET_DRIVER", nullptr);
    GtkWidget *adapter = okra_gtk3_resource_combo_str_new("ETHERNET_INTERFACE", nullptr);
    gtk_grid_attach(GTK_GRID(grid), start_label("Ethernet driver:"), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), driver, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), start_label("Ethernet interface:"), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), adapter, 1, 1, 1, 1);
    // The two lists are handled independently, so a failure to open one greys out only its own
    // combo box.
    if (!fill_ethernet_combo(driver, rawnet_enumdriver_open, rawnet_enumdriver,
                             rawnet_enumdriver_close)) {
        gtk_widget_set_sensitive(driver, FALSE);
    }
    if (!fill_ethernet_combo(adapter, rawnet_enumadapter_open, rawnet_enumadapter,
                             rawnet_enumadapter_close)) {
        gtk_widget_set_sensitive(adapter, FALSE);
    }
    // Capturing needs user id 0 or the network capture capabilities.
    if (!rawnet_arch_has_capture_rights()) {
        // Applies even when both lists were filled. From here on nothing makes the combo boxes
        // sensitive again, so the order of this check and the ones above does not affect the
        // result.
        gtk_widget_set_sensitive(driver, FALSE);
        gtk_widget_set_sensitive(adapter, FALSE);
        GtkWidget *note = gtk_label_new(nullptr);
        gtk_label_set_markup(GTK_LABEL(note),
                             "<i>OKRA needs TUN/TAP support or the proper permissions (with "
                             "libpcap) to be able to use ethernet emulation.</i>");
        gtk_widget_set_halign(note, GTK_ALIGN_START);
        // Attached below both rows and across both columns, before the show call that makes the
        // whole page visible.
        gtk_grid_attach(GTK_GRID(grid), note, 0, 2, 2, 1);
    }
    gtk_widget_show_all(grid);
    return grid;
}
