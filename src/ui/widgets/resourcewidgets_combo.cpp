// Int combo box: a list of (id, label) rows bound to an int setting. The hex
// combo box is one whose labels show the ids as "$%04x".
#include <cstdarg>

#include "framework/core/log.h"
#include "ui/widgets/resourcewidgets_internal.h"

// Column numbers of the list store. They must match the type order given to gtk_list_store_new(),
// int then string, and a model passed to okra_gtk3_resource_combo_int_new_model() needs the same
// layout.
enum { COLUMN_ID, COLUMN_LABEL };

// Selects the first row holding the id; FALSE when there is none. Without
// such a row the selection stays as it is, unless `clear` asks for none.
static gboolean select_id(GtkWidget *widget, int id, bool clear)
{
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(widget));
    GtkTreeIter iter;
    // An empty model has no first row and counts as "not found".
    if (model != nullptr && gtk_tree_model_get_iter_first(model, &iter)) {
        do {
            int row_id = 0;
            gtk_tree_model_get(model, &iter, COLUMN_ID, &row_id, -1);
            if (row_id == id) {
                // Emits "changed" when this row wasn't active yet, so with the handler connected
                // and unblocked the selection also writes the setting. With duplicate ids the
                // first row wins, and later ones can't be reached from here.
                gtk_combo_box_set_active_iter(GTK_COMBO_BOX(widget), &iter);
                return TRUE;
            }
        } while (gtk_tree_model_iter_next(model, &iter));
    }
    if (clear) {
        gtk_combo_box_set_active(GTK_COMBO_BOX(widget), -1);
    }
    return FALSE;
}

// Shows the setting's value `id` without writing: its row, none without one.
static gboolean show_id(mediator_t *m, int id)
{
    // on_combo_int_changed() calls this while it handles a refused choice; unblocked, the new
    // selection would enter that handler again.
    mediator_handler_block(m);
    gboolean found = select_id(mediator_get_widget(m), id, true);
    mediator_handler_unblock(m);
    return found;
}

// The active row's id, or -1 without one.
static int active_id(GtkWidget *widget)
{
    GtkTreeIter iter;
    if (!gtk_combo_box_get_active_iter(GTK_COMBO_BOX(widget), &iter)) {
        return -1;
    }
    int id = -1;
    gtk_tree_model_get(gtk_combo_box_get_model(GTK_COMBO_BOX(widget)), &iter, COLUMN_ID, &id, -1);
    return id;
}

// Writes the id of the newly chosen row. If the mediator refuses it, the box returns to the row of
// the last accepted value, or to no row when the list lacks that value.
static void on_combo_int_changed(GtkWidget *widget, gpointer data)
{
    GtkTreeIter iter;
    // "changed" is also emitted when the selection is cleared, and then there is no id to write.
    // The test looks for a row instead of comparing active_id() with -1, because a row may have -1
    // as its id.
    if (!gtk_combo_box_get_active_iter(GTK_COMBO_BOX(widget), &iter)) {
        return;
    }
    mediator_t *m = mediator_for_widget(widget);
    if (!mediator_set_int(m, active_id(widget))) {
        show_id(m, mediator_get_current_int(m));
    }
}

// The combo box takes its own reference to `model`; the caller keeps its reference and has to
// release it, as okra_gtk3_resource_combo_int_new() does.
GtkWidget *okra_gtk3_resource_combo_int_new_model(const char *name, GtkListStore *model)
{
    GtkWidget *combo = gtk_combo_box_new_with_model(GTK_TREE_MODEL(model));
    GtkCellRenderer *renderer = gtk_cell_renderer_text_new();
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(combo), renderer, TRUE);
    gtk_cell_layout_set_attributes(GTK_CELL_LAYOUT(combo), renderer, "text", COLUMN_LABEL,
                                   nullptr);
    mediator_t *m = mediator_new(combo, name, G_TYPE_INT);
    // Runs before the handler is connected. A setting whose value has no row leaves the box empty
    // and is itself left unchanged.
    select_id(combo, mediator_get_current_int(m), true);
    mediator_set_handler(m, RESOURCE_CONNECT_LOCKED(combo, "changed", on_combo_int_changed,
                                                    nullptr));
    return combo;
}

// `rows` ends at the first entry whose name is nullptr; its id isn't looked at. A null `rows`
// gives an empty list that okra_gtk3_resource_combo_int_append() can fill later.
GtkWidget *okra_gtk3_resource_combo_int_new(const char *name,
                                            const okra_gtk3_combo_entry_int_t *rows)
{
    GtkListStore *model = gtk_list_store_new(2, G_TYPE_INT, G_TYPE_STRING);
    for (int i = 0; rows != nullptr && rows[i].name != nullptr; i++) {
        // The first -1 is the position and means "at the end", which keeps the order of `rows`;
        // the last -1 ends the list of column and value pairs.
        gtk_list_store_insert_with_values(model, nullptr, -1, COLUMN_ID, rows[i].id, COLUMN_LABEL,
                                          rows[i].name, -1);
    }
    GtkWidget *combo = okra_gtk3_resource_combo_int_new_model(name, model);
    // Leaves the combo box as the owner, so the store goes away with it.
    g_object_unref(model);
    return combo;
}

// The variable arguments fill `format`; `rows` is passed on as it is.
GtkWidget *okra_gtk3_resource_combo_int_new_sprintf(const char *format,
                                                    const okra_gtk3_combo_entry_int_t *rows, ...)
{
    char name[256];
    va_list ap;
    va_start(ap, rows);
    resource_name_vformat(name, format, ap);
    va_end(ap);
    return okra_gtk3_resource_combo_int_new(name, rows);
}

