// The IDE64 page: revision, USB server, RTC, clock port, the ShortBus
// devices and the four IDE devices, one stack page each.
#include "ui/widgets/resourcewidgets.h"
#include "ui/widgets/cartimagewidget.h"
#include "ui/cartpages/settings_cartpage.h"
#include "ui/settings/uisettings.h"

namespace {

const okra_gtk3_combo_entry_int_t revisions[] = {
    {"Version 3", 0}, {"Version 4.1", 1}, {"Version 4.2", 2}, {nullptr, -1}};
// Each value is the address in its label written in decimal: $DE40 is 56896 and $DE48 is 8 more,
// 56904. Label and value have to be changed together.
const okra_gtk3_combo_entry_int_t digimax_bases[] = {
    {"$DE40", 56896}, {"$DE48", 56904}, {nullptr, -1}};
// The same pairing holds here: $DE00 is 56832, $DE10 adds 16 for 56848, and $DF00 adds 256 for
// 57088.
const okra_gtk3_combo_entry_int_t etfe_bases[] = {
    {"$DE00", 56832}, {"$DE10", 56848}, {"$DF00", 57088}, {nullptr, -1}};

// A control available while its check button is on.
void ide64_on_check_toggled(GtkWidget *check, gpointer target)
{
    gtk_widget_set_sensitive(GTK_WIDGET(target),
                             gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check)));
}

// The geometry is given by hand only while it is not detected.
void ide64_on_autodetect_toggled(GtkWidget *check, gpointer geometry)
{
    // The target is the whole geometry grid. GTK treats the children of an insensitive container
    // as insensitive too, so one call covers all three spin buttons.
    gtk_widget_set_sensitive(GTK_WIDGET(geometry),
                             !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check)));
}

// The rule holds from the start and after every toggle.
void follow(GtkWidget *check, GtkWidget *target, void (*rule)(GtkWidget *, gpointer))
{
    // Connecting does not run the handler, so the rule is also called once by hand to match the
    // state the check button already has. The connection takes no reference on the target, which
    // therefore has to live as long as the check button; the callers put both in the same page.
    g_signal_connect(check, "toggled", G_CALLBACK(rule), target);
    rule(check, target);
}

GtkWidget *label(const char *text, GtkAlign align)
{
    // The text is shown literally, without markup. The bold ShortBus heading is made with
    // cart_page_label instead.
    GtkWidget *l = gtk_label_new(text);
    gtk_widget_set_halign(l, align);
    return l;
}

GtkWidget *geometry_grid(int device)
{
    // Each row gives a caption, the setting's name with %d for the device number, and the range
    // and step of the spin button. For device 2 the first row becomes IDE64cylinders2, running
    // from 1 to 65535.
    struct field {
        const char *label, *format;
        int low, high, step;
    };
    static const field fields[] = {{"Cylinders", "IDE64cylinders%d", 1, 65535, 256},
                                   {"Heads", "IDE64heads%d", 1, 16, 1},
                                   {"Sectors", "IDE64sectors%d", 1, 63, 16}};
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    // Equal columns make each spin button, which spans two, about twice as wide as its caption.
    gtk_grid_set_column_homogeneous(GTK_GRID(grid), TRUE);
    int column = 0;
    for (const field &f : fields) {
        gtk_grid_attach(GTK_GRID(grid), label(f.label, GTK_ALIGN_END),
                        column, 0, 1, 1);
        gtk_grid_attach(GTK_GRID(grid),
                        okra_gtk3_resource_spin_int_new_sprintf(f.format, f.low, f.high, f.step,
                                                                device),
                        column + 1, 0, 2, 1);
        // A caption takes one column and its spin button two, so the next field starts three
        // further on: captions at 0, 3 and 6, spin buttons at 1, 4 and 7.
        column += 3;
    }
    return grid;
}

GtkWidget *device_page(int device)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    gtk_grid_attach(GTK_GRID(grid), label("HD image", GTK_ALIGN_START), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), cart_page_hd_image_entry("IDE64image%d", device), 1, 0, 1, 1);
    GtkWidget *autodetect = okra_gtk3_resource_check_button_new_sprintf(
        "IDE64AutodetectSize%d", "Autodetect image size", device);
    gtk_grid_attach(GTK_GRID(grid), autodetect, 0, 1, 2, 1);
    // The geometry has to exist before follow is called, since follow sets its sensitivity at
    // once. With autodetection on, the page opens with the three fields greyed out.
    GtkWidget *geometry = geometry_grid(device);
    gtk_grid_attach(GTK_GRID(grid), geometry, 0, 2, 2, 1);
    follow(autodetect, geometry, ide64_on_autodetect_toggled);
    return grid;
}

