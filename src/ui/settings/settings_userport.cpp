// The user-port devices page: the device on the user port, the saving
// options of the two user-port clocks and the WiC64 modem's settings; only
// the chosen device's controls are sensitive.
#include "framework/settings/resources.h"
#include "ports/userport/userport.h"
#include "ports/userport/wic64.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/settings/settings_device_combo.h"
#include "ui/core/uithread.h"
#include "ui/settings/uisettings.h"

namespace {

// The page being shown (NULL while none is).
struct userport_page_t {
    // Sensitive only while the 58321A clock is the chosen device.
    GtkWidget *rtc_58321a_save;
    GtkWidget *rtc_ds1307_save;
    // The whole WiC64 grid. It also marks that a page exists: both the sensitivity update and the
    // reset handler test it for null.
    GtkWidget *wic64_box;
    // Kept, like the two fields below, so that the reset handler can reload the widget from its
    // setting.
    GtkWidget *remote_timeout;
    GtkWidget *default_server;
    GtkWidget *timezone;
};
// Filled while the page is built and emptied when its grid is destroyed.
userport_page_t page{};

void settings_userport_update_sensitivity(int id)
{
    if (page.wic64_box == nullptr) {
        return;
    }
    gtk_widget_set_sensitive(page.rtc_58321a_save, id == USERPORT_DEVICE_RTC_58321A);
    gtk_widget_set_sensitive(page.rtc_ds1307_save, id == USERPORT_DEVICE_RTC_DS1307);
    // GTK greys the descendants of an insensitive widget, so one call covers the whole box. The IP
    // entry keeps its own flag underneath, and the DHCP choice still holds when the box is enabled
    // again.
    gtk_widget_set_sensitive(page.wic64_box, id == USERPORT_DEVICE_WIC64);
}

void on_device_changed(GtkComboBox *combo, gpointer data)
{
    int id = 0;
    // Without an id from the combo, neither the setting nor the sensitivity changes.
    if (device_combo_get_active_id(combo, &id)) {
        resources_set_int("UserportDevice", id);
        settings_userport_update_sensitivity(id);
    }
}

GtkWidget *device_combo(void)
{
    GtkListStore *model = device_combo_model_new();
    userport_desc_s *devices = userport_get_valid_devices(1);
    // The list may end with a null name or with an empty one, and a null list gives an empty
    // model.
    for (userport_desc_s *d = devices; d != nullptr && d->name != nullptr && *d->name != '\0';
         d++) {
        const char *type = userport_get_device_type_desc(d->device_type);
        device_combo_model_append(model, d->id, d->name, d->device_type, type);
    }
    // The array is the caller's to release and needs the array form of delete; that happens only
    // after the loop has read the last device.
    delete[] devices;
    return device_combo_new(model, G_CALLBACK(on_device_changed), nullptr,
                            "\"changed\"[G_CALLBACK(on_device_changed)]");
}

// Plain text, so markup would show literally. The start margin sets the note off from the spin to
// its left.
GtkWidget *note_label(const char *text)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_widget_set_margin_start(label, 4);
    return label;
}

// Lets the widget take the spare width of its row, and returns it so the call can wrap a
// constructor.
GtkWidget *expanding(GtkWidget *widget)
{
    gtk_widget_set_hexpand(widget, TRUE);
    return widget;
}

GtkWidget *timezone_combo(void)
{
    // Created without rows, since the time zones come from the WiC64 code at run time and are not
    // a fixed table.
    GtkWidget *combo = okra_gtk3_resource_combo_int_new("WIC64Timezone", nullptr);
    int count = 0;
    const tzones_t *zones = userport_wic64_get_timezones(&count);
    for (int i = 0; i < count; i++) {
        // The zone's own idx serves as both the label's prefix and the row id, so the setting
        // holds that idx and not the position in the list. An idx of 7 named "Example" gives "7:
        // Example".
        gchar *text = g_strdup_printf("%d: %s", zones[i].idx, zones[i].tz_name);
        okra_gtk3_resource_combo_int_append(combo, zones[i].idx, text);
        g_free(text);
    }
    // The rows did not exist when the combo was made, so the current setting can be matched to a
    // row only now.
    okra_gtk3_resource_combo_int_sync(combo);
    return expanding(combo);
}

