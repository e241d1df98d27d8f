// The GMod3 page: the flash image's write-back option and its save and
// flush buttons.
#include "cart/core/cartridge.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/cartpages/settings_cart_common.h"
#include "ui/core/uithread.h"
#include "ui/settings/uisettings.h"

namespace {

constexpr int id_gmod3 = 62;

// Receives the outcome of the save dialog. A null name means that no file was chosen, so nothing
// is saved, but the dialog is destroyed on both paths. The name is owned by this handler.
void on_save_response(GtkDialog *dialog, gchar *filename, gpointer data)
{
    if (filename != nullptr) {
        if (cartridge_save_image(id_gmod3, filename) < 0) {
            // The chooser goes away now: the report stays on its parent.
            okra_gtk3_message_error(okra_gtk3_report_parent(GTK_WIDGET(dialog)),
                                    "GMod3 Error", "Failed to save cartridge image '%s'.",
                                    filename);
        }
        // Freed only after the error report, which still prints the name.
        g_free(filename);
    }
    // Comes last because the error path above still needs the dialog to find the parent for its
    // report.
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_save_clicked(GtkWidget *button, gpointer data)
{
    // Nothing is saved at this point; the chosen name arrives in on_save_response, which does the
    // work.
    okra_gtk3_save_file("Save GMod3 cartridge image", nullptr, TRUE, nullptr, on_save_response,
                        nullptr);
}

void on_flush_clicked(GtkWidget *button, gpointer data)
{
    if (cartridge_flush_image(id_gmod3) < 0) {
        // GTK returns the topmost ancestor even when it is not a window, so the type is checked
        // before the cast and the message otherwise gets no parent.
        GtkWidget *top = gtk_widget_get_toplevel(button);
        okra_gtk3_message_error(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, "GMod3 Error",
                                "Failed to flush cartridge image.");
    }
}

// Handlers are connected with null data, so they must take the cartridge from id_gmod3 and not
// from their data argument.
GtkWidget *button(const char *label, gboolean sensitive, GCallback handler,
                  const char *description)
{
    GtkWidget *b = gtk_button_new_with_label(label);
    // Set once, from the answer the caller got while building the page; nothing on this page
    // updates it later.
    gtk_widget_set_sensitive(b, sensitive);
    ui_signal_connect_locked(b, "clicked", handler, nullptr, description);
    return b;
}

}  // namespace

GtkWidget *settings_gmod3_page_create(GtkWidget *parent)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 8);
    gtk_grid_attach(GTK_GRID(grid), cart_page_label("<b>GMod3 cartridge image</b>"), 0, 0, 2, 1);
    GtkWidget *write = okra_gtk3_resource_check_button_new("GMod3FlashWrite",
                                                           "Write image when contents are changed");
    gtk_widget_set_valign(write, GTK_ALIGN_START);
    gtk_grid_attach(GTK_GRID(grid), write, 0, 1, 1, 1);
    GtkWidget *box = gtk_button_box_new(GTK_ORIENTATION_VERTICAL);
    gtk_box_set_spacing(GTK_BOX(box), 8);
    // Expanding gives the box the spare width of its column, and the end alignment then pushes the
    // buttons to the far edge, away from the check button.
    gtk_widget_set_halign(box, GTK_ALIGN_END);
    gtk_widget_set_hexpand(box, TRUE);
    gtk_container_add(GTK_CONTAINER(box),
                      button("Save image as ..", cartridge_can_save_image(id_gmod3) != 0,
                             G_CALLBACK(on_save_clicked),
                             "\"clicked\"[G_CALLBACK(on_save_clicked)]"));
    gtk_container_add(GTK_CONTAINER(box),
                      button("Flush image", cartridge_can_flush_image(id_gmod3) != 0,
                             G_CALLBACK(on_flush_clicked),
                             "\"clicked\"[G_CALLBACK(on_flush_clicked)]"));
    gtk_grid_attach(GTK_GRID(grid), box, 1, 1, 1, 1);
    gtk_widget_show_all(grid);
    return grid;
}
