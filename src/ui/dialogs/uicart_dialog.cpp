// The cartridge attach dialog: a file chooser with the cartridge type and
// cartridge selectors, "Set cartridge as default", and a preview of the .crt
// header and its CHIP packets. Its widgets are module state: one dialog at a
// time.
#include <gtk/gtk.h>

#include <cerrno>
#include <cstring>

#include "cart/core/cartridge.h"
#include "cart/core/cartridge_info.h"
#include "cart/core/crt.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "ui/core/okra_gtk3.h"
#include "ui/core/ui_windows.h"
#include "ui/core/uithread.h"
#include "ui/actions/uiaction_ids.h"
#include "ui/actions/uiactions.h"
#include "ui/dialogs/uiattach_filters.h"
#include "ui/dialogs/uidialogs.h"

namespace {

// Cartridge types of the type selector and the groups each lists (0: all).
const okra_gtk3_combo_entry_int_t cart_types[] = {
    {"Smart-attach", 0}, {"Generic", 1}, {"Freezer", 2}, {"Games", 3}, {"Utilities", 4},
    {nullptr, -1}};
// Indexed by the id of the chosen cart_types entry, so the two tables have to change together: id
// 2, "Freezer", picks CARTRIDGE_GROUP_FREEZER. The id -1 of the end marker must not be used as an
// index.
const unsigned int type_groups[] = {0, CARTRIDGE_GROUP_GENERIC, CARTRIDGE_GROUP_FREEZER,
                                    CARTRIDGE_GROUP_GAME, CARTRIDGE_GROUP_UTIL};

// Column numbers of the cartridge list; the types passed to gtk_list_store_new in cart_id_list_new
// follow this order.
enum { ID_NAME, ID_ID, ID_FLAGS, ID_COLUMNS };
// Column numbers of the CHIP packet list. The store's types and the titles array in chip_view_new
// follow the same order, so a new column has to be added in all three places.
enum { CHIP_TYPE, CHIP_LOAD, CHIP_SIZE, CHIP_BANK, CHIP_COLUMNS };

// Borrowed pointers to widgets and filters that the open dialog owns. on_destroy zeroes them all,
// so anything read from here has to be read before the dialog is destroyed.
struct cart_dialog_state {
    GtkWidget *type_combo, *id_label, *id_combo, *default_check, *add_check;
    GtkFileFilter *crt_filter, *raw_filter;
    // May be null; it runs after a successful attach, while the dialog still exists.
    void (*callback)(void);
};
cart_dialog_state dlg;

// The value labels and packet list of the current preview, also borrowed from the widget tree.
struct crt_preview_state {
    GtkWidget *id, *revision, *name, *exrom, *game;
    // Doubles as the sign that a preview exists: crt_preview_widget_update does nothing while it
    // is null.
    GtkListStore *chips;
};
crt_preview_state crt;

// Kept outside dlg so that the folder and file outlive one dialog and can be offered by the next.
gchar *last_folder = nullptr;
gchar *last_file = nullptr;

// Builds a new list of the cartridges that share at least one flag bit with mask. The caller owns
// the returned reference. A cartridge whose flags are 0 is left out even when mask has all bits
// set.
GtkListStore *cart_id_list_new(unsigned int mask)
{
    GtkListStore *store = gtk_list_store_new(ID_COLUMNS, G_TYPE_STRING, G_TYPE_INT, G_TYPE_UINT);
    for (const cartridge_info_t *row = cartridge_get_info_list(); row->name != nullptr; row++) {
        if ((row->flags & mask) != 0) {
            GtkTreeIter iter;
            gtk_list_store_append(store, &iter);
            gtk_list_store_set(store, &iter, ID_NAME, row->name, ID_ID, row->crtid, ID_FLAGS,
                               row->flags, -1);
        }
    }
    return store;
}

// Gives the id of the chosen type, or -1 when no row is active. The row number can index
// cart_types because extra_widget_new appends the entries in table order.
int selected_type(void)
{
    int index = gtk_combo_box_get_active(GTK_COMBO_BOX(dlg.type_combo));
    return index >= 0 ? cart_types[index].id : -1;
}

// Gives the ID_ID value of the active cartridge row, or -1 when there is none, as while the
// selector has no model or an empty one.
int selected_cart_id(void)
{
    GtkTreeIter iter;
    if (!gtk_combo_box_get_active_iter(GTK_COMBO_BOX(dlg.id_combo), &iter)) {
        return -1;
    }
    int id = -1;
    gtk_tree_model_get(gtk_combo_box_get_model(GTK_COMBO_BOX(dlg.id_combo)), &iter, ID_ID, &id,
                       -1);
    return id;
}

// Rebuilds the cartridge list for the new type, then shows or hides the selector and switches the
// file filter to suit. The dialog arrives as user data.
void on_type_changed(GtkWidget *, gpointer chooser)
{
    int type = selected_type();
    if (type < 0) {
        return;
    }
    // Group 0 stands for all groups, so it becomes a mask with every bit set; as a plain 0 it
    // would match no cartridge in cart_id_list_new.
    unsigned int mask = type_groups[type] != 0 ? type_groups[type] : ~0u;
    GtkListStore *store = cart_id_list_new(mask);
    gtk_combo_box_set_model(GTK_COMBO_BOX(dlg.id_combo), GTK_TREE_MODEL(store));
    // The combo box holds its own reference by now, so dropping this one leaves it as the owner
    // and the list goes away when the next type replaces it.
    g_object_unref(store);
    // A new model leaves no row active, so the first is chosen here; otherwise selected_cart_id
    // would give -1 until the user picked one.
    gtk_combo_box_set_active(GTK_COMBO_BOX(dlg.id_combo), 0);
    // Smart-attach needs no cartridge ID and works on .crt files, while the four group types need
    // one and start on the raw image filter.
    bool group = type_groups[type] != 0;
    gtk_widget_set_visible(dlg.id_label, group);
    gtk_widget_set_visible(dlg.id_combo, group);
    gtk_widget_hide(dlg.add_check);
    gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser),
                                group ? dlg.raw_filter : dlg.crt_filter);
}

