// The joystick pages: which host device drives each emulated joystick
// (with the swap and the keyset buttons), which device sits in each control
// port, and autofire per joystick. Ports are indices 0 and 1 (the control
// ports) and 2 to 9 (the ports of a joystick adapter); port index i is
// joystick i + 1.
#include <cstdio>

#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/joystick_host.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/settings/settings_input.h"
#include "ui/core/uithread.h"
#include "ui/actions/uiaction_ids.h"
#include "ui/actions/uiactions.h"
#include "ui/actions/uiactions_groups.h"
#include "ui/settings/uisettings.h"

namespace {

// Builds three pages that place up to ten ports in the same two-column layout. The joystick and
// control port pages keep pointers to their live widgets in file-wide variables, which their
// handlers check before use and their destroy handlers clear. A swap runs a UI action and then
// reads the first two device combos again; a change of a main control port updates which extra
// ports are visible and syncs the other main combo. The autofire page shares nothing: each switch
// gets its own grid as handler data.
constexpr int port_count = 10;

// Escapes the text, so a title may hold characters such as & without breaking the markup.
GtkWidget *bold_label(const char *text)
{
    char *markup = g_markup_printf_escaped("<b>%s</b>", text);
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    g_free(markup);
    return label;
}

// Extra ports 2..9 go two to a row below the control ports: index 2k to
// column 0 and 2k + 1 to column 1 of row k.
int port_column(int index)
{
    // The lowest bit picks the side: port index 5 goes to column 1, of row 2.
    return index & 1;
}

int port_row(int index)
{
    // Ports 0 and 1 share row 0 and ports 8 and 9 take row 4, which leaves the rows from 5 on to
    // the pages' other controls.
    return index / 2;
}

// --- joystick page -------------------------------------------------------

// The joystick page now shown and its device combos (the swap reaches 0
// and 1).
GtkWidget *joystick_page;
// Indexed by port; a port left out of the page keeps null. The widgets belong to the page's grid.
GtkWidget *joystick_combos[port_count];

// Runs as the page's destroy handler and is also called directly by settings_joystick_page_create.
// That direct call passes joystick_page itself, so the comparison lets it through, even when there
// is no page and both are null.
void forget_joystick_page(GtkWidget *grid, gpointer data)
{
    (void)data;
    if (grid != joystick_page) {
        return;  // a page built after this one holds the slots
    }
    joystick_page = nullptr;
    for (GtkWidget *&combo : joystick_combos) {
        combo = nullptr;
    }
}

GtkWidget *joystick_device_widget_create(int index, const char *title)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    GtkWidget *label = bold_label(title);
    gtk_grid_attach(GTK_GRID(grid), label, 0, 0, 1, 1);
    char name[32];
    // Setting names count joysticks from 1, so index 0 gives JoyDevice1 and index 9 gives
    // JoyDevice10.
    snprintf(name, sizeof name, "JoyDevice%d", index + 1);
    GtkWidget *combo = okra_gtk3_resource_combo_int_new(name, nullptr);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), combo);
    gtk_widget_set_hexpand(combo, TRUE);
    static const char *const fixed[] = {"None", "Numpad", "Keyset A", "Keyset B"};
    // The fixed choices use their place in the array as id, 0 to 3. Host devices follow with the
    // ids that the enumeration writes into id.
    for (int id = 0; id < 4; id++) {
        okra_gtk3_resource_combo_int_append(combo, id, fixed[id]);
    }
    // The enumeration keeps its place between calls, so it is started afresh for each combo;
    // otherwise the second combo would begin where the first one ended.
    joystick_ui_reset_device_list();
    int id = 0;
    for (const char *device = joystick_ui_get_next_device_name(&id); device != nullptr;
         device = joystick_ui_get_next_device_name(&id)) {
        // GTK expects UTF-8, while the device name comes in the locale's encoding.
        char *utf8 = okra_gtk3_locale_to_utf8(device);
        okra_gtk3_resource_combo_int_append(combo, id, utf8);
        g_free(utf8);
    }
    // Comes after the appends, because the row for the stored value has to exist before it can be
    // selected.
    okra_gtk3_resource_combo_int_sync(combo);
    gtk_grid_attach(GTK_GRID(grid), combo, 0, 1, 1, 1);
    joystick_combos[index] = combo;
    return grid;
}

// Connection id of the swap button's handler, kept so that the handler can be blocked while code
// sets the button.
gulong swap_handler;

