// Pages of the cartridges without an image block: the ethernet cartridge,
// the DigiMAX and Magic Voice sound cartridges, the CP/M cartridge and the
// DS12C887 real time clock.
#include <initializer_list>

#include "framework/net/rawnet.h"
#include "ui/widgets/cartimagewidget.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/cartpages/settings_cart_common.h"
#include "ui/settings/uisettings.h"

namespace {

constexpr int id_magic_voice = 49;
constexpr int id_ds12c887 = -113;
constexpr int id_cpm = -123;

// No length is passed along with this table, so the row with the null name marks its end. A new
// mode has to go in before that row.
const okra_gtk3_combo_entry_int_t ethernet_modes[] = {{"ETFE", 0}, {"RRNet", 1}, {nullptr, -1}};

// The bases are listed one by one because they do not form an even range: they run from $D500 to
// $D700 and then jump to $DE00. The list is passed without a count, so -1 closes it.
const int ds12c887_bases[] = {0xd500, 0xd600, 0xd700, 0xde00, 0xdf00, -1};

// The I/O base of a cartridge: every step from $DE00 to the end of I/O 2.
GtkWidget *create_cartridge_base_widget(const char *setting, int step)
{
    // $E000 is the first address past I/O 2 ($DF00 to $DFFF), so the range spans 0x200 bytes. A
    // step of 0x10 divides it into 32 bases ($DE00, $DE10 and so on), a step of 0x20 into 16.
    return okra_gtk3_resource_combo_hex_new_range(setting, 0xde00, 0xe000, step);
}

// A grid of spacing 8 whose first row is the cartridge's enable button.
GtkWidget *enable_page(const char *name, int id)
{
    // Callers add their own rows from row 1 down. The button has to stay at column 0, row 0,
    // because the clock page fetches it back from that cell instead of getting it as a result.
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 8);
    gtk_grid_attach(GTK_GRID(grid), cart_enable_check_button_new(name, id), 0, 0, 2, 1);
    return grid;
}

// The clock's options follow its enable button.
void ds12c887_on_enable_toggled(GtkWidget *button, gpointer options)
{
    // The new state is read from the button itself, so the same function serves the signal and the
    // direct call made while the page is built.
    gboolean on = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button));
    for (GList *w = static_cast<GList *>(options); w != nullptr; w = w->next) {
        gtk_widget_set_sensitive(GTK_WIDGET(w->data), on);
    }
}

// Has the signature of a closure notifier, so GLib can call it when the signal connection goes
// away. It frees only the list nodes; the widgets they point to belong to the grid.
void free_list(gpointer list, GClosure *closure)
{
    g_list_free(static_cast<GList *>(list));
}

}  // namespace

GtkWidget *settings_ethernet_cart_page_create(GtkWidget *parent)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 8);
    GtkWidget *enable = okra_gtk3_resource_check_button_new("ETHERNETCART_ACTIVE",
                                                            "Enable ethernet cartridge");
    gtk_widget_set_margin_bottom(enable, 24);
    GtkWidget *mode = okra_gtk3_resource_radiogroup_new("ETHERNETCARTMode", ethernet_modes,
                                                        GTK_ORIENTATION_HORIZONTAL);
    gtk_grid_set_column_spacing(GTK_GRID(mode), 16);
    GtkWidget *mode_label = cart_page_label("Cartridge mode");
    GtkWidget *base_label = cart_page_label("Cartridge I/O base");
    GtkWidget *base = create_cartridge_base_widget("ETHERNETCARTBase", 0x10);
    gtk_grid_attach(GTK_GRID(grid), enable, 0, 0, 2, 1);
    gtk_grid_attach(GTK_GRID(grid), mode_label, 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), mode, 1, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), base_label, 0, 2, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), base, 1, 2, 1, 1);
    // Raw captures need user id 0 or the capture capabilities; without them
    // the controls are greyed out and the note says why.
    if (!rawnet_arch_has_capture_rights()) {
        // The enable button is in this set too, so without capture rights the page can be read but
        // none of its settings can be changed from it.
        for (GtkWidget *w : {enable, mode_label, mode, base_label, base}) {
            gtk_widget_set_sensitive(w, FALSE);
        }
        // The note takes row 3, below the controls, and exists only in this case. It must be
        // attached before the final show call, since GTK 3 widgets start out hidden.
        gtk_grid_attach(GTK_GRID(grid),
                        cart_page_label("<i>OKRA needs TUN/TAP support or the proper permissions "
                                        "(with libpcap) to be able to use ethernet "
                                        "emulation.</i>"),
                        0, 3, 2, 1);
    }
    gtk_widget_show_all(grid);
    return grid;
}