void on_id_changed(GtkWidget *, gpointer)
{
    gtk_widget_hide(dlg.add_check);
}

// Handles the dialog's buttons. A successful attach or a close destroys the dialog; a failed
// attach reports the error and leaves it open for another choice.
void on_response(GtkWidget *dialog, gint response, gpointer)
{
    // The Close button is given the same response id that GTK sends when the window itself is
    // closed, so both end up here.
    if (response == GTK_RESPONSE_DELETE_EVENT) {
        dlg.callback = nullptr;
        gtk_widget_destroy(dialog);
        return;
    }
    if (response != GTK_RESPONSE_ACCEPT) {
        dlg.callback = nullptr;
        return;
    }
    // Runs before the attach, so the place is handed on for remembering even if the image turns
    // out to be unusable.
    lastdir_update(dialog, &last_folder, &last_file);
    gchar *chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    // The chooser gives null when no file is selected.
    if (chosen == nullptr) {
        dlg.callback = nullptr;
        return;
    }
    // Two strings with two allocators: chosen comes from GLib and needs g_free, path needs
    // lib_free. The converted path goes to the attach call, and chosen is kept for the error
    // message.
    char *path = okra_gtk3_locale_from_utf8(chosen);
    // Smart-attach passes id 0, and the other types pass the crtid of the row picked in the second
    // selector.
    int id = selected_type() == 0 ? 0 : selected_cart_id();
    bool ok = cartridge_attach_image(id, path) >= 0;
    lib_free(path);
    if (!ok) {
        okra_gtk3_message_error(okra_gtk3_report_parent(dialog), "OKRA Error",
                                "Failed to attach image '%s'", chosen);
        g_free(chosen);
        dlg.callback = nullptr;
        return;
    }
    g_free(chosen);
    // Reached only after a successful attach, and before the dialog is destroyed, because
    // on_destroy clears the check button pointer.
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(dlg.default_check))) {
        cartridge_set_default();
    }
    if (dlg.callback != nullptr) {
        dlg.callback();
    }
    dlg.callback = nullptr;
    gtk_widget_destroy(dialog);
}

