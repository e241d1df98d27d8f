// The host display page: decorations in fullscreen, how the window starts,
// and the video chip's rendering options.
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/settings/settings_host.h"
#include "ui/settings/uisettings.h"
#include "ui/window/uivideo.h"
#include "ui/widgets/videowidgets.h"

namespace {

// Minimized and maximized exclude each other, and the settings refuse both
// on: turning one on turns the other off first (which writes its setting),
// before the button writes its own. An emission hook runs ahead of the
// buttons' own "toggled" handlers, which write.
GtkWidget *minmax[2];
// Zero means that no hook is installed, as GLib's hook ids start at 1. The hook belongs to the
// signal and not to a widget, so it would outlive the page if on_minmax_destroy did not remove it.
gulong minmax_hook = 0;

// Called for "toggled" on toggle buttons anywhere in the program, hence the comparison with the
// two slots. With minimized on, switching maximized on arrives with button equal to minmax[1]: at
// i = 1, other is minmax[0], which is still active and gets turned off.
gboolean on_minmax_toggled(GSignalInvocationHint *hint, guint n, const GValue *values,
                           gpointer data)
{
    // The first signal value is the instance that emitted the signal, here the toggled button.
    GObject *button = static_cast<GObject *>(g_value_get_object(&values[0]));
    for (int i = 0; i < 2; i++) {
        GtkWidget *other = minmax[1 - i];
        if (button == G_OBJECT(minmax[i]) && other != nullptr
            && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))
            && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(other))) {
            // This emits "toggled" again from inside the hook. The nested call changes nothing,
            // because its button is inactive by then.
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(other), FALSE);
        }
    }
    // TRUE keeps the hook installed; FALSE would remove it after the first toggle.
    return TRUE;
}

// The slots and the hook go together, and setting the id to zero lets the next page install a hook
// again.
void on_minmax_destroy(GtkWidget *widget, gpointer data)
{
    minmax[0] = minmax[1] = nullptr;
    if (minmax_hook != 0) {
        g_signal_remove_emission_hook(g_signal_lookup("toggled", GTK_TYPE_TOGGLE_BUTTON),
                                      minmax_hook);
        minmax_hook = 0;
    }
}

// Passes the markup on as it is, so variable text has to be escaped by the caller, as is done for
// the chip title.
GtkWidget *bold_label(const char *markup, int margin_bottom)
{
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_widget_set_margin_bottom(label, margin_bottom);
    return label;
}

GtkWidget *render_filter_box(const char *chip)
{
    static const okra_gtk3_combo_entry_int_t filters[] = {
        {"Nearest neighbor", 0}, {"Bilinear", 1}, {"Bicubic", 2}, {nullptr, -1}};
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    gtk_grid_attach(GTK_GRID(grid), bold_label("<b>GL render filter</b>", 0), 0, 0, 1, 1);
    // The chip name becomes the front of the setting name: "ABC" gives ABCGLFilter.
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_radiogroup_new_sprintf("%sGLFilter", filters,
                                                              GTK_ORIENTATION_VERTICAL, chip),
                    0, 1, 1, 1);
    return grid;
}

GtkWidget *mirror_box(const char *chip)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_attach(GTK_GRID(grid), bold_label("<b>Mirror/Rotate</b>", 8), 0, 0, 1, 1);
    // Each row holds the pattern of a setting name, completed with the chip name, and the button's
    // label.
    const char *const rows[][2] = {
        {"%sFlipX", "Flip X"}, {"%sFlipY", "Flip Y"}, {"%sRotate", "Rotate 90\u00b0"}};
    // Starts at 1 because the heading takes row 0.
    int row = 1;
    for (const auto &r : rows) {
        gtk_grid_attach(GTK_GRID(grid), okra_gtk3_resource_check_button_new_sprintf(r[0], r[1], chip),
                        0, row++, 1, 1);
    }
    return grid;
}

GtkWidget *sync_box(const char *chip)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_attach(GTK_GRID(grid), bold_label("<b>Synchronization</b>", 8), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), okra_gtk3_resource_check_button_new_sprintf("%sVSync", "VSync", chip),
                    0, 1, 1, 1);
    return grid;
}

}  // namespace

// The chip name is both the visible title and the prefix of the setting names, so it must be
// spelled as the settings spell it. The three boxes share row 1; the heading and the
// synchronization box span all three columns.
GtkWidget *host_display_chip_widget_create(const char *chip)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 32);
    // The name lands inside markup, where a character such as & would spoil the label, so it is
    // escaped. The label keeps its own copy and the string can be freed.
    gchar *title = g_markup_printf_escaped("<b>%s rendering options</b>", chip);
    gtk_grid_attach(GTK_GRID(grid), bold_label(title, 8), 0, 0, 3, 1);
    g_free(title);
    gtk_grid_attach(GTK_GRID(grid), video_aspect_mode_widget_create(chip), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), render_filter_box(chip), 1, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), mirror_box(chip), 2, 1, 1, 1);
    GtkWidget *sync = sync_box(chip);
    gtk_widget_set_margin_top(sync, 32);
    gtk_grid_attach(GTK_GRID(grid), sync, 0, 2, 3, 1);
    return grid;
}

GtkWidget *settings_host_display_page_create(GtkWidget *parent)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(-1, 0);
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_check_button_new(
                        "FullscreenDecorations",
                        "Fullscreen decorations (Show menu and statusbar in fullscreen mode)"),
                    0, 1, 1, 1);
    GtkWidget *minimized =
        okra_gtk3_resource_check_button_new("StartMinimized", "Start the emulator window minimized");
    GtkWidget *maximized =
        okra_gtk3_resource_check_button_new("StartMaximized", "Start the emulator window maximized");
    minmax[0] = minimized;
    minmax[1] = maximized;
    // The id guards against a second hook while one is in place. Both slots are filled before
    // this, so the hook can compare from its first call.
    if (minmax_hook == 0) {
        minmax_hook = g_signal_add_emission_hook(
            g_signal_lookup("toggled", GTK_TYPE_TOGGLE_BUTTON), 0, on_minmax_toggled, nullptr,
            nullptr);
    }
    g_signal_connect(grid, "destroy", G_CALLBACK(on_minmax_destroy), nullptr);
    gtk_grid_attach(GTK_GRID(grid), minimized, 0, 2, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), maximized, 0, 3, 1, 1);
    // The chip is asked for once, while the page is built.
    GtkWidget *chip = host_display_chip_widget_create(uivideo_chip_name());
    gtk_widget_set_margin_top(chip, 24);
    gtk_grid_attach(GTK_GRID(grid), chip, 0, 4, 1, 1);
    gtk_widget_show_all(grid);
    return grid;
}
