// The SFX Sound Expander and SFX Sound Sampler pages.
#include "ui/widgets/cartimagewidget.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/settings/uisettings.h"

namespace {

// The stored value is the chip number itself, not its place in the list: picking the second entry
// stores 3812.
const okra_gtk3_combo_entry_int_t chips[] = {{"3526", 3526}, {"3812", 3812}, {nullptr, -1}};

// The chip is chosen only while the expander is on.
void on_expander_toggled(GtkWidget *button, gpointer chip)
{
    // The group is the target, so all its radio buttons are greyed out together, while the label
    // beside them stays as it is.
    gtk_widget_set_sensitive(GTK_WIDGET(chip),
                             gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)));
}

GtkWidget *page_grid(void)
{
    return okra_gtk3_grid_new_spaced(8, 8);
}

}  // namespace

GtkWidget *settings_sfx_expander_page_create(GtkWidget *parent)
{
    GtkWidget *grid = page_grid();
    GtkWidget *enable = cart_enable_check_button_new("SFX Sound Expander", -106);
    gtk_widget_set_margin_bottom(enable, 8);
    GtkWidget *label = gtk_label_new("YM chip model");
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_widget_set_valign(label, GTK_ALIGN_START);
    GtkWidget *chip =
        okra_gtk3_resource_radiogroup_new("SFXSoundExpanderChip", chips, GTK_ORIENTATION_VERTICAL);
    // The enable button spans both columns, so its long text does not widen the label column and
    // push the chip choices to the right.
    gtk_grid_attach(GTK_GRID(grid), enable, 0, 0, 2, 1);
    gtk_grid_attach(GTK_GRID(grid), label, 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), chip, 1, 1, 1, 1);
    // The signal covers later changes, and the direct call sets the opening state, since
    // connecting alone does not run the handler. Without it the chips could be picked on a page
    // opened with the expander off.
    g_signal_connect(enable, "toggled", G_CALLBACK(on_expander_toggled), chip);
    on_expander_toggled(enable, chip);
    gtk_widget_show_all(grid);
    return grid;
}

GtkWidget *settings_sfx_sampler_page_create(GtkWidget *parent)
{
    GtkWidget *grid = page_grid();
    // The sampler has no further settings, so its page is one enable button in a single cell.
    gtk_grid_attach(GTK_GRID(grid), cart_enable_check_button_new("SFX Sound Sampler", -107), 0, 0,
                    1, 1);
    gtk_widget_show_all(grid);
    return grid;
}
