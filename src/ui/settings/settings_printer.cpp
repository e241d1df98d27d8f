// The printer page: the three text output devices every printer shares, and
// one tab per printer unit (4, 5, the plotter 6, the real device 7 and the
// user-port printer) with its emulation, driver, output mode and output
// device.
#include <cstring>
#include <initializer_list>

#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "ports/printer/driver_select.h"
#include "ports/printer/printer.h"
#include "ports/userport/userport.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/settings/settings_rs232.h"
#include "ui/core/uithread.h"
#include "ui/settings/uisettings.h"

namespace {

// The user port has no device number of its own here; 3 is free because the other tabs use 4 to 7,
// and it makes the valid range of the driver boxes a plain 3 to 6.
constexpr int USERPORT_UNIT = 3;

// Describes what one tab contains; printer_tab builds just the parts whose flag is set. The rows
// of the table are positional, so a new flag must be added at the same place in each row.
struct printer_tab_t {
    const char *title, *stack_name;
    int unit;
    // Passed to printer_formfeed as it is. It differs from the unit, 4 to 6 being 0 to 2 and the
    // user port 3, and since 0 is a valid index, "no button" has to be -1.
    int formfeed_index;  // -1: no form feed button
    // A real_device tab gets a single check box in place of the emulation type radios; userport
    // adds its enable box only where traps is not set.
    bool emulation_type, traps, bus, real_device, driver, output_mode, output_device, userport;
};

const printer_tab_t tabs[] = {
    {"Printer 4", "printer4", 4, 0, true, true, true, false, true, true, true, false},
    {"Printer 5", "printer5", 5, 1, true, true, true, false, true, true, true, false},
    {"Plotter 6", "plotter6", 6, 2, true, true, true, false, true, true, true, false},
    {"Real device 7", "realdevice7", 7, -1, false, true, true, true, false, false, false, false},
    {"Userport", "userport", USERPORT_UNIT, 3, false, false, false, false, true, true, true, true},
};

// The null label ends the list. The value 2 is also what on_real_device7_toggled writes for unit
// 7.
const okra_gtk3_combo_entry_int_t emulation_types[] = {
    {"None", 0}, {"File system", 1}, {"Real device", 2}, {nullptr, -1}};
// The stored value counts from 0, while the labels and the "PrinterTextDevice" settings count from
// 1.
const okra_gtk3_combo_entry_int_t output_devices[] = {
    {"Device 1", 0}, {"Device 2", 1}, {"Device 3", 2}, {nullptr, -1}};

// Called after the driver setting has been written; it lets the driver box inform the output mode
// box without knowing it.
typedef void (*driver_changed_t)(int unit, const char *driver);

// The output mode box of each tab of the page being shown, indexed by unit:
// 4, 5, 6, 7 in slots 0 to 3, the user port in slot 4.
GtkWidget *output_mode_boxes[5] = {};

// Turns a unit into its index in output_mode_boxes: 4 gives 0, 6 gives 2 and the user port 4.
// Units outside 3 to 7 would index outside the array, so callers check first or take the unit from
// the table.
int slot(int unit)
{
    return unit == USERPORT_UNIT ? 4 : unit - 4;
}

// The units that have a driver and an output mode. Unit 7 is left out on purpose of the range, as
// its tab has neither.
bool valid_unit(int unit)
{
    return unit >= USERPORT_UNIT && unit <= 6;
}

// A unit's setting: "Printer%d<what>", or "PrinterUserport<what>" for the user port.
gchar *unit_setting(int unit, const char *what)
{
    return unit == USERPORT_UNIT ? g_strdup_printf("PrinterUserport%s", what)
                                 : g_strdup_printf("Printer%d%s", unit, what);
}

// Gives an empty string instead of null when the setting is unreadable or unset, so callers can
// hand the result to strcmp. They must not free it.
const char *string_setting(const char *name)
{
    const char *value = nullptr;
    if (resources_get_string(name, &value) != 0 || value == nullptr) {
        return "";
    }
    return value;
}

// Decides which drivers a unit offers: the user port and the plotter each have their own test,
// units 4 and 5 share the default one.
bool usable(const char *driver, int unit)
{
    switch (unit) {
    case USERPORT_UNIT:
        return driver_select_is_userport(driver) != 0;
    case 6:
        return driver_select_is_plotter(driver) != 0;
    default:
        return driver_select_is_printer(driver) != 0;
    }
}

// A box: its bold header above the buttons.
GtkWidget *header_box(const char *title)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced_with_label(8, 0, title, 1);
    okra_gtk3_grid_set_title_margin_bottom(grid, 8);
    return grid;
}