void on_swap_joysticks_toggled(GtkWidget *button, gpointer data)
{
    (void)data;
    // The action runs first and the button is then set from the state the program reports, so a
    // swap that did not take place does not stay ticked.
    ui_action_trigger(ACTION_SWAP_CONTROLPORT_TOGGLE);
    // Without the block, a reported state that differs from the button would emit "toggled" again
    // and trigger a second swap.
    g_signal_handler_block(button, swap_handler);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), ui_get_controlport_swapped());
    g_signal_handler_unblock(button, swap_handler);
    // Only the first two joysticks take part in the swap, so just their combos are read again.
    for (int index = 0; index < 2; index++) {
        if (joystick_combos[index] != nullptr) {
            okra_gtk3_resource_combo_int_sync(joystick_combos[index]);
        }
    }
}

// The keyset number travels in the data pointer itself, so there is nothing to free.
void on_keyset_configure_button_clicked(GtkWidget *button, gpointer keyset)
{
    (void)button;
    keyset_dialog_show(GPOINTER_TO_INT(keyset));
}

GtkWidget *keyset_button(int keyset)
{
    char label[32];
    // Keyset 1 gives 'A' and keyset 2 gives 'B'. The underscore makes that letter the button's
    // mnemonic.
    snprintf(label, sizeof label, "Configure keyset _%c", 'A' + keyset - 1);
    GtkWidget *button = gtk_button_new_with_mnemonic(label);
    gtk_widget_set_halign(button, GTK_ALIGN_START);
    gtk_widget_set_margin_top(button, 16);
    ui_signal_connect_locked(button, "clicked", G_CALLBACK(on_keyset_configure_button_clicked),
                             GINT_TO_POINTER(keyset),
                             "\"clicked\"[G_CALLBACK(on_keyset_configure_button_clicked)]");
    return button;
}

// --- control port page ---------------------------------------------------

GtkWidget *port_combos[2];
GtkWidget *control_port_grid;
// Connection ids in the same order as port_combos, so that each main combo can be blocked while
// the other one's change is handled.
gulong port_handlers[2];

void on_control_port_changed(GtkWidget *combo, gpointer data)
{
    (void)data;
    if (control_port_grid == nullptr) {
        return;
    }
    // Finds the ports by their place in the grid, so the page must attach them with the same
    // port_column and port_row.
    for (int index = 2; index < port_count; index++) {
        GtkWidget *w = gtk_grid_get_child_at(GTK_GRID(control_port_grid), port_column(index),
                                             port_row(index));
        if (w != nullptr) {
            gtk_widget_set_visible(w, joyport_port_is_active(index) != 0);
        }
    }
    // The change may have altered the other main port's setting as well, so that combo is synced.
    // A change in port_combos[0] gives other = 1, and one in port_combos[1] gives other = 0.
    const int other = combo == port_combos[0] ? 1 : 0;
    if (port_combos[other] != nullptr) {
        // A sync that selects another row emits "changed", which would run this handler again with
        // the roles reversed.
        g_signal_handler_block(port_combos[other], port_handlers[other]);
        okra_gtk3_resource_combo_int_sync(port_combos[other]);
        g_signal_handler_unblock(port_combos[other], port_handlers[other]);
    }
}

// A page that has been replaced is ignored: control_port_grid then names the newer grid, whose
// combos must stay in place.
void forget_control_port_page(GtkWidget *grid, gpointer data)
{
    (void)data;
    if (control_port_grid == grid) {
        control_port_grid = nullptr;
        port_combos[0] = port_combos[1] = nullptr;
    }
}

GtkWidget *control_port_device_widget_create(int index, const char *title, GtkWidget **combo_out)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    gtk_widget_set_margin_bottom(grid, 16);
    GtkWidget *label = bold_label(title);
    gtk_grid_attach(GTK_GRID(grid), label, 0, 0, 1, 1);
    GtkWidget *combo = okra_gtk3_resource_combo_int_new_sprintf("JoyPort%dDevice", nullptr,
                                                                index + 1);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), combo);
    gtk_widget_set_hexpand(combo, TRUE);
    // The list ends at an entry with a null name, and a null list leaves the combo without
    // entries. The array is released once its entries have been appended.
    joyport_desc_t *devices = joyport_get_valid_devices(index, 1);
    for (const joyport_desc_t *d = devices; d != nullptr && d->name != nullptr; d++) {
        okra_gtk3_resource_combo_int_append(combo, d->id, d->name);
    }
    lib_free(devices);
    okra_gtk3_resource_combo_int_sync(combo);
    gtk_grid_attach(GTK_GRID(grid), combo, 0, 1, 1, 1);
    // Shows the box's children now, because the page marks the box as no-show-all afterwards and a
    // later gtk_widget_show_all from above would pass it by.
    gtk_widget_show_all(grid);
    *combo_out = combo;
    return grid;
}