GtkWidget *devices_stack(GtkWidget *grid, int row)
{
    GtkWidget *stack = gtk_stack_new();
    gtk_stack_set_transition_type(GTK_STACK(stack), GTK_STACK_TRANSITION_TYPE_NONE);
    // Devices count from 1, and the number goes straight into the setting names, so the first page
    // edits IDE64image1. The stack finds a page by its name, which must be unique, and the
    // switcher shows the title.
    for (int device = 1; device <= 4; device++) {
        char name[32], title[32];
        g_snprintf(name, sizeof name, "device%d", device);
        g_snprintf(title, sizeof title, "IDE Device %d", device);
        // The stack copies both strings, so the buffers can be reused on the next pass.
        gtk_stack_add_titled(GTK_STACK(stack), device_page(device), name, title);
    }
    GtkWidget *switcher = gtk_stack_switcher_new();
    gtk_stack_switcher_set_stack(GTK_STACK_SWITCHER(switcher), GTK_STACK(stack));
    gtk_widget_set_halign(switcher, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_top(switcher, 16);
    gtk_widget_set_margin_bottom(switcher, 8);
    gtk_grid_attach(GTK_GRID(grid), switcher, 0, row, 3, 1);
    // The stack goes directly under its switcher, so the caller has to leave two rows free: 6 and
    // 7 on this page.
    gtk_grid_attach(GTK_GRID(grid), stack, 0, row + 1, 3, 1);
    return stack;
}

// A check button in column 0 with a labelled control that follows it.
void checked_row(GtkWidget *grid, int row, GtkWidget *check, const char *text,
                 GtkWidget *control)
{
    gtk_grid_attach(GTK_GRID(grid), check, 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), label(text, GTK_ALIGN_START), 1, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), control, 2, row, 1, 1);
    // Just the control is greyed out with the check button; its label keeps its look.
    follow(check, control, ide64_on_check_toggled);
}

}  // namespace

GtkWidget *settings_ide64_page_create(GtkWidget *parent)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    // Three equal columns match checked_row, which puts the check button, label and control in 0,
    // 1 and 2. The revision buttons span the last two.
    gtk_grid_set_column_homogeneous(GTK_GRID(grid), TRUE);

    GtkWidget *revision_label = label("IDE64 revision", GTK_ALIGN_START);
    gtk_widget_set_margin_bottom(revision_label, 16);
    GtkWidget *revision =
        okra_gtk3_resource_radiogroup_new("IDE64version", revisions, GTK_ORIENTATION_HORIZONTAL);
    // The radio group is itself a grid, so its choices can be given equal widths.
    gtk_grid_set_column_homogeneous(GTK_GRID(revision), TRUE);
    gtk_widget_set_hexpand(revision, TRUE);
    gtk_widget_set_margin_bottom(revision, 16);
    gtk_grid_attach(GTK_GRID(grid), revision_label, 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), revision, 1, 0, 2, 1);

    GtkWidget *usb_address = okra_gtk3_resource_entry_new("IDE64USBServerAddress");
    gtk_widget_set_hexpand(usb_address, TRUE);
    checked_row(grid, 1, okra_gtk3_resource_check_button_new("IDE64USBServer", "Enable USB server"),
                "USB server address", usb_address);
    // The RTC check button and the clock port share row 2 but do not depend on each other, so this
    // row is attached by hand and not through checked_row, which would tie them together.
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_check_button_new("IDE64RTCSave", "Enable RTC saving"), 0, 2,
                    1, 1);
    gtk_grid_attach(GTK_GRID(grid), label("ClockPort device", GTK_ALIGN_START), 1, 2, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), clockport_device_widget_create("IDE64ClockPort"), 2, 2, 1, 1);

    GtkWidget *shortbus = cart_page_label("<b>ShortBus settings</b>");
    gtk_widget_set_margin_top(shortbus, 8);
    gtk_grid_attach(GTK_GRID(grid), shortbus, 0, 3, 3, 1);
    checked_row(grid, 4, okra_gtk3_resource_check_button_new("SBDIGIMAX", "Enable DigiMAX"),
                "DigiMAX base address",
                okra_gtk3_resource_combo_int_new("SBDIGIMAXbase", digimax_bases));
    checked_row(grid, 5, okra_gtk3_resource_check_button_new("SBETFE", "Enable ETFE"),
                "ETFE base address", okra_gtk3_resource_combo_int_new("SBETFEbase", etfe_bases));

    devices_stack(grid, 6);
    gtk_widget_show_all(grid);
    return grid;
}