// A unit's box whose setting name is the unit's setting of that kind.
GtkWidget *unit_box(int unit, const char *title, const char *what)
{
    GtkWidget *box = header_box(title);
    gchar *name = unit_setting(unit, what);
    resource_widget_set_resource_name(box, name);
    g_free(name);
    return box;
}

// Has the GDestroyNotify shape, so GObject can free a radio's driver name together with the radio.
void destroy_name(gpointer name)
{
    g_free(name);
}

// A change of selection emits "toggled" twice, for the radio going off and for the one coming on;
// acting on the latter alone writes the setting once. The setting's name comes from the box, the
// driver and unit from the radio.
void on_driver_toggled(GtkWidget *radio, gpointer box)
{
    if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(radio))) {
        return;
    }
    const char *driver = static_cast<const char *>(g_object_get_data(G_OBJECT(radio), "Driver"));
    int unit = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(radio), "Device"));
    resources_set_string(resource_widget_get_resource_name(GTK_WIDGET(box)), driver);
    auto changed = reinterpret_cast<driver_changed_t>(
        g_object_get_data(G_OBJECT(box), "DriverChanged"));
    // Runs after the setting is stored. With the callback printer_tab passes, this adapts the
    // output mode box to the new driver.
    if (changed != nullptr) {
        changed(unit, driver);
    }
}

// Also reached when select_output_mode changes the radio from code, which is how a mode forced by
// a driver gets into the setting.
void on_output_mode_toggled(GtkWidget *radio, gpointer box)
{
    if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(radio))) {
        return;
    }
    const char *name = resource_widget_get_resource_name(GTK_WIDGET(box));
    const char *mode = static_cast<const char *>(g_object_get_data(G_OBJECT(radio), "Mode"));
    // Skips the write when the setting already holds this mode.
    if (strcmp(string_setting(name), mode) != 0) {
        resources_set_string(name, mode);
    }
}

// Each radio joins the group of the previous one, so that selecting one releases the others; null
// starts a new group. Row 0 holds the header, so callers count from 1.
GtkWidget *radio_in(GtkWidget *box, GtkWidget *previous, const char *label, int row)
{
    GtkWidget *radio = gtk_radio_button_new_with_label_from_widget(
        previous != nullptr ? GTK_RADIO_BUTTON(previous) : nullptr, label);
    gtk_grid_attach(GTK_GRID(box), radio, 0, row, 1, 1);
    return radio;
}

void select_output_mode(GtkWidget *box, bool graphics)
{
    // Finds the radio by its place in the grid: row 1 is text and row 2 graphics, as
    // printer_output_mode_widget_create lays them out. Another order there must be followed here.
    GtkWidget *radio = gtk_grid_get_child_at(GTK_GRID(box), 0, graphics ? 2 : 1);
    if (radio != nullptr) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radio), TRUE);
    }
}

