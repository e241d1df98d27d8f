// The user-port RS-232 line box and the user-port device check button.
#include <cstring>
#include <initializer_list>

#include "framework/settings/resources.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/settings/settings_rs232.h"
#include "ui/core/uithread.h"

namespace {

// The position in this table is the combo index, so the order must match the numbers returned by
// rs232_userport_type_index and the TYPE_ values of the RS232 page: 0 normal, 1 inverted, 2
// custom, 3 UP-9600.
const char *const interface_types[] = {
    "RS-232, normal control lines levels",
    "RS-232, inverted control lines levels",
    "RS-232, custom control lines levels",
    "UP-9600",
};

// The inversion checks by grid place.
struct line_cell_t {
    const char *label, *setting;
    int column, row;
};
// The same cells are used to place the checks and to find them again. Columns 1 and 2 of rows 2 to
// 4 are therefore reserved for them; row 1 holds the type combo.
const line_cell_t line_cells[] = {
    {"Invert RTS", "RsUserRTSInv", 1, 2}, {"Invert CTS", "RsUserCTSInv", 2, 2},
    {"Invert DSR", "RsUserDSRInv", 1, 3}, {"Invert DCD", "RsUserDCDInv", 2, 3},
    {"Invert DTR", "RsUserDTRInv", 1, 4}, {"Invert RI", "RsUserRIInv", 2, 4},
};

// The value starts at 0, so a setting that could not be read counts as off.
int setting(const char *name)
{
    int value = 0;
    resources_get_int(name, &value);
    return value;
}

// Runs for both directions of the toggle; 0 stands for no device.
void on_toggled(GtkWidget *check, gpointer device)
{
    resources_set_int("UserportDevice", gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check))
                                            ? GPOINTER_TO_INT(device)
                                            : 0);
}

void on_combo_changed(GtkWidget *combo, gpointer data)
{
    // The callback is looked up at each change, so it can be installed or replaced after the combo
    // was connected. Without one, a change of type has no further effect.
    auto callback = reinterpret_cast<void (*)(GtkWidget *)>(
        g_object_get_data(G_OBJECT(combo), "CallbackFunc"));
    if (callback != nullptr) {
        callback(combo);
    }
}

// An inversion changed: the type follows the lines.
void on_control_toggled(GtkWidget *check, gpointer combo)
{
    // The type is worked out from the settings, not from `check`, so the setting must already be
    // written when this runs. GTK emits "changed" only if the index differs, which ends the loop
    // between checks and combo.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), rs232_userport_type_index());
}

}  // namespace

GtkWidget *rs232_label_new(const char *text)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_widget_set_margin_start(label, 8);
    return label;
}

GtkWidget *userport_device_check_button_new(const char *label, int device)
{
    GtkWidget *check = gtk_check_button_new_with_label(label);
    // Set before the handler is connected, so creating the button does not write the setting.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), setting("UserportDevice") == device);
    ui_signal_connect_locked(check, "toggled", G_CALLBACK(on_toggled), GINT_TO_POINTER(device),
                             "\"toggled\"[G_CALLBACK(on_toggled)]");
    return check;
}

int rs232_userport_type_index(void)
{
    // UP-9600 wins over whatever the inversion settings say.
    if (setting("RsUserUP9600") != 0) {
        return 3;
    }
    int inverted = 0;
    // DCD and RI are not counted, so inverting only RI still gives the normal type.
    for (const char *name : {"RsUserRTSInv", "RsUserCTSInv", "RsUserDSRInv", "RsUserDTRInv"}) {
        inverted += setting(name) != 0 ? 1 : 0;
    }
    // All four inverted gives 1, some of them gives 2, none gives 0. With RTS and DSR inverted,
    // the count is 2 and the type is custom.
    return inverted == 4 ? 1 : inverted > 0 ? 2 : 0;
}

GtkWidget *rs232_userport_lines_widget_create(void)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 0);
    gtk_grid_attach(GTK_GRID(grid), rs232_label_new("RS-232 Interface type"), 0, 1, 1, 1);
    GtkWidget *combo = gtk_combo_box_text_new();
    for (const char *type : interface_types) {
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), type);
    }
    gtk_widget_set_hexpand(combo, TRUE);
    okra_gtk3_widget_set_margins(combo, 8, 8, -1, -1);
    // As with the device button, the starting index is set before "changed" is connected, so
    // building the box runs no callback.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), rs232_userport_type_index());
    ui_signal_connect_locked(combo, "changed", G_CALLBACK(on_combo_changed), nullptr,
                             "\"changed\"[G_CALLBACK(on_combo_changed)]");
    // The combo spans columns 1 and 2, above both columns of checks.
    // rs232_userport_lines_set_callback looks it up at column 1, row 1.
    gtk_grid_attach(GTK_GRID(grid), combo, 1, 1, 2, 1);
    gtk_grid_attach(GTK_GRID(grid), rs232_label_new("Control lines"), 0, 2, 1, 1);
    for (const line_cell_t &c : line_cells) {
        GtkWidget *check = okra_gtk3_resource_check_button_new(c.setting, c.label);
        g_signal_connect(check, "toggled", G_CALLBACK(on_control_toggled), combo);
        gtk_grid_attach(GTK_GRID(grid), check, c.column, c.row, 1, 1);
    }
    return grid;
}

// `widget` must be the grid returned by rs232_userport_lines_widget_create. The callback is stored
// on the combo itself, so each line box has its own, and a later call replaces the earlier one.
void rs232_userport_lines_set_callback(GtkWidget *widget, void (*callback)(GtkWidget *combo))
{
    GtkWidget *combo = gtk_grid_get_child_at(GTK_GRID(widget), 1, 1);
    if (combo != nullptr) {
        g_object_set_data(G_OBJECT(combo), "CallbackFunc", reinterpret_cast<gpointer>(callback));
    }
}

GtkWidget *rs232_userport_lines_get_check(GtkWidget *combo, const char *name)
{
    // The combo is a direct child of the line box, so its parent is the grid that holds the
    // checks. A combo placed elsewhere gives NULL.
    GtkWidget *box = gtk_widget_get_parent(combo);
    if (box == nullptr || !GTK_IS_GRID(box)) {
        return nullptr;
    }
    for (const line_cell_t &c : line_cells) {
        GtkWidget *check = gtk_grid_get_child_at(GTK_GRID(box), c.column, c.row);
        // The name selects the table entry and the cell is then checked for a toggle button, so
        // callers may cast the result. An unknown name falls through to NULL.
        if (strcmp(c.setting, name) == 0 && check != nullptr && GTK_IS_TOGGLE_BUTTON(check)) {
            return check;
        }
    }
    return nullptr;
}
