// The RS232 page: the ACIA cartridge, the user-port RS-232 interface with the
// polarity of its control lines, and the four host serial devices that both
// interfaces can be connected to.
#include <initializer_list>

#include "framework/settings/resources.h"
#include "ports/userport/userport.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/settings/settings_rs232.h"
#include "ui/settings/uisettings.h"

namespace {

// The stored number counts from 0 while the label counts from 1: "Serial 1" stores 0 and
// corresponds to the "RsDevice1" row of devices_box. The row with a NULL label ends the table, as
// in the tables below.
const okra_gtk3_combo_entry_int_t serial_devices[] = {
    {"Serial 1", 0}, {"Serial 2", 1}, {"Serial 3", 2}, {"Serial 4", 3}, {nullptr, -1}};
// The stored value is the address itself, not an index: "$DE00" stores 0xde00.
const okra_gtk3_combo_entry_int_t acia_bases[] = {
    {"$DE00", 0xde00}, {"$DF00", 0xdf00}, {nullptr, -1}};
const okra_gtk3_combo_entry_int_t acia_irqs[] = {
    {"None", 0}, {"NMI", 1}, {"IRQ", 2}, {nullptr, -1}};
const okra_gtk3_combo_entry_int_t acia_modes[] = {
    {"Normal", 0}, {"Swiftlink", 1}, {"Turbo232", 2}, {nullptr, -1}};
// Baud tables store the rate itself. The 9600 row has to stay, because choosing UP-9600 sets this
// combo to 9600.
const okra_gtk3_combo_entry_int_t userport_bauds[] = {
    {"300", 300},   {"600", 600},   {"1200", 1200},   {"2400", 2400}, {"4800", 4800},
    {"9600", 9600}, {"38400", 38400}, {"57600", 57600}, {nullptr, -1}};
// The host devices offer a different choice from the user port: 19200 and 115200 are added, 600
// and 4800 are absent.
const okra_gtk3_combo_entry_int_t host_bauds[] = {
    {"300", 300},     {"1200", 1200},   {"2400", 2400},   {"9600", 9600}, {"19200", 19200},
    {"38400", 38400}, {"57600", 57600}, {"115200", 115200}, {nullptr, -1}};

// The interface types of the line box's combo.
enum { TYPE_NORMAL, TYPE_INVERTED, TYPE_CUSTOM, TYPE_UP9600 };

// The page's "RsUserBaud" combo while the page exists.
GtkWidget *userport_baud = nullptr;

// Applies a newly chosen interface type to the settings and checks. It is entered again while it
// runs, because changing a check can move the combo; `index` is read once at the top, so the outer
// call carries on with the type that was picked.
void settings_rs232_userport_type_changed(GtkWidget *combo)
{
    int index = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
    // All checks are looked up before anything is written, so a line box that lacks one of them is
    // left entirely unchanged instead of half switched.
    for (const char *name :
         {"RsUserRTSInv", "RsUserCTSInv", "RsUserDSRInv", "RsUserDCDInv", "RsUserDTRInv"}) {
        if (rs232_userport_lines_get_check(combo, name) == nullptr) {
            return;
        }
    }
    // The line checks are not touched here: rs232_userport_type_index looks at the UP-9600 setting
    // first, so their state does not affect the type.
    if (index == TYPE_UP9600) {
        // The line box can exist without this page's baud combo, in which case only the UP-9600
        // setting is written.
        if (userport_baud != nullptr) {
            okra_gtk3_resource_combo_int_set(userport_baud, 9600);
        }
        resources_set_int("RsUserUP9600", 1);
        return;
    }
    // UP-9600 goes first: each check set below moves the combo to the type
    // the lines then make, which must not be UP-9600 any more.
    resources_set_int("RsUserUP9600", 0);
    // Going from normal to inverted, the first check makes one inverted line and moves the combo
    // to custom; the nested call for custom changes no check. The fourth check makes all four
    // inverted and the combo returns to inverted, where the nested call finds nothing left to
    // toggle. Choosing custom leaves the lines as they are.
    if (index == TYPE_NORMAL || index == TYPE_INVERTED) {
        // DCD and RI keep their polarity.
        for (const char *name : {"RsUserRTSInv", "RsUserCTSInv", "RsUserDSRInv", "RsUserDTRInv"}) {
            GtkWidget *check = rs232_userport_lines_get_check(combo, name);
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), index == TYPE_INVERTED);
        }
    }
}

// Puts the label in column 0 and the combo in column 1 of the given row, and returns the combo for
// callers that need to adjust it.
GtkWidget *labelled_combo(GtkWidget *grid, int row, const char *label, const char *setting,
                          const okra_gtk3_combo_entry_int_t *rows)
{
    gtk_grid_attach(GTK_GRID(grid), rs232_label_new(label), 0, row, 1, 1);
    GtkWidget *combo = okra_gtk3_resource_combo_int_new(setting, rows);
    gtk_grid_attach(GTK_GRID(grid), combo, 1, row, 1, 1);
    return combo;
}