// Fits the output mode box to what a driver can do. A driver with both kinds leaves the choice
// open; one with a single kind has it selected and the box locked; one with neither locks the box
// and leaves the selection alone.
void settings_printer_output_mode_update(int unit, const char *driver)
{
    if (!valid_unit(unit)) {
        return;
    }
    GtkWidget *box = output_mode_boxes[slot(unit)];
    // Null while the tab is still being built and after its box was destroyed; there is nothing to
    // adapt then.
    if (box == nullptr) {
        return;
    }
    // The raw driver on the plotter is fixed to graphics without asking for the driver's
    // abilities.
    if (unit == 6 && strcmp(driver, "raw") == 0) {
        gtk_widget_set_sensitive(box, FALSE);
        select_output_mode(box, true);
        return;
    }
    bool text = driver_select_has_text_output(driver) != 0;
    bool graphics = driver_select_has_graphics_output(driver) != 0;
    gtk_widget_set_sensitive(box, text && graphics);
    // True if exactly one kind is supported, and then graphics alone tells which: text 0 and
    // graphics 1 selects row 2, the reverse row 1.
    if (text != graphics) {
        select_output_mode(box, graphics);
    }
}

GtkWidget *printer_driver_widget_create(int unit, driver_changed_t changed)
{
    if (!valid_unit(unit)) {
        log_error(LOG_DEFAULT,
                  "%s(): invalid device number %d, valid device numbers are 4-6 or 3 for userport",
                  "printer_driver_widget_create", unit);
        return nullptr;
    }
    GtkWidget *box = unit_box(unit, "Driver", "Driver");
    g_object_set_data(G_OBJECT(box), "DriverChanged", reinterpret_cast<gpointer>(changed));
    const char *current = string_setting(resource_widget_get_resource_name(box));
    unsigned int count = 0;
    const printer_driver_t *drivers = driver_select_get_drivers(&count);
    GtkWidget *previous = nullptr;
    // Counts the drivers shown, not those looked at, so skipped ones leave no gaps in the grid.
    int row = 1;
    for (unsigned int i = 0; i < count; i++) {
        const printer_driver_t &d = drivers[i];
        if (!usable(d.name, unit)) {
            continue;
        }
        GtkWidget *radio = radio_in(box, previous, d.ui_name, row++);
        // The radio owns its copy of the name, which on_driver_toggled reads back later.
        g_object_set_data_full(G_OBJECT(radio), "Driver", g_strdup(d.name), destroy_name);
        g_object_set_data(G_OBJECT(radio), "Device", GINT_TO_POINTER(unit));
        // Selected before this radio's handler is connected, so building the page does not write
        // the setting back. Earlier radios of the group may be released by this, and their
        // handlers return at once for an inactive radio.
        if (strcmp(d.name, current) == 0) {
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radio), TRUE);
        }
        ui_signal_connect_locked(radio, "toggled", G_CALLBACK(on_driver_toggled), box,
                                 "\"toggled\"[G_CALLBACK(on_radio_toggled)]");
        previous = radio;
    }
    return box;
}

bool check_unit(int unit, const char *function)
{
    if (!valid_unit(unit)) {
        log_error(LOG_DEFAULT, "%s(): invalid device number %d.", function, unit);
        return false;
    }
    return true;
}

GtkWidget *printer_output_mode_widget_create(int unit)
{
    if (!check_unit(unit, "printer_output_mode_widget_create")) {
        return nullptr;
    }
    GtkWidget *box = unit_box(unit, "Output mode", "Output");
    // Any value other than "text", an empty one included, counts as graphics.
    bool text = strcmp(string_setting(resource_widget_get_resource_name(box)), "text") == 0;
    GtkWidget *previous = nullptr;
    int row = 1;
    for (const char *mode : {"text", "graphics"}) {
        GtkWidget *radio = radio_in(box, previous, row == 1 ? "Text" : "Graphics", row);
        // No copy is needed here, because string literals last for the program's run; the cast
        // only satisfies the pointer type.
        g_object_set_data(G_OBJECT(radio), "Mode", const_cast<char *>(mode));
        // Both sides are booleans: with text false, row 1 gives true == false, so off, and row 2
        // gives false == false, so on.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radio), (row == 1) == text);
        ui_signal_connect_locked(radio, "toggled", G_CALLBACK(on_output_mode_toggled), box,
                                 "\"toggled\"[G_CALLBACK(on_radio_toggled)]");
        previous = radio;
        row++;
    }
    return box;
}

