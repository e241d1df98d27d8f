// The network play page: start and stop network play as server or client,
// the address and port settings, the present state and which inputs each
// side may send ("NetworkControl": the server's bits in the low byte, the
// client's in the next one).
//
// Every handler runs with the main lock held, so network play starts and
// stops while the emulation waits at its yield point. A client connect
// waits for the server's snapshot at most the network layer's time-out for
// a silent peer; a server that never answers ends in a logged failure.
#include <cstddef>
#include <iterator>

#include "framework/core/log.h"
#include "framework/core/mainlock.h"
#include "framework/events/network.h"
#include "framework/settings/resources.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/settings/settings_host.h"
#include "ui/core/uithread.h"
#include "ui/settings/uisettings.h"

namespace {

// These are the row numbers of the two entries that mode_combo appends, in that order, so the
// combo's active row compares with them directly. Reordering the entries without changing these
// values would swap the roles.
enum { CHOICE_SERVER = 0, CHOICE_CLIENT = 1 };
// Values of network_get_mode that the page treats specially; they are also indices into the table
// in state_name, where 1 and 2 are the two server states.
enum { MODE_IDLE = 0, MODE_CLIENT = 3 };

// The user's last choice of role, kept for the program's run (-1: not yet
// chosen; the first page then takes the role network play is in).
int netplay_choice = -1;

// The present page's controls.
struct page_t {
    GtkWidget *combo = nullptr;
    GtkWidget *toggle = nullptr;
    // Kept so that code which moves the switch to match the state can block the handler meanwhile.
    gulong toggle_handler = 0;
    GtkWidget *bind_address = nullptr;
    GtkWidget *server_name = nullptr;
    GtkWidget *port = nullptr;
    GtkWidget *status = nullptr;
    // Written by settings_netplay_update_status and compared by poll_mode, so the controls are
    // only touched when the state differs.
    int shown_mode = -1;  // the state the page shows
    // GLib's id of the running timer; 0 means there is none to remove.
    guint poll_source = 0;
};
page_t page;

// Takes any number: a mode outside the table, such as -1 or 4, gives "invalid" instead of reading
// past its ends.
const char *state_name(int mode)
{
    static const char *const names[] = {"Idle", "Server", "Server connected",
                                        "Client connected"};
    return mode >= 0 && mode < (int)std::size(names) ? names[mode] : "invalid";
}

// One row of the controls table; the client's bit is the server's shifted
// left by 8.
struct control_row_t {
    const char *label;
    int bit;
};
const control_row_t control_rows[] = {
    {"Keyboard", 1}, {"Joystick #1", 2}, {"Joystick #2", 4}, {"Devices", 8}, {"Resources", 16}};

// At most one address field is open, the one the chosen role uses, and neither is while network
// play runs. With choice 1 and mode 0 only the remote server can be edited; with choice 1 and mode
// 3 both are locked. A combo without a selection gives -1, which matches no role and locks both
// too.
void update_entries(int choice, int mode)
{
    gtk_widget_set_sensitive(page.bind_address, choice == CHOICE_SERVER && mode == MODE_IDLE);
    gtk_widget_set_sensitive(page.server_name, choice == CHOICE_CLIENT && mode == MODE_IDLE);
}

void on_page_destroy(GtkWidget *widget, gpointer data)
{
    // The timer does not belong to the widgets, so it has to be removed here, or poll_mode would
    // go on using a switch that is gone. The test covers a grid destroyed before the timer was
    // started.
    if (page.poll_source != 0) {
        g_source_remove(page.poll_source);
    }
    // Empties every pointer; with status null again, a later settings_netplay_update_status
    // returns at once instead of using destroyed widgets.
    page = page_t{};
}

// A connection finishes, and a peer may leave, on the emulation thread
// after the switch was turned: the page follows the state as it changes.
gboolean poll_mode(gpointer data)
{
    // GLib calls this directly from the timer, not through ui_signal_connect_locked, so it takes
    // the lock itself, and holds it just for reading the mode.
    mainlock_obtain();
    int mode = network_get_mode();
    mainlock_release();
    if (mode != page.shown_mode) {
        // Moving the switch emits "notify::active". Unblocked, a session that was started
        // elsewhere would turn the switch on here, and on_netplay_notify_active would then
        // disconnect that very session and start another.
        g_signal_handler_block(page.toggle, page.toggle_handler);
        gtk_switch_set_active(GTK_SWITCH(page.toggle), mode != MODE_IDLE);
        g_signal_handler_unblock(page.toggle, page.toggle_handler);
        settings_netplay_update_status();
    }
    // Keeps the timer alive; on_page_destroy is what ends it.
    return G_SOURCE_CONTINUE;
}

void on_combo_changed(GtkComboBox *combo, gpointer data)
{
    // Remembered outside the page struct, so a page opened later shows the same role although
    // on_page_destroy has cleared everything else.
    netplay_choice = gtk_combo_box_get_active(combo);
    update_entries(netplay_choice, network_get_mode());
}

// Runs when the user turns the switch, in either direction. Turning it off needs just the
// disconnect; turning it on clears whatever session there is, then starts the role selected in the
// combo.
void on_netplay_notify_active(GObject *object, GParamSpec *pspec, gpointer data)
{
    gboolean on = gtk_switch_get_active(GTK_SWITCH(object));
    int choice = gtk_combo_box_get_active(GTK_COMBO_BOX(page.combo));
    if (network_get_mode() != MODE_IDLE) {
        network_disconnect();
    }
    if (on) {
        bool client = choice == CHOICE_CLIENT;
        // Both calls report failure with a negative result.
        if ((client ? network_connect_client() : network_start_server()) < 0) {
            log_error(LOG_DEFAULT, client ? "Failed to start client."
                                          : "Failed to start netplay server.");
            // The start failed, so the switch goes back to off. The handler is blocked because
            // this change would otherwise call it again from within itself.
            g_signal_handler_block(object, page.toggle_handler);
            gtk_switch_set_active(GTK_SWITCH(object), FALSE);
            g_signal_handler_unblock(object, page.toggle_handler);
        }
    }
    // Reached on success, failure and switching off alike, so the status text and the locked
    // fields follow the mode that really resulted.
    settings_netplay_update_status();
}

// Serves the boxes of both columns, as each carries its own bit: 4 for the server's Joystick #2,
// 1024 for the client's.
void on_server_mask_toggled(GtkToggleButton *button, gpointer data)
{
    int bit = GPOINTER_TO_INT(data);
    int control = 0;
    // The setting is read anew on each click and one bit is flipped, so the other nine boxes' bits
    // stay as they are: 7 with bit 2 becomes 5. If the read fails, nothing is written.
    if (resources_get_int("NetworkControl", &control) == 0) {
        resources_set_int("NetworkControl", control ^ bit);
    }
}

// The text is parsed as Pango markup, so a literal "&" or "<" in it must be escaped.
GtkWidget *markup_label(const char *markup)
{
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    return label;
}

GtkWidget *mode_combo(void)
{
    GtkWidget *combo = gtk_combo_box_text_new();
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(combo), nullptr, "This emulator is the server");
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(combo), nullptr, "This emulator is the client");
    // On the first page only, the role is taken from the running mode: 3 selects the client, while
    // 0, 1 and 2 select the server.
    if (netplay_choice < 0) {
        netplay_choice = network_get_mode() == MODE_CLIENT ? CHOICE_CLIENT : CHOICE_SERVER;
    }
    // Selected before the signal is connected: on_combo_changed passes the address fields to GTK,
    // and these do not exist yet at this point.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), netplay_choice);
    gtk_widget_set_hexpand(combo, TRUE);
    ui_signal_connect_locked(combo, "changed", G_CALLBACK(on_combo_changed), nullptr,
                             "\"changed\"[G_CALLBACK(on_combo_changed)]");
    return combo;
}