// The counterpart of labelled_combo for short choices. Equal column widths keep the buttons of a
// group evenly spaced.
void labelled_radios(GtkWidget *grid, int row, const char *label, const char *setting,
                     const okra_gtk3_combo_entry_int_t *rows)
{
    gtk_grid_attach(GTK_GRID(grid), rs232_label_new(label), 0, row, 1, 1);
    GtkWidget *group = okra_gtk3_resource_radiogroup_new(setting, rows,
                                                         GTK_ORIENTATION_HORIZONTAL);
    gtk_grid_set_column_homogeneous(GTK_GRID(group), TRUE);
    gtk_grid_attach(GTK_GRID(grid), group, 1, row, 1, 1);
}

// The title takes the top row, so the controls start at row 1. The check button spans both
// columns; the rows below it use one for the label and one for the control.
GtkWidget *acia_box(void)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced_with_label(8, 8, "ACIA settings", 2);
    GtkWidget *enable = okra_gtk3_resource_check_button_new(
        "Acia1Enable", "Enable ACIA RS232 interface emulation");
    gtk_widget_set_margin_start(enable, 8);
    gtk_grid_attach(GTK_GRID(grid), enable, 0, 1, 2, 1);
    labelled_combo(grid, 2, "Device", "Acia1Dev", serial_devices);
    labelled_radios(grid, 3, "Base address", "Acia1Base", acia_bases);
    labelled_radios(grid, 4, "IRQ", "Acia1Irq", acia_irqs);
    labelled_radios(grid, 5, "Emulation mode", "Acia1Mode", acia_modes);
    return grid;
}

GtkWidget *userport_box(void)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced_with_label(8, 0, "Userport RS232 settings", 1);
    okra_gtk3_grid_set_title_margin_bottom(grid, 8);
    GtkWidget *enable = userport_device_check_button_new("Enable userport RS232 emulation",
                                                         USERPORT_DEVICE_RS232_MODEM);
    gtk_widget_set_margin_start(enable, 8);
    gtk_grid_attach(GTK_GRID(grid), enable, 0, 1, 1, 1);

    GtkWidget *lines = rs232_userport_lines_widget_create();
    // The combo's first value was set while the line box was being created, so installing the
    // callback now does not rewrite any settings for the initial type.
    rs232_userport_lines_set_callback(lines, settings_rs232_userport_type_changed);
    // The line box fills rows 1 to 4 of its own grid with the type combo and the checks, so row 5
    // is the first free one for device and baud.
    gtk_grid_attach(GTK_GRID(lines), rs232_label_new("Device"), 0, 5, 1, 1);
    GtkWidget *device = okra_gtk3_resource_combo_int_new("RsUserDev", serial_devices);
    gtk_widget_set_margin_top(device, 8);
    gtk_grid_attach(GTK_GRID(lines), device, 1, 5, 1, 1);
    GtkWidget *baud = okra_gtk3_grid_new_spaced(8, 0);
    gtk_widget_set_margin_top(baud, 8);
    gtk_grid_attach(GTK_GRID(baud), rs232_label_new("Baud"), 0, 0, 1, 1);
    userport_baud = okra_gtk3_resource_combo_int_new("RsUserBaud", userport_bauds);
    // The pointer is cleared with the widget, so settings_rs232_userport_type_changed cannot use a
    // destroyed combo.
    g_signal_connect(userport_baud, "destroy",
                     G_CALLBACK(+[](GtkWidget *, gpointer) { userport_baud = nullptr; }), nullptr);
    gtk_grid_attach(GTK_GRID(baud), userport_baud, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(lines), baud, 2, 5, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), lines, 0, 2, 1, 1);
    return grid;
}

GtkWidget *devices_box(void)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced_with_label(8, 8, "RS232 devices", 5);
    static const char *patterns[] = {"ttyS*", "ttyu*", nullptr};
    // n is both the grid row and the device number in the setting names: n = 2 gives "RsDevice2",
    // "RsDevice2Baud" and "RsDevice2ip232" in row 2. Row 0 is left to the title.
    for (int n = 1; n <= 4; n++) {
        gchar *label = g_strdup_printf("Serial %d", n);
        gtk_grid_attach(GTK_GRID(grid), rs232_label_new(label), 0, n, 1, 1);
        g_free(label);
        gchar *name = g_strdup_printf("RsDevice%d", n);
        gtk_grid_attach(GTK_GRID(grid),
                        okra_gtk3_resource_browser_new(name, patterns, "Serial ports",
                                                       "Select serial port", nullptr, nullptr),
                        1, n, 1, 1);
        g_free(name);
        gtk_grid_attach(GTK_GRID(grid), gtk_label_new("Baud"), 2, n, 1, 1);
        gtk_grid_attach(GTK_GRID(grid),
                        okra_gtk3_resource_combo_int_new_sprintf("RsDevice%dBaud", host_bauds, n),
                        3, n, 1, 1);
        gtk_grid_attach(GTK_GRID(grid),
                        okra_gtk3_resource_check_button_new_sprintf("RsDevice%dip232", "IP232", n),
                        4, n, 1, 1);
    }
    return grid;
}

}  // namespace

GtkWidget *settings_rs232_page_create(GtkWidget *parent)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 16);
    gtk_grid_attach(GTK_GRID(grid), acia_box(), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), userport_box(), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), devices_box(), 0, 2, 1, 1);
    // GTK 3 widgets start hidden, so the whole tree is shown once it is complete.
    gtk_widget_show_all(grid);
    return grid;
}
