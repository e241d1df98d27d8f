// The default cartridge page: the cartridge attached at every start
// ("CartridgeFile", "CartridgeType") and the one attached now, with buttons
// that attach, forget or adopt a default. Only one page exists at a time, so
// its entries live in this file's state while it is shown.
#include "cart/core/cartridge.h"
#include "cart/core/cartridge_info.h"
#include "framework/settings/resources.h"
#include "ui/core/okra_gtk3.h"
#include "ui/cartpages/settings_cart_common.h"
#include "ui/core/uithread.h"
#include "ui/dialogs/uidialogs.h"
#include "ui/settings/uisettings.h"

namespace {

// Borrowed pointers: the widgets belong to the grid. Null means the widget doesn't exist, either
// because no page is shown or because its row was not built, and set_text relies on that.
struct {
    GtkWidget *default_file;
    GtkWidget *default_type;
    GtkWidget *current_file;
    GtkWidget *current_type;
    GtkWidget *attach;
    GtkWidget *remove;
    GtkWidget *set_default;
} page;

// The table of attachable types, read once for the program's life.
const cartridge_info_t *type_table(void)
{
    // A null result is kept too, so if the first call finds no table the page goes without its
    // type rows until the program ends.
    static const cartridge_info_t *table = cartridge_get_info_list();
    return table;
}

const char *type_name(int id)
{
    // Type 0 is answered before the table is searched, so it has a name even when there is no
    // table.
    if (id == 0) {
        return "CRT";
    }
    for (const cartridge_info_t *row = type_table(); row != nullptr && row->name != nullptr;
         row++) {
        if (row->crtid == id) {
            return row->name;
        }
    }
    return "<Unknown cartridge type>";
}

// A null entry is skipped, which lets the update run without knowing which rows were built. Null
// text becomes "", since GTK requires a string.
void set_text(GtkWidget *entry, const char *text)
{
    if (entry != nullptr) {
        gtk_entry_set_text(GTK_ENTRY(entry), text != nullptr ? text : "");
    }
}

// Reads everything afresh instead of tracking changes. It runs when the page is built, after the
// remove and default buttons, and as the attach dialog's callback. A setting that can't be read
// leaves its entry unchanged.
void default_cart_page_update(void)
{
    const char *file = nullptr;
    if (resources_get_string("CartridgeFile", &file) == 0) {
        set_text(page.default_file, file);
    }
    int type = 0;
    if (resources_get_int("CartridgeType", &type) == 0) {
        set_text(page.default_type, type_name(type));
    }
    set_text(page.current_type, type_name(cartridge_get_id(0)));
    const char *current = cartridge_get_filename_by_slot(0);
    if (current != nullptr) {
        set_text(page.current_file, current);
    }
}

void on_attach_clicked(GtkWidget *button, gpointer data)
{
    // The dialog takes the update as a callback because the result is known only later. Should it
    // be called once the page is gone, the entries are null and nothing is written.
    ui_cart_attach_dialog_show(true, default_cart_page_update);
}

void on_remove_clicked(GtkWidget *button, gpointer data)
{
    // The change must come before the update, which reads the settings back to show them.
    cartridge_unset_default();
    default_cart_page_update();
}

void on_set_default_clicked(GtkWidget *button, gpointer data)
{
    cartridge_set_default();
    default_cart_page_update();
}

// Prevents later updates from writing to freed entries. It clears the state whichever grid is
// being destroyed, so an old page must be gone before a new one is built.
void on_page_destroy(GtkWidget *grid, gpointer data)
{
    page = {};
}

GtkWidget *header(const char *markup)
{
    GtkWidget *label = cart_page_label(markup);
    gtk_widget_set_margin_bottom(label, 8);
    return label;
}

// A "File" or "Type" row: the label and a display-only entry.
GtkWidget *display_row(GtkWidget *grid, int row, const char *label)
{
    GtkWidget *entry = gtk_entry_new();
    gtk_widget_set_hexpand(entry, TRUE);
    // Blocks typing only; set_text can still change the entry from code.
    gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
    gtk_widget_set_sensitive(entry, FALSE);
    gtk_grid_attach(GTK_GRID(grid), cart_page_label(label), 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), entry, 1, row, 1, 1);
    return entry;
}

// The handlers get null as data because they find what they need in the page state. They run under
// the main lock.
GtkWidget *button(const char *label, GCallback handler, const char *description)
{
    GtkWidget *b = gtk_button_new_with_label(label);
    ui_signal_connect_locked(b, "clicked", handler, nullptr, description);
    return b;
}

}  // namespace

GtkWidget *settings_default_cart_page_create(GtkWidget *parent)
{
    // Entries whose rows are not built below must read as null, not as leftovers of an earlier
    // page.
    page = {};
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 8);
    // Spans all four columns: label, entry and the two buttons beside the first entry.
    gtk_grid_attach(GTK_GRID(grid), header("<b>Default cartridge</b>"), 0, 0, 4, 1);
    page.default_file = display_row(grid, 1, "File");
    page.attach = button("Attach", G_CALLBACK(on_attach_clicked),
                         "\"clicked\"[G_CALLBACK(on_attach_clicked)]");
    page.remove = button("Remove", G_CALLBACK(on_remove_clicked),
                         "\"clicked\"[G_CALLBACK(on_remove_clicked)]");
    gtk_grid_attach(GTK_GRID(grid), page.attach, 2, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), page.remove, 3, 1, 1, 1);
    // Without a type table both type rows and the whole current cartridge part are left out, and
    // their entries stay null. The button below keeps grid row 6 either way.
    if (type_table() != nullptr) {
        page.default_type = display_row(grid, 2, "Type");
        GtkWidget *current = header("<b>Current cartridge</b>");
        gtk_widget_set_margin_top(current, 8);
        gtk_grid_attach(GTK_GRID(grid), current, 0, 3, 4, 1);
        page.current_file = display_row(grid, 4, "File");
        page.current_type = display_row(grid, 5, "Type");
    }
    page.set_default = button("Set current cartidge as default",
                              G_CALLBACK(on_set_default_clicked),
                              "\"clicked\"[G_CALLBACK(on_set_default_clicked)]");
    gtk_widget_set_halign(page.set_default, GTK_ALIGN_START);
    gtk_grid_attach(GTK_GRID(grid), page.set_default, 1, 6, 1, 1);
    g_signal_connect(grid, "destroy", G_CALLBACK(on_page_destroy), nullptr);
    // Comes after the rows are built, since an entry that doesn't exist yet would be passed over
    // and stay blank.
    default_cart_page_update();
    gtk_widget_show_all(grid);
    return grid;
}