// Called by the chooser when its preview should change. With no file name to show, the preview
// keeps what it had.
void on_update_preview(GtkWidget *dialog, gpointer)
{
    gchar *name = gtk_file_chooser_get_preview_filename(GTK_FILE_CHOOSER(dialog));
    if (name == nullptr) {
        return;
    }
    char *path = okra_gtk3_locale_from_utf8(name);
    crt_preview_widget_update(path);
    lib_free(path);
    g_free(name);
}

// Runs however the dialog ends. Zeroing both states turns later preview updates into no-ops, and
// finishing the action reports that the dialog is gone.
void on_destroy(GtkWidget *, gpointer)
{
    dlg = {};
    crt = {};
    ui_action_finish(ACTION_CART_ATTACH);
}

GtkWidget *label_start(const char *text)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    return label;
}

// Builds the selectors below the file list and stores them in dlg for the signal handlers. The
// cartridge selector starts without a model; on_type_changed supplies one.
GtkWidget *extra_widget_new(GtkWidget *dialog, bool set_default)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(16, 8);
    gtk_grid_attach(GTK_GRID(grid), label_start("cartridge type"), 0, 0, 1, 1);
    dlg.type_combo = gtk_combo_box_text_new();
    for (int i = 0; cart_types[i].name != nullptr; i++) {
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(dlg.type_combo), cart_types[i].name);
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(dlg.type_combo), 0);
    gtk_grid_attach(GTK_GRID(grid), dlg.type_combo, 1, 0, 1, 1);
    dlg.id_label = label_start("cartridge ID");
    gtk_grid_attach(GTK_GRID(grid), dlg.id_label, 2, 0, 1, 1);
    dlg.id_combo = gtk_combo_box_new();
    GtkCellRenderer *renderer = gtk_cell_renderer_text_new();
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(dlg.id_combo), renderer, TRUE);
    gtk_cell_layout_set_attributes(GTK_CELL_LAYOUT(dlg.id_combo), renderer, "text", ID_NAME,
                                   nullptr);
    gtk_combo_box_set_active(GTK_COMBO_BOX(dlg.id_combo), 0);
    gtk_grid_attach(GTK_GRID(grid), dlg.id_combo, 3, 0, 1, 1);
    dlg.add_check = gtk_check_button_new_with_label("add to cartridge");
    gtk_grid_attach(GTK_GRID(grid), dlg.add_check, 4, 0, 1, 1);
    dlg.default_check = gtk_check_button_new_with_label("Set cartridge as default");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(dlg.default_check), set_default);
    gtk_grid_attach(GTK_GRID(grid), dlg.default_check, 0, 1, 4, 1);
    // Connected after the initial type is set, so that building the widget does not run
    // on_type_changed, which needs the filters that ui_cart_attach_dialog_show creates later.
    g_signal_connect(dlg.type_combo, "changed", G_CALLBACK(on_type_changed), dialog);
    g_signal_connect(dlg.id_combo, "changed", G_CALLBACK(on_id_changed), nullptr);
    gtk_widget_show_all(grid);
    // Has to follow gtk_widget_show_all, which makes every child of the grid visible.
    gtk_widget_hide(dlg.add_check);
    return grid;
}

// Adds a title and a value label on one row and hands the value label back through the pointer, so
// that an update can change its text.
void preview_row(GtkWidget *grid, int row, const char *title, GtkWidget **value)
{
    gtk_grid_attach(GTK_GRID(grid), label_start(title), 0, row, 1, 1);
    *value = label_start("<unknown>");
    gtk_grid_attach(GTK_GRID(grid), *value, 1, row, 1, 1);
}

// Cell data function that shows a number as at least four hex digits, so 8192 becomes "$2000". The
// column number travels inside the user data pointer.
void hex_cell(GtkTreeViewColumn *, GtkCellRenderer *renderer, GtkTreeModel *model,
              GtkTreeIter *iter, gpointer column)
{
    guint value = 0;
    gtk_tree_model_get(model, iter, GPOINTER_TO_INT(column), &value, -1);
    // Room for the longest result, a dollar sign with eight digits and the terminator.
    char text[16];
    snprintf(text, sizeof text, "$%04X", value);
    g_object_set(renderer, "text", text, nullptr);
}