// --- autofire page -------------------------------------------------------

void autofire_apply(GtkWidget *grid, bool on)
{
    // Rows 1 and 2 hold the button mode and the speed with their labels. Row 0 is left out because
    // it holds the switch, which must stay usable to turn autofire on again.
    for (int row = 1; row <= 2; row++) {
        for (int column = 0; column <= 1; column++) {
            GtkWidget *w = gtk_grid_get_child_at(GTK_GRID(grid), column, row);
            if (w != nullptr) {
                gtk_widget_set_sensitive(w, on);
            }
        }
    }
}

// The handler data is the grid of the switch's own port, so one port's switch does not touch the
// others.
void autofire_on_switch_changed(GObject *sw, GParamSpec *spec, gpointer grid)
{
    (void)spec;
    autofire_apply(GTK_WIDGET(grid), gtk_switch_get_active(GTK_SWITCH(sw)));
}

GtkWidget *autofire_speed_scale(int joystick)
{
    GtkWidget *speed = okra_gtk3_resource_scale_custom_new_sprintf(
        "JoyStick%dAutoFireSpeed", GTK_ORIENTATION_HORIZONTAL, 1, 255, "%3.0fHz", 1.0, 255.0,
        5.0, joystick);
    gtk_widget_set_hexpand(speed, TRUE);
    gtk_scale_set_value_pos(GTK_SCALE(speed), GTK_POS_RIGHT);
    return speed;
}

GtkWidget *start_label(const char *text)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    return label;
}

GtkWidget *autofire_port_widget_create(int joystick, const char *title)
{
    static const okra_gtk3_combo_entry_int_t modes[] = {
        {"Pressed", 0}, {"Released", 1}, {nullptr, -1}};
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);

    GtkWidget *header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    // Equal halves keep the title at the left and the switch at the right end, whatever the length
    // of the title.
    gtk_box_set_homogeneous(GTK_BOX(header), TRUE);
    gtk_widget_set_margin_bottom(header, 4);
    gtk_box_pack_start(GTK_BOX(header), bold_label(title), TRUE, TRUE, 0);
    GtkWidget *sw = okra_gtk3_resource_switch_new_sprintf("JoyStick%dAutoFire", joystick);
    gtk_widget_set_halign(sw, GTK_ALIGN_END);
    gtk_box_pack_start(GTK_BOX(header), sw, TRUE, TRUE, 0);
    gtk_grid_attach(GTK_GRID(grid), header, 0, 0, 2, 1);

    gtk_grid_attach(GTK_GRID(grid), start_label("Button mode"), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_radiogroup_new_sprintf("JoyStick%dAutoFireMode", modes,
                                                              GTK_ORIENTATION_HORIZONTAL,
                                                              joystick),
                    1, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), start_label("Speed"), 0, 2, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), autofire_speed_scale(joystick), 1, 2, 1, 1);

    // "notify::active" reports later changes, so the state at opening is applied by hand. This has
    // to follow the attaching of rows 1 and 2, since autofire_apply looks the widgets up by
    // position.
    autofire_apply(grid, gtk_switch_get_active(GTK_SWITCH(sw)));
    g_signal_connect(sw, "notify::active", G_CALLBACK(autofire_on_switch_changed), grid);
    return grid;
}

// The titles of the ten ports on a page: the two main ports' and the
// numbered extra ports'.
void port_title(char *out, size_t size, int index, const char *main, const char *extra)
{
    // Extra ports start again at 1: with "Joystick" and "Joystick Adapter Port", index 1 gives
    // "Joystick #2", index 2 gives "Joystick Adapter Port #1" and index 9 gives "Joystick Adapter
    // Port #8". A title that does not fit is cut at size.
    if (index < 2) {
        snprintf(out, size, "%s #%d", main, index + 1);
    } else {
        snprintf(out, size, "%s #%d", extra, index - 1);
    }
}

}  // namespace