GtkWidget *netplay_switch(void)
{
    GtkWidget *toggle = gtk_switch_new();
    // Set before the handler is connected. The other way round, opening the page during a session
    // would run on_netplay_notify_active, which disconnects first.
    gtk_switch_set_active(GTK_SWITCH(toggle), network_get_mode() != MODE_IDLE);
    gtk_widget_set_halign(toggle, GTK_ALIGN_END);
    gtk_widget_set_valign(toggle, GTK_ALIGN_CENTER);
    gtk_widget_set_hexpand(toggle, FALSE);
    page.toggle_handler = ui_signal_connect_locked(
        toggle, "notify::active", G_CALLBACK(on_netplay_notify_active), nullptr,
        "\"notify::active\"[G_CALLBACK(on_netplay_notify_active)]");
    return toggle;
}

// The label takes column 0 and the widget starts at column 1. The grid is five columns wide, so a
// width of 4 fills the row and 3 leaves column 4 for the switch.
void add_labelled(GtkWidget *grid, int row, const char *label, GtkWidget *widget, int width)
{
    gtk_grid_attach(GTK_GRID(grid), markup_label(label), 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), widget, 1, row, width, 1);
}

GtkWidget *mask_check(int control, int bit)
{
    GtkWidget *check = gtk_check_button_new();
    // The box starts out equal to its bit; on_server_mask_toggled relies on that, since it flips
    // the bit and does not look at the box.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), (control & bit) != 0);
    gtk_widget_set_halign(check, GTK_ALIGN_START);
    gtk_widget_set_hexpand(check, FALSE);
    gtk_widget_set_margin_start(check, 12);
    ui_signal_connect_locked(check, "toggled", G_CALLBACK(on_server_mask_toggled),
                             GINT_TO_POINTER(bit),
                             "\"toggled\"[G_CALLBACK(on_server_mask_toggled)]");
    return check;
}