GtkWidget *chip_view_new(void)
{
    crt.chips = gtk_list_store_new(CHIP_COLUMNS, G_TYPE_STRING, G_TYPE_UINT, G_TYPE_UINT,
                                   G_TYPE_UINT);
    GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(crt.chips));
    // The view keeps the store alive from here on, so crt.chips is valid only as long as the view
    // exists.
    g_object_unref(crt.chips);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), TRUE);
    const char *titles[] = {"type", "load", "size", "bank"};
    for (int c = 0; c < CHIP_COLUMNS; c++) {
        GtkCellRenderer *renderer = gtk_cell_renderer_text_new();
        GtkTreeViewColumn *column = gtk_tree_view_column_new();
        gtk_tree_view_column_set_title(column, titles[c]);
        gtk_tree_view_column_pack_start(column, renderer, TRUE);
        // Load address and size go through hex_cell; type and bank are bound directly to the
        // cell's text.
        if (c == CHIP_LOAD || c == CHIP_SIZE) {
            gtk_tree_view_column_set_cell_data_func(column, renderer, hex_cell,
                                                    GINT_TO_POINTER(c), nullptr);
        } else {
            // The bank is an unsigned number, which GObject converts to decimal text for the
            // string property.
            gtk_tree_view_column_add_attribute(column, renderer, "text", c);
        }
        gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
    }
    return view;
}

// Needs the labels and the store to exist; crt_preview_widget_update checks for that before
// calling.
void preview_clear(void)
{
    for (GtkWidget *w : {crt.id, crt.revision, crt.name, crt.exrom, crt.game}) {
        gtk_label_set_text(GTK_LABEL(w), "<unknown>");
    }
    gtk_list_store_clear(crt.chips);
}

void set_number(GtkWidget *label, int value)
{
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    gtk_label_set_text(GTK_LABEL(label), text);
}

// The lines are active low, so level 0 reads as active and other values as inactive.
const char *line_text(int level)
{
    return level == 0 ? "active (lo)" : "inactive (hi)";
}

// Adds a row for each packet from the stream's current position until no further header can be
// read. It only appends, so the caller empties the list first and closes the stream afterwards.
void list_chips(FILE *fd)
{
    static const char *const chip_types[] = {"ROM", "RAM", "Flash", "<invalid>"};
    crt_chip_header_t chip;
    while (crt_read_chip_header(&chip, fd) == 0) {
        GtkTreeIter iter;
        gtk_list_store_append(crt.chips, &iter);
        // The remainder keeps types of 4 and above within the four texts.
        gtk_list_store_set(crt.chips, &iter, CHIP_TYPE, chip_types[chip.type % 4], CHIP_LOAD,
                           (guint)chip.start, CHIP_SIZE, (guint)chip.size, CHIP_BANK,
                           (guint)chip.bank, -1);
        // Skips the packet's data to reach the next header: with the header read up to offset 80
        // and a size of 8192, the target is 8272. Seeking past the end of a file succeeds, so a
        // cut-off last packet is still listed and the next header read ends the loop.
        long target = ftell(fd) + chip.size;
        if (fseek(fd, target, SEEK_SET) != 0) {
            log_error(LOG_DEFAULT, "fseek(%ld) failed: %d: %s", target, errno, strerror(errno));
            break;
        }
    }
}

}  // namespace

// Builds the preview and records its labels and store in crt. Creating a second one redirects
// later updates to it.
GtkWidget *crt_preview_widget_create(void)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced_with_label(-1, -1, "CRT header", 2);
    preview_row(grid, 1, "ID:", &crt.id);
    preview_row(grid, 2, "Revision:", &crt.revision);
    preview_row(grid, 3, "Name:", &crt.name);
    preview_row(grid, 4, "EXROM:", &crt.exrom);
    preview_row(grid, 5, "GAME:", &crt.game);
    GtkWidget *chips = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(chips), "<b>CHIP packets:</b>");
    gtk_widget_set_halign(chips, GTK_ALIGN_START);
    gtk_grid_attach(GTK_GRID(grid), chips, 0, 6, 2, 1);
    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    // No horizontal scrolling, so the list asks for the full width of its columns; a vertical bar
    // appears when the packets need it.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_widget_set_vexpand(scrolled, TRUE);
    gtk_container_add(GTK_CONTAINER(scrolled), chip_view_new());
    gtk_grid_attach(GTK_GRID(grid), scrolled, 0, 7, 2, 1);
    gtk_widget_show_all(grid);
    return grid;
}

