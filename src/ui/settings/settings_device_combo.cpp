// The device combo box and labels shared by the tape port and user-port pages.
#include "ui/settings/settings_device_combo.h"

#include "ui/core/uithread.h"

namespace {

// Provides the combo box in steps that have to run in order: a page makes the list store, appends
// its rows and passes the store to device_combo_new. That function connects the handler and keeps
// the handler's id on the widget, where device_combo_select finds it again, so selecting works on
// combos made here. The order of these columns has to match the types given in
// device_combo_model_new.
enum { COLUMN_ID, COLUMN_NAME, COLUMN_TYPE, COLUMN_TYPE_NAME };

}  // namespace

GtkListStore *device_combo_model_new(void)
{
    return gtk_list_store_new(4, G_TYPE_INT, G_TYPE_STRING, G_TYPE_INT, G_TYPE_STRING);
}

// The store copies the strings, so temporary buffers will do. A null type name is stored as "".
void device_combo_model_append(GtkListStore *model, int id, const char *name, int type,
                               const char *type_name)
{
    GtkTreeIter iter;
    gtk_list_store_append(model, &iter);
    gtk_list_store_set(model, &iter, COLUMN_ID, id, COLUMN_NAME, name, COLUMN_TYPE, type,
                       COLUMN_TYPE_NAME, type_name != nullptr ? type_name : "", -1);
}

GtkWidget *device_combo_new(GtkListStore *model, GCallback changed, gpointer data,
                            const char *description)
{
    GtkWidget *combo = gtk_combo_box_new_with_model(GTK_TREE_MODEL(model));
    // The combo holds its own reference, so the store now lives as long as the combo and the
    // caller must not release it again.
    g_object_unref(model);
    GtkCellRenderer *text = gtk_cell_renderer_text_new();
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(combo), text, TRUE);
    gtk_cell_layout_set_attributes(GTK_CELL_LAYOUT(combo), text, "text", COLUMN_NAME, nullptr);
    gtk_widget_set_hexpand(combo, TRUE);
    gulong handler = ui_signal_connect_locked(combo, "changed", changed, data, description);
    g_object_set_data(G_OBJECT(combo), "HandlerID", GSIZE_TO_POINTER(handler));
    return combo;
}

// When it returns false, *id is left as it was.
bool device_combo_get_active_id(GtkComboBox *combo, int *id)
{
    GtkTreeIter iter;
    if (!gtk_combo_box_get_active_iter(combo, &iter)) {
        return false;
    }
    gtk_tree_model_get(gtk_combo_box_get_model(combo), &iter, COLUMN_ID, id, -1);
    return true;
}

void device_combo_select(GtkWidget *combo, int id)
{
    gulong handler = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(combo), "HandlerID"));
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    // Both the clearing and the selection below emit "changed", so the block spans the two.
    g_signal_handler_block(combo, handler);
    // Cleared first, so that an id without a row does not leave the old device showing.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), -1);
    GtkTreeIter iter;
    for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
         more = gtk_tree_model_iter_next(model, &iter)) {
        int row_id = -1;
        gtk_tree_model_get(model, &iter, COLUMN_ID, &row_id, -1);
        if (row_id == id) {
            gtk_combo_box_set_active_iter(GTK_COMBO_BOX(combo), &iter);
            // With duplicate ids the first row wins.
            break;
        }
    }
    g_signal_handler_unblock(combo, handler);
}

GtkWidget *device_page_label(const char *markup)
{
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    return label;
}