GtkWidget *settings_joystick_page_create(GtkWidget *parent)
{
    (void)parent;
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 0);
    GtkGrid *g = GTK_GRID(grid);
    // Empties the slots before the new page fills them; otherwise a port that has lost its mapping
    // would keep a combo of the old page. When the old page is destroyed later, joystick_page
    // names another grid and the new slots stay.
    forget_joystick_page(joystick_page, nullptr);
    joystick_page = grid;
    g_signal_connect(grid, "destroy", G_CALLBACK(forget_joystick_page), nullptr);
    for (int index = 0; index < port_count; index++) {
        // The two main ports are shown in any case, an extra port only if it has a mapping when
        // the page is built. A port left out leaves its cell empty, as the position comes from the
        // index.
        if (index >= 2 && !joyport_port_has_mapping(index)) {
            continue;
        }
        char title[48];
        port_title(title, sizeof title, index, "Joystick", "Joystick Adapter Port");
        GtkWidget *w = joystick_device_widget_create(index, title);
        gtk_widget_set_margin_bottom(w, 8);
        gtk_grid_attach(g, w, port_column(index), port_row(index), 1, 1);
    }
    GtkWidget *swap = gtk_check_button_new_with_label("Swap joysticks");
    // Set before the handler is connected, so showing the present state does not trigger a swap.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(swap), ui_get_controlport_swapped());
    gtk_widget_set_margin_top(swap, 8);
    gtk_widget_set_vexpand(swap, FALSE);
    gtk_widget_set_valign(swap, GTK_ALIGN_END);
    swap_handler = ui_signal_connect_locked(swap, "toggled", G_CALLBACK(on_swap_joysticks_toggled),
                                            nullptr,
                                            "\"toggled\"[G_CALLBACK(on_swap_joysticks_toggled)]");
    gtk_grid_attach(g, swap, 0, 6, 1, 1);
    gtk_grid_attach(g, okra_gtk3_resource_check_button_new("KeySetEnable",
                                                           "Allow keyset joysticks"),
                    0, 7, 1, 1);
    gtk_grid_attach(g, okra_gtk3_resource_check_button_new("JoyOpposite",
                                                           "Allow opposite directions"),
                    1, 7, 1, 1);
    gtk_grid_attach(g, keyset_button(1), 0, 8, 1, 1);
    gtk_grid_attach(g, keyset_button(2), 1, 8, 1, 1);
    gtk_widget_show_all(grid);
    return grid;
}

GtkWidget *settings_control_port_page_create(GtkWidget *parent)
{
    (void)parent;
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    // Set before the loop connects the handlers, which return at once while this is null.
    control_port_grid = grid;
    g_signal_connect(grid, "destroy", G_CALLBACK(forget_control_port_page), nullptr);
    // Builds all ten ports, active or not, because on_control_port_changed shows and hides
    // existing boxes and creates none.
    for (int index = 0; index < port_count; index++) {
        char title[48];
        port_title(title, sizeof title, index, "Control Port", "Extra Joystick");
        GtkWidget *combo = nullptr;
        GtkWidget *w = control_port_device_widget_create(index, title, &combo);
        if (index < 2) {
            port_combos[index] = combo;
            // Connected after the combo has been filled and synced, so building the page does not
            // run the handler.
            port_handlers[index] = ui_signal_connect_locked(
                combo, "changed", G_CALLBACK(on_control_port_changed), nullptr,
                "\"changed\"[G_CALLBACK(on_control_port_changed)]");
        }
        gtk_grid_attach(GTK_GRID(grid), w, port_column(index), port_row(index), 1, 1);
        gtk_widget_set_visible(w, index < 2 || joyport_port_is_active(index));
        // The settings window shows all of a page it builds on opening: an
        // extra port keeps the visibility its joystick adapter gives it.
        gtk_widget_set_no_show_all(w, TRUE);
    }
    GtkWidget *rtc = okra_gtk3_resource_check_button_new(
        "BBRTCSave", "Save battery-backed real time clock data when changed");
    GtkWidget *mouse = okra_gtk3_resource_check_button_new("SmartMouseRTCSave",
                                                           "Enable SmartMouse RTC Saving");
    gtk_grid_attach(GTK_GRID(grid), rtc, 0, 5, 2, 1);
    gtk_grid_attach(GTK_GRID(grid), mouse, 0, 6, 2, 1);
    // The port boxes got their visibility in the loop, so what is left to show is the two check
    // buttons and the grid itself.
    gtk_widget_show(rtc);
    gtk_widget_show(mouse);
    gtk_widget_show(grid);
    return grid;
}

GtkWidget *settings_autofire_page_create(GtkWidget *parent)
{
    (void)parent;
    GtkWidget *grid = okra_gtk3_grid_new_spaced(32, 16);
    for (int index = 0; index < port_count; index++) {
        if (index >= 2 && !joyport_port_has_mapping(index)) {
            continue;
        }
        char title[48];
        port_title(title, sizeof title, index, "Control Port", "Extra Joystick");
        // The autofire setting names count from 1, so port index 0 is passed as joystick 1.
        gtk_grid_attach(GTK_GRID(grid), autofire_port_widget_create(index + 1, title),
                        port_column(index), port_row(index), 1, 1);
    }
    // Shows the whole page at once, as ports without a mapping were not built and there is nothing
    // to keep hidden.
    gtk_widget_show_all(grid);
    return grid;
}