void crt_preview_widget_update(const char *path)
{
    // Nothing to fill before a preview is created or after on_destroy has run.
    if (crt.chips == nullptr) {
        return;
    }
    // Only a regular file is opened: the cursor on a FIFO or a device in the
    // chooser would otherwise hold the window in the open for ever.
    crt_header_t header;
    FILE *fd = path != nullptr && g_file_test(path, G_FILE_TEST_IS_REGULAR) ? crt_open(path, &header)
                                                                        : nullptr;
    // A null path, anything but a regular file and a file that crt_open rejects all reset the
    // preview to its unknown state.
    if (fd == nullptr) {
        preview_clear();
        return;
    }
    set_number(crt.id, header.type);
    set_number(crt.revision, header.subtype);
    // The name is whatever bytes the file holds, and a label takes UTF-8 only
    // (the accessibility bridge aborts the program on anything else): bytes
    // that are no UTF-8 show as replacement characters.
    gchar *name = g_utf8_make_valid(header.name, -1);
    gtk_label_set_text(GTK_LABEL(crt.name), name);
    g_free(name);
    gtk_label_set_text(GTK_LABEL(crt.exrom), line_text(header.exrom));
    gtk_label_set_text(GTK_LABEL(crt.game), line_text(header.game));
    // Drops the packets of the previous file, since list_chips appends.
    gtk_list_store_clear(crt.chips);
    list_chips(fd);
    fclose(fd);
}

// Builds and shows the modal dialog, then returns at once; the result arrives through on_response.
// The callback may be null.
void ui_cart_attach_dialog_show(bool set_default, void (*callback)(void))
{
    GtkWidget *dialog = gtk_file_chooser_dialog_new(
        "Attach a cartridge image", ui_get_active_window(), GTK_FILE_CHOOSER_ACTION_OPEN,
        "Attach", GTK_RESPONSE_ACCEPT, "Close", GTK_RESPONSE_DELETE_EVENT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    ui_lastdir_set_open(dialog, &last_folder, &last_file);
    dlg.callback = callback;
    gtk_file_chooser_set_extra_widget(GTK_FILE_CHOOSER(dialog),
                                      extra_widget_new(dialog, set_default));
    gtk_file_chooser_set_preview_widget(GTK_FILE_CHOOSER(dialog), crt_preview_widget_create());
    gtk_file_chooser_set_preview_widget_active(GTK_FILE_CHOOSER(dialog), TRUE);
    // Turns off the file name label that GTK would otherwise put above a custom preview.
    gtk_file_chooser_set_use_preview_label(GTK_FILE_CHOOSER(dialog), FALSE);
    static const char *crt_patterns[] = {"*.crt", nullptr};
    static const char *raw_patterns[] = {"*.bin", "*.prg", nullptr};
    static const char *all_patterns[] = {"*", nullptr};
    // Both filters are kept in dlg because on_type_changed switches between them; the chooser owns
    // them once they are added.
    dlg.crt_filter = okra_gtk3_file_filter_new("CRT images", crt_patterns, FALSE);
    dlg.raw_filter = okra_gtk3_file_filter_new("Raw images", raw_patterns, FALSE);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), dlg.crt_filter);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), dlg.raw_filter);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog),
                                okra_gtk3_file_filter_new("All files", all_patterns, TRUE));
    ui_signal_connect_locked(dialog, "response", G_CALLBACK(on_response), nullptr,
                             "\"response\"[G_CALLBACK(on_response)]");
    g_signal_connect(dialog, "update-preview", G_CALLBACK(on_update_preview), nullptr);
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), nullptr);
    // The selector starts on Smart-attach, whose handler has not run, so the ID widgets are hidden
    // by hand. This must come after extra_widget_new, which shows them.
    gtk_widget_hide(dlg.id_label);
    gtk_widget_hide(dlg.id_combo);
    // A plain show leaves the hidden widgets hidden; gtk_widget_show_all would bring them back.
    gtk_widget_show(dialog);
}

void ui_cart_attach_dialog_shutdown(void)
{
    lastdir_shutdown(&last_folder, &last_file);
}
