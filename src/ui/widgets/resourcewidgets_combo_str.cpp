// String combo box: a list of (id, label) rows bound to a string setting;
// the active row's id is the setting's value.
#include <cstdarg>

#include "framework/core/log.h"
#include "ui/widgets/resourcewidgets_internal.h"

// Both columns hold strings. COLUMN_ID is also registered as the combo box's id column, which the
// GTK calls that find or return the active id depend on.
enum { COLUMN_ID, COLUMN_LABEL };

// Makes the row of `id` active; TRUE when one has it. Without such a row the
// selection stays as it is, unless `clear` asks for none.
static gboolean select_id(GtkWidget *widget, const char *id, bool clear)
{
    // The null test comes first because GTK takes a null id as a request to clear the selection
    // and reports success for it.
    if (id != nullptr && gtk_combo_box_set_active_id(GTK_COMBO_BOX(widget), id)) {
        return TRUE;
    }
    if (clear) {
        gtk_combo_box_set_active(GTK_COMBO_BOX(widget), -1);
    }
    return FALSE;
}

// Shows the setting's value without writing: its row, none without one.
static gboolean show_id(mediator_t *m, const char *id)
{
    // Also reached from on_combo_str_changed() after a refusal, where an unblocked handler would
    // be entered again by the new selection.
    mediator_handler_block(m);
    gboolean found = select_id(mediator_get_widget(m), id, true);
    mediator_handler_unblock(m);
    return found;
}

static void on_combo_str_changed(GtkWidget *widget, gpointer data)
{
    const char *id = gtk_combo_box_get_active_id(GTK_COMBO_BOX(widget));
    // No active row, for example after the selection was cleared; the setting keeps its value.
    if (id == nullptr) {
        return;
    }
    mediator_t *m = mediator_for_widget(widget);
    if (!mediator_set_string(m, id)) {
        show_id(m, mediator_get_current_string(m));
    }
}

// `rows` ends at the first entry whose id is nullptr, unlike the int list, which ends at a null
// name. An entry with an empty id is thus an ordinary row. A null `rows` gives an empty list.
GtkWidget *okra_gtk3_resource_combo_str_new(const char *name,
                                            const okra_gtk3_combo_entry_str_t *rows)
{
    GtkListStore *model = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
    for (int i = 0; rows != nullptr && rows[i].id != nullptr; i++) {
        gtk_list_store_insert_with_values(model, nullptr, -1, COLUMN_ID, rows[i].id, COLUMN_LABEL,
                                          rows[i].name, -1);
    }
    GtkWidget *combo = gtk_combo_box_new_with_model(GTK_TREE_MODEL(model));
    // The combo box has its own reference by now, so the store lives as long as the box needs it.
    g_object_unref(model);
    // Has to come before the select_id() call below, which finds no row while the box has no id
    // column.
    gtk_combo_box_set_id_column(GTK_COMBO_BOX(combo), COLUMN_ID);
    GtkCellRenderer *renderer = gtk_cell_renderer_text_new();
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(combo), renderer, TRUE);
    gtk_cell_layout_set_attributes(GTK_CELL_LAYOUT(combo), renderer, "text", COLUMN_LABEL,
                                   nullptr);
    mediator_t *m = mediator_new(combo, name, G_TYPE_STRING);
    // Selected while no handler is connected, so the first display doesn't write the setting.
    select_id(combo, mediator_update_string(m), true);
    mediator_set_handler(m, RESOURCE_CONNECT_LOCKED(combo, "changed", on_combo_str_changed,
                                                    nullptr));
    return combo;
}

// The variable arguments fill `format`, which gives the setting's name.
GtkWidget *okra_gtk3_resource_combo_str_new_sprintf(const char *format,
                                                    const okra_gtk3_combo_entry_str_t *rows, ...)
{
    char name[256];
    va_list ap;
    va_start(ap, rows);
    resource_name_vformat(name, format, ap);
    va_end(ap);
    return okra_gtk3_resource_combo_str_new(name, rows);
}

// Selecting a different row writes its id through the "changed" handler. FALSE means that no row
// has the id, or that it is null; the selection then stays.
gboolean okra_gtk3_resource_combo_str_set(GtkWidget *widget, const char *id)
{
    return select_id(widget, id, false);
}

// Selects a value the mediator hands out (copied first: the write replaces it).
static gboolean select_copy(GtkWidget *widget, const char *id)
{
    char *copy = g_strdup(id);
    gboolean found = select_id(widget, copy, false);
    g_free(copy);
    return found;
}

// Selects the row of the initial value and so writes it. If the list has no such row, nothing
// changes and the result is FALSE.
gboolean okra_gtk3_resource_combo_str_reset(GtkWidget *widget)
{
    return select_copy(widget, mediator_get_initial_string(mediator_for_widget(widget)));
}

gboolean okra_gtk3_resource_combo_str_factory(GtkWidget *widget)
{
    return select_copy(widget, mediator_get_factory_string(mediator_for_widget(widget)));
}

gboolean okra_gtk3_resource_combo_str_sync(GtkWidget *widget)
{
    mediator_t *m = mediator_for_widget(widget);
    // A copy of its own, so that the comparison and show_id() don't depend on how long the
    // mediator's string lasts.
    char *value = g_strdup(mediator_update_string(m));
    const char *active = gtk_combo_box_get_active_id(GTK_COMBO_BOX(widget));
    gboolean found = TRUE;
    // g_strcmp0() accepts null on both sides: no active row and a null setting count as equal, and
    // the box is left alone. When they differ, show_id() selects with the handler blocked, so a
    // sync doesn't write.
    if (g_strcmp0(active, value) != 0) {
        found = show_id(m, value);
    }
    g_free(value);
    return found;
}

void combo_str_model_append(GtkWidget *widget, const char *id, const char *label)
{
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(widget));
    // Tested before the strings, so a box with another kind of model ignores the call without a
    // log entry.
    if (!GTK_IS_LIST_STORE(model)) {
        return;
    }
    // An empty id is refused here, although okra_gtk3_resource_combo_str_new() accepts one in its
    // rows. The function returns nothing, so the log is the sole sign of a refused row.
    if (id == nullptr || *id == '\0' || label == nullptr || *label == '\0') {
        log_error(LOG_DEFAULT,
                  "%s(): cannot append row, `id` and `value` must both be non-NULL and non-empty",
                  "combo_str_model_append");
        return;
    }
    gtk_list_store_insert_with_values(GTK_LIST_STORE(model), nullptr, -1, COLUMN_ID, id,
                                      COLUMN_LABEL, label, -1);
}