GtkWidget *printer_output_device_widget_create(int unit)
{
    if (!check_unit(unit, "printer_output_device_widget_create")) {
        return nullptr;
    }
    GtkWidget *box = unit_box(unit, "Output device", "TextDevice");
    gtk_grid_attach(GTK_GRID(box),
                    okra_gtk3_resource_radiogroup_new(resource_widget_get_resource_name(box),
                                                      output_devices, GTK_ORIENTATION_VERTICAL),
                    0, 1, 1, 1);
    return box;
}

void on_real_device7_toggled(GtkWidget *check, gpointer data)
{
    // Ticked stores 2, "Real device" in emulation_types, and unticked 0, "None".
    resources_set_int("Printer7", gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check)) ? 2 : 0);
}

void on_formfeed_clicked(GtkWidget *button, gpointer index)
{
    printer_formfeed(static_cast<unsigned int>(GPOINTER_TO_INT(index)));
}

// Returns either of two widgets for the same cell: the check box for the real device tab, or the
// radio box bound to the setting "Printer" plus the unit.
GtkWidget *emulation_type_box(const printer_tab_t &tab)
{
    if (tab.real_device) {
        GtkWidget *check = gtk_check_button_new_with_label("Real device access");
        int value = 0;
        resources_get_int("Printer7", &value);
        // Any value but 0 shows as ticked. It is set before the handler is connected, so showing a
        // value does not overwrite it with 2.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), value != 0);
        ui_signal_connect_locked(check, "toggled", G_CALLBACK(on_real_device7_toggled), nullptr,
                                 "\"toggled\"[G_CALLBACK(on_real_device7_toggled)]");
        return check;
    }
    GtkWidget *box = header_box("Emulation type");
    gchar *name = g_strdup_printf("Printer%d", tab.unit);
    gtk_grid_attach(GTK_GRID(box),
                    okra_gtk3_resource_radiogroup_new(name, emulation_types,
                                                      GTK_ORIENTATION_VERTICAL),
                    0, 1, 1, 1);
    g_free(name);
    return box;
}

// Row 1 holds the emulation type, driver, output mode and output device in columns 0 to 3; the
// check boxes go below on the left and the form feed button on the right. Parts a tab lacks leave
// their cells empty.
GtkWidget *printer_tab(const printer_tab_t &tab)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(16, 0);
    gtk_grid_set_column_homogeneous(GTK_GRID(grid), FALSE);
    if (tab.emulation_type || tab.real_device) {
        gtk_grid_attach(GTK_GRID(grid), emulation_type_box(tab), 0, 1, 1, 1);
    }
    if (tab.traps) {
        GtkWidget *traps = okra_gtk3_resource_check_button_new_sprintf(
            "TrapDevice%d", "Virtual (traps)", tab.unit);
        if (!tab.real_device) {
            gtk_widget_set_margin_top(traps, 8);
        }
        gtk_grid_attach(GTK_GRID(grid), traps, 0, 2, 2, 1);
    } else if (tab.userport) {
        GtkWidget *enable = userport_device_check_button_new("Enable userport printer emulation",
                                                             USERPORT_DEVICE_PRINTER);
        gtk_widget_set_margin_top(enable, 8);
        gtk_grid_attach(GTK_GRID(grid), enable, 0, 2, 2, 1);
    }
    if (tab.bus) {
        gtk_grid_attach(GTK_GRID(grid),
                        okra_gtk3_resource_check_button_new_sprintf("BusDevice%d", "Virtual (bus)",
                                                                    tab.unit),
                        0, 3, 2, 1);
    }
    if (tab.driver) {
        gtk_grid_attach(GTK_GRID(grid),
                        printer_driver_widget_create(tab.unit,
                                                     settings_printer_output_mode_update),
                        1, 1, 1, 1);
    }
    if (tab.output_mode) {
        GtkWidget *box = printer_output_mode_widget_create(tab.unit);
        // Registered here so that a later driver change can find the box through its unit.
        output_mode_boxes[slot(tab.unit)] = box;
        // Clears the slot when the box goes, or a later update would use a dead widget. The
        // leading plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
        g_signal_connect(box, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer at) {
                             output_mode_boxes[GPOINTER_TO_INT(at)] = nullptr;
                         }),
                         GINT_TO_POINTER(slot(tab.unit)));
        gtk_grid_attach(GTK_GRID(grid), box, 2, 1, 1, 1);
    }
    if (tab.output_device) {
        gtk_grid_attach(GTK_GRID(grid), printer_output_device_widget_create(tab.unit), 3, 1, 1,
                        1);
    }
    if (tab.formfeed_index >= 0) {
        gchar *label = g_strdup_printf("Send formfeed to %s", tab.title);
        GtkWidget *button = gtk_button_new_with_label(label);
        g_free(label);
        gtk_widget_set_halign(button, GTK_ALIGN_END);
        gtk_widget_set_valign(button, GTK_ALIGN_END);
        gtk_widget_set_vexpand(button, FALSE);
        ui_signal_connect_locked(button, "clicked", G_CALLBACK(on_formfeed_clicked),
                                 GINT_TO_POINTER(tab.formfeed_index),
                                 "\"clicked\"[G_CALLBACK(on_formfeed_clicked)]");
        // Starts at column 2, since the check boxes on the left span columns 0 and 1.
        gtk_grid_attach(GTK_GRID(grid), button, 2, 3, 2, 2);
    }
    // The driver radio was selected before its handler was connected and before the output mode
    // box was registered, so the first match of mode to driver has to be made by hand.
    if (tab.output_mode) {
        gchar *name = unit_setting(tab.unit, "Driver");
        settings_printer_output_mode_update(tab.unit, string_setting(name));
        g_free(name);
    }
    return grid;
}