// The token's text is hidden until the eye icon is pressed, and hidden again
// at the next press.
void on_sec_token_icon_press(GtkEntry *entry, GtkEntryIconPosition position, GdkEvent *event,
                             gpointer data)
{
    // A GTK entry can carry an icon at either end; only the primary one toggles the text.
    if (position != GTK_ENTRY_ICON_PRIMARY) {
        return;
    }
    // The entry itself holds the state, so no separate flag can drift from it. The icon shows what
    // the next press will do: conceal while the text is visible, reveal while it is hidden.
    gboolean visible = !gtk_entry_get_visibility(entry);
    gtk_entry_set_visibility(entry, visible);
    gtk_entry_set_icon_from_icon_name(entry, GTK_ENTRY_ICON_PRIMARY,
                                      visible ? "view-conceal-symbolic" : "view-reveal-symbolic");
}

GtkWidget *sec_token_entry(void)
{
    GtkWidget *entry = okra_gtk3_resource_entry_new("WIC64SecToken");
    // The purpose is only a hint to input methods; the masking comes from the visibility call on
    // the next line.
    gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_PASSWORD);
    gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
    // Must match the hidden start state, as the press handler changes the icon only together with
    // the visibility.
    gtk_entry_set_icon_from_icon_name(GTK_ENTRY(entry), GTK_ENTRY_ICON_PRIMARY,
                                      "view-reveal-symbolic");
    gtk_entry_set_icon_sensitive(GTK_ENTRY(entry), GTK_ENTRY_ICON_PRIMARY, TRUE);
    g_signal_connect(entry, "icon-press", G_CALLBACK(on_sec_token_icon_press), nullptr);
    return expanding(entry);
}

// GTK flips a check button in its own handler for "clicked" before this one runs, so the state
// read here is the new one: with DHCP just switched on, the address entry is greyed.
void on_wic64_dhcp_clicked(GtkWidget *check, gpointer ip_entry)
{
    gtk_widget_set_sensitive(GTK_WIDGET(ip_entry),
                             !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check)));
}

void on_wic64_reset_settings_clicked(GtkWidget *button, gpointer data)
{
    // The settings are reset first and the widgets reread afterwards; the other way round, the
    // page would go on showing the old values.
    userport_wic64_factory_reset();
    if (page.wic64_box != nullptr) {
        okra_gtk3_resource_entry_sync(page.default_server);
        okra_gtk3_resource_spin_int_sync(page.remote_timeout);
        okra_gtk3_resource_combo_int_sync(page.timezone);
    }
}

// Aligned to the start so that the spin keeps its natural width in a column that the text entries
// stretch.
GtkWidget *int_spin(const char *setting, int low, int high)
{
    GtkWidget *spin = okra_gtk3_resource_spin_int_new(setting, low, high, 1);
    gtk_widget_set_halign(spin, GTK_ALIGN_START);
    return spin;
}