GtkWidget *settings_digimax_page_create(GtkWidget *parent)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 8);
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_check_button_new("DIGIMAX", "Enable DigiMAX emulation"), 0,
                    0, 2, 1);
    gtk_grid_attach(GTK_GRID(grid), cart_page_label("DigiMAX I/O base"), 0, 1, 1, 1);
    // A step of 0x20 offers $DE00, $DE20, $DE40 and so on.
    gtk_grid_attach(GTK_GRID(grid), create_cartridge_base_widget("DIGIMAXbase", 0x20), 1, 1, 1,
                    1);
    gtk_widget_show_all(grid);
    return grid;
}

GtkWidget *settings_magic_voice_page_create(GtkWidget *parent)
{
    // The null entry ends the pattern list, which is passed without a count. Static storage keeps
    // the array valid after this function has returned.
    static const char *patterns[] = {"*.bin", "*.rom", nullptr};
    GtkWidget *grid = enable_page("Magic Voice", id_magic_voice);
    GtkWidget *image = okra_gtk3_resource_filechooser_new("MagicVoiceImage",
                                                          GTK_FILE_CHOOSER_ACTION_OPEN);
    okra_gtk3_resource_filechooser_set_custom_title(image, "Select Magic Voice ROM image file");
    okra_gtk3_resource_filechooser_set_filter(image, "ROM images", patterns, TRUE);
    gtk_grid_attach(GTK_GRID(grid), cart_page_label("ROM image file"), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), image, 1, 1, 1, 1);
    gtk_widget_show_all(grid);
    return grid;
}

GtkWidget *settings_cpm_cart_page_create(GtkWidget *parent)
{
    GtkWidget *grid = enable_page("CP/M cartridge", id_cpm);
    gtk_widget_show_all(grid);
    return grid;
}

GtkWidget *settings_ds12c887_rtc_page_create(GtkWidget *parent)
{
    GtkWidget *grid = enable_page("DS12C887 Real Time Clock", id_ds12c887);
    GtkWidget *run = okra_gtk3_resource_check_button_new("DS12C887RTCRunMode",
                                                         "Start with running oscillator");
    GtkWidget *save = okra_gtk3_resource_check_button_new("DS12C887RTCSave", "Enable RTC Saving");
    GtkWidget *base = okra_gtk3_resource_combo_hex_new_list("DS12C887RTCbase", ds12c887_bases);
    GtkWidget *base_label = cart_page_label("I/O base address");
    gtk_grid_attach(GTK_GRID(grid), run, 0, 1, 2, 1);
    gtk_grid_attach(GTK_GRID(grid), save, 0, 2, 2, 1);
    gtk_grid_attach(GTK_GRID(grid), base_label, 0, 3, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), base, 1, 3, 1, 1);
    // Collects the widgets that are greyed out while the clock is disabled. A new option row must
    // be appended here to follow the button; the base's label is not in the list and keeps its
    // look.
    GList *options = g_list_append(nullptr, run);
    options = g_list_append(options, save);
    options = g_list_append(options, base);
    // enable_page returns only the grid, so the button is looked up by the cell it was attached
    // to.
    GtkWidget *enable = gtk_grid_get_child_at(GTK_GRID(grid), 0, 0);
    // The connection takes over the list: it is the handler's data, and free_list releases it once
    // the connection is dropped, for instance when the button is destroyed. It must not be freed
    // here as well.
    g_signal_connect_data(enable, "toggled", G_CALLBACK(ds12c887_on_enable_toggled), options,
                          free_list, GConnectFlags(0));
    gtk_widget_show_all(grid);
    // The signal fires only on a change, so one direct call brings the options in line with the
    // button's initial state. Without it they would stay usable next to a button that starts off.
    ds12c887_on_enable_toggled(enable, options);
    return grid;
}