// The handler isn't blocked, so selecting a different row also writes the setting. FALSE means
// that no row has the id, and then both selection and setting stay as they were. TRUE says that a
// row was found, not that the mediator accepted its id.
gboolean okra_gtk3_resource_combo_int_set(GtkWidget *widget, int id)
{
    return select_id(widget, id, false);
}

// Takes the same path as a set: the initial value is written through the "changed" handler, and
// FALSE is returned if the list has no row for it.
gboolean okra_gtk3_resource_combo_int_reset(GtkWidget *widget)
{
    return select_id(widget, mediator_get_initial_int(mediator_for_widget(widget)), false);
}

gboolean okra_gtk3_resource_combo_int_factory(GtkWidget *widget)
{
    return select_id(widget, mediator_get_factory_int(mediator_for_widget(widget)), false);
}

// Brings the box in line with the setting without writing it. For a value that has no row the
// selection is cleared and the result is FALSE.
gboolean okra_gtk3_resource_combo_int_sync(GtkWidget *widget)
{
    mediator_t *m = mediator_for_widget(widget);
    int value = mediator_update_int(m);
    // What a refused choice falls back to from now on.
    mediator_set_current_int(m, value);
    if (active_id(widget) == value) {
        return TRUE;
    }
    return show_id(m, value);
}

// Does nothing when the model isn't a GtkListStore. The new row isn't selected, even if its id is
// the setting's current value; a sync afterwards does that.
void okra_gtk3_resource_combo_int_append(GtkWidget *widget, int id, const char *label)
{
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(widget));
    if (GTK_IS_LIST_STORE(model)) {
        gtk_list_store_insert_with_values(GTK_LIST_STORE(model), nullptr, -1, COLUMN_ID, id,
                                          COLUMN_LABEL, label, -1);
    }
}

static void append_hex(GtkListStore *model, int value)
{
    char label[32];
    // Pads to four digits and grows beyond them: 255 gives "$00ff", 53280 gives "$d020" and 65536
    // gives "$10000". An int has at most eight hex digits, so 32 bytes are enough.
    g_snprintf(label, sizeof label, "$%04x", value);
    gtk_list_store_insert_with_values(model, nullptr, -1, COLUMN_ID, value, COLUMN_LABEL, label,
                                      -1);
}

// A hex combo box over a model that the caller filled.
static GtkWidget *combo_hex_from_model(const char *name, GtkListStore *model)
{
    GtkWidget *combo = okra_gtk3_resource_combo_int_new_model(name, model);
    // Gives up the caller's reference, which this function takes over; the combo box holds its own
    // by now.
    g_object_unref(model);
    return combo;
}

// Starts without rows and therefore without a selection; okra_gtk3_resource_combo_hex_append()
// adds them.
GtkWidget *okra_gtk3_resource_combo_hex_new(const char *name)
{
    return combo_hex_from_model(name, gtk_list_store_new(2, G_TYPE_INT, G_TYPE_STRING));
}

// The first negative number ends `values`, so a list can't contain negative ids. Null gives an
// empty box.
GtkWidget *okra_gtk3_resource_combo_hex_new_list(const char *name, const int *values)
{
    GtkListStore *model = gtk_list_store_new(2, G_TYPE_INT, G_TYPE_STRING);
    for (int i = 0; values != nullptr && values[i] >= 0; i++) {
        append_hex(model, values[i]);
    }
    return combo_hex_from_model(name, model);
}

// Makes rows from `lower` up to but not including `upper`: 0x100, 0x400 and step 0x100 give
// "$0100", "$0200" and "$0300". Bad arguments, including `lower` equal to `upper`, are logged and
// give nullptr, which callers have to expect.
GtkWidget *okra_gtk3_resource_combo_hex_new_range(const char *name, int lower, int upper,
                                                  int step)
{
    if (lower >= upper) {
        log_error(LOG_DEFAULT, "%s(): invalid range %d-%d",
                  "okra_gtk3_resource_combo_hex_new_range", lower, upper);
        return nullptr;
    }
    // A zero step would keep the loop below at `lower`, and a negative one would lead it away from
    // `upper`.
    if (step <= 0) {
        log_error(LOG_DEFAULT, "%s(): invalid step value %d",
                  "okra_gtk3_resource_combo_hex_new_range", step);
        return nullptr;
    }
    GtkListStore *model = gtk_list_store_new(2, G_TYPE_INT, G_TYPE_STRING);
    for (long value = lower; value < upper; value += step) {
        append_hex(model, (int)value);
    }
    return combo_hex_from_model(name, model);
}

// The ids are plain ints and just the labels are hex, so this and the other hex operations on the
// selection go to the int versions.
gboolean okra_gtk3_resource_combo_hex_set(GtkWidget *widget, int value)
{
    return okra_gtk3_resource_combo_int_set(widget, value);
}

gboolean okra_gtk3_resource_combo_hex_reset(GtkWidget *widget)
{
    return okra_gtk3_resource_combo_int_reset(widget);
}

gboolean okra_gtk3_resource_combo_hex_factory(GtkWidget *widget)
{
    return okra_gtk3_resource_combo_int_factory(widget);
}

gboolean okra_gtk3_resource_combo_hex_sync(GtkWidget *widget)
{
    return okra_gtk3_resource_combo_int_sync(widget);
}

// Builds the label from the value itself. Like the int version, it ignores a model that isn't a
// list store.
void okra_gtk3_resource_combo_hex_append(GtkWidget *widget, int value)
{
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(widget));
    if (GTK_IS_LIST_STORE(model)) {
        append_hex(GTK_LIST_STORE(model), value);
    }
}