GtkWidget *text_devices_box(void)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced_with_label(8, 8, "Printer text devices", 6);
    // The number serves as label, grid row and part of the setting's name; row 0 is the title.
    for (int n = 1; n <= 3; n++) {
        gchar *label = g_strdup_printf("Device %d", n);
        GtkWidget *l = gtk_label_new(label);
        g_free(label);
        gtk_widget_set_halign(l, GTK_ALIGN_START);
        gtk_grid_attach(GTK_GRID(grid), l, 0, n, 1, 1);
        GtkWidget *entry = okra_gtk3_resource_entry_new_sprintf("PrinterTextDevice%d", n);
        gtk_widget_set_hexpand(entry, TRUE);
        gtk_grid_attach(GTK_GRID(grid), entry, 1, n, 1, 1);
    }
    return grid;
}

}  // namespace

GtkWidget *settings_printer_page_create(GtkWidget *parent)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_attach(GTK_GRID(grid), text_devices_box(), 0, 0, 1, 1);

    GtkWidget *stack = gtk_stack_new();
    gtk_stack_set_transition_type(GTK_STACK(stack), GTK_STACK_TRANSITION_TYPE_NONE);
    okra_gtk3_widget_set_margins(stack, -1, -1, 16, 16);
    // The table's order is the order of the tabs, and stack_name is the key by which the stack
    // knows each child.
    for (const printer_tab_t &tab : tabs) {
        gtk_stack_add_titled(GTK_STACK(stack), printer_tab(tab), tab.stack_name, tab.title);
    }
    GtkWidget *switcher = gtk_stack_switcher_new();
    // The switcher makes its buttons from the stack's children and their titles.
    gtk_stack_switcher_set_stack(GTK_STACK_SWITCHER(switcher), GTK_STACK(stack));
    gtk_widget_set_halign(switcher, GTK_ALIGN_CENTER);
    okra_gtk3_widget_set_margins(switcher, 16, 8, -1, -1);
    gtk_grid_attach(GTK_GRID(grid), switcher, 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), stack, 0, 2, 1, 1);
    gtk_widget_show_all(grid);
    return grid;
}