GtkWidget *wic64_box(void)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(16, 8);
    gtk_widget_set_margin_top(grid, 32);
    GtkWidget *title = device_page_label("<b>WiC64 settings</b>");
    gtk_widget_set_margin_bottom(title, 8);
    gtk_grid_attach(GTK_GRID(grid), title, 0, 0, 2, 1);

    // Named on the left, as every other row of the box.
    page.remote_timeout = int_spin("WIC64RemoteTimeout", 1, 255);
    GtkWidget *timeout_label = note_label("Remote Timeout\n(1 - 255)");
    // Cancels the margin of note_label, because this label stands in the left column and has to
    // line up with the other row names.
    gtk_widget_set_margin_start(timeout_label, 0);
    // Ties the label to its spin, which is why the spin is created before the label.
    gtk_label_set_mnemonic_widget(GTK_LABEL(timeout_label), page.remote_timeout);
    gtk_grid_attach(GTK_GRID(grid), timeout_label, 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), page.remote_timeout, 1, 1, 1, 1);

    page.default_server = expanding(okra_gtk3_resource_entry_new("WIC64DefaultServer"));
    gtk_grid_attach(GTK_GRID(grid), device_page_label("Default server"), 0, 2, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), page.default_server, 1, 2, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), device_page_label("MAC address"), 0, 3, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), expanding(okra_gtk3_resource_entry_new("WIC64MACAddress")), 1,
                    3, 1, 1);

    GtkWidget *ip = expanding(okra_gtk3_resource_entry_new("WIC64IPAddress"));
    GtkWidget *dhcp = okra_gtk3_resource_check_button_new("WIC64DHCP", "DHCP");
    // The click handler runs only on a change, so the state at opening is set here from the check
    // button, which has to be created first.
    gtk_widget_set_sensitive(ip, !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(dhcp)));
    g_signal_connect(dhcp, "clicked", G_CALLBACK(on_wic64_dhcp_clicked), ip);
    gtk_grid_attach(GTK_GRID(grid), device_page_label("IP address"), 0, 4, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), ip, 1, 4, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), dhcp, 2, 4, 1, 1);

    // Stored in `page` so that the reset handler can select the row again.
    page.timezone = timezone_combo();
    gtk_grid_attach(GTK_GRID(grid), device_page_label("Timezone"), 0, 5, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), page.timezone, 1, 5, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), device_page_label("Security token"), 0, 6, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), sec_token_entry(), 1, 6, 1, 1);

    GtkWidget *reset = gtk_button_new_with_label("Reset WiC64");
    ui_signal_connect_locked(reset, "clicked", G_CALLBACK(on_wic64_reset_settings_clicked),
                             nullptr, "\"clicked\"[G_CALLBACK(on_wic64_reset_settings_clicked)]");
    gtk_grid_attach(GTK_GRID(grid), reset, 0, 7, 1, 1);
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_check_button_new("WIC64Resetuser",
                                                        "Reset User when resetting WiC64"),
                    1, 7, 1, 1);

    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_check_button_new("WIC64Logenabled", "Enable WiC64 logging"),
                    0, 8, 1, 1);
    // The note to the right explains the special value: 0 stands for no limit, and 32768 is the
    // largest limit that can be entered.
    gtk_grid_attach(GTK_GRID(grid), int_spin("WIC64HexdumpLines", 0, 32768), 1, 8, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), note_label("Hexdump Lines\n(0: unlimited)"), 2, 8, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), int_spin("WIC64LogLevel", 0, 4), 1, 9, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), note_label("Log level\n(0: off)"), 2, 9, 1, 1);
    return grid;
}

}  // namespace

GtkWidget *settings_userport_page_create(GtkWidget *parent)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(16, 0);

    GtkWidget *label = device_page_label("Userport device");
    gtk_widget_set_margin_bottom(label, 16);
    gtk_grid_attach(GTK_GRID(grid), label, 0, 0, 1, 1);
    GtkWidget *combo = device_combo();
    gtk_widget_set_margin_bottom(combo, 16);
    gtk_grid_attach(GTK_GRID(grid), combo, 1, 0, 1, 1);

    page.rtc_58321a_save =
        okra_gtk3_resource_check_button_new("UserportRTC58321aSave", "Enable RTC (58321a) saving");
    gtk_grid_attach(GTK_GRID(grid), page.rtc_58321a_save, 0, 1, 2, 1);
    page.rtc_ds1307_save =
        okra_gtk3_resource_check_button_new("UserportRTCDS1307Save", "Enable RTC (DS1307) saving");
    gtk_grid_attach(GTK_GRID(grid), page.rtc_ds1307_save, 0, 2, 2, 1);
    // Assigned after the box has filled its own three fields and after both clock checks, so once
    // this pointer is set, all the others are too.
    page.wic64_box = wic64_box();
    gtk_grid_attach(GTK_GRID(grid), page.wic64_box, 0, 3, 2, 1);
    // Clears the pointers with the page, so that handlers which test wic64_box find null and not a
    // destroyed widget.
    g_signal_connect(grid, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer) { page = {}; }),
                     nullptr);

    int id = 0;
    // Placed after all the controls are built: selecting a device sets the sensitivity of both
    // clock checks and of the WiC64 box.
    if (resources_get_int("UserportDevice", &id) == 0) {
        device_combo_select(combo, id);
        settings_userport_update_sensitivity(id);
    }
    gtk_widget_show_all(grid);
    return grid;
}