void add_controls(GtkWidget *grid, int row)
{
    GtkWidget *header = markup_label("<b>Controls</b>");
    gtk_widget_set_margin_top(header, 16);
    gtk_grid_attach(GTK_GRID(grid), header, 0, row++, 5, 1);
    const char *const heads[] = {"", "<b>Server</b>", "<b>Client</b>"};
    for (int i = 0; i < (int)std::size(heads); i++) {
        GtkWidget *label = markup_label(heads[i]);
        gtk_widget_set_margin_bottom(label, 8);
        gtk_widget_set_hexpand(label, FALSE);
        gtk_grid_attach(GTK_GRID(grid), label, i, row, 1, 1);
    }
    row++;
    // Stays 0 if the setting cannot be read, which shows all boxes unticked.
    int control = 0;
    resources_get_int("NetworkControl", &control);
    for (const control_row_t &r : control_rows) {
        gtk_grid_attach(GTK_GRID(grid), markup_label(r.label), 0, row, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), mask_check(control, r.bit), 1, row, 1, 1);
        // The client's box for the same input: "Devices" has 8 for the server and 8 << 8 = 2048
        // for the client.
        gtk_grid_attach(GTK_GRID(grid), mask_check(control, r.bit << 8), 2, row, 1, 1);
        row++;
    }
}

}  // namespace

void settings_netplay_update_status(void)
{
    // The status label is the last control the page creation stores, so once it is set the combo,
    // port and address fields used below are set as well.
    if (page.status == nullptr) {
        return;
    }
    int choice = gtk_combo_box_get_active(GTK_COMBO_BOX(page.combo));
    int mode = network_get_mode();
    page.shown_mode = mode;
    // Only the argument is escaped, the bold tags stay markup. The string is newly allocated and
    // freed after the label has taken it.
    gchar *text = g_markup_printf_escaped("<b>%s</b>", state_name(mode));
    gtk_label_set_markup(GTK_LABEL(page.status), text);
    g_free(text);
    // Locks the role while network play runs, so the combo keeps showing the role that was
    // started.
    gtk_combo_box_set_button_sensitivity(GTK_COMBO_BOX(page.combo),
                                         mode == MODE_IDLE ? GTK_SENSITIVITY_ON
                                                           : GTK_SENSITIVITY_OFF);
    gtk_widget_set_sensitive(page.port, mode == MODE_IDLE);
    update_entries(choice, mode);
}

GtkWidget *settings_netplay_page_create(GtkWidget *parent)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    // Connected before anything is stored in the page struct, so the struct is cleared however far
    // the page got.
    g_signal_connect(grid, "destroy", G_CALLBACK(on_page_destroy), nullptr);

    GtkWidget *header = markup_label("<b>Network settings</b>");
    gtk_widget_set_margin_bottom(header, 8);
    gtk_grid_attach(GTK_GRID(grid), header, 0, 0, 5, 1);

    page.combo = mode_combo();
    page.toggle = netplay_switch();
    add_labelled(grid, 1, "Network mode", page.combo, 3);
    gtk_grid_attach(GTK_GRID(grid), page.toggle, 4, 1, 1, 1);

    page.bind_address = okra_gtk3_resource_entry_new("NetworkServerBindAddress");
    gtk_widget_set_hexpand(page.bind_address, TRUE);
    add_labelled(grid, 2, "Server address", page.bind_address, 4);
    page.server_name = okra_gtk3_resource_entry_new("NetworkServerName");
    gtk_widget_set_hexpand(page.server_name, TRUE);
    add_labelled(grid, 3, "Remote server", page.server_name, 4);
    page.port = okra_gtk3_resource_spin_int_new("NetworkServerPort", 1, 65535, 1);
    gtk_widget_set_hexpand(page.port, FALSE);
    gtk_widget_set_halign(page.port, GTK_ALIGN_START);
    add_labelled(grid, 4, "Port", page.port, 4);

    GtkWidget *status_label = markup_label("Network status");
    gtk_widget_set_margin_top(status_label, 8);
    page.status = markup_label("");
    gtk_widget_set_margin_top(page.status, 8);
    gtk_widget_set_hexpand(page.status, TRUE);
    gtk_grid_attach(GTK_GRID(grid), status_label, 0, 5, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), page.status, 1, 5, 4, 1);
    // Needs all the controls above; it also sets shown_mode, so the first poll finds nothing to do
    // unless the mode has changed since.
    settings_netplay_update_status();

    add_controls(grid, 6);
    // Four checks a second; started last, when every control poll_mode uses exists.
    page.poll_source = g_timeout_add(250, poll_mode, nullptr);
    gtk_widget_show_all(grid);
    return grid;
}
