// The mediator and the check button, int combo box and int spin button
// bound to settings.
#include "ui/resource_widgets.h"

#include <cstdarg>
#include <cstdio>

#include "framework/lib.h"
#include "framework/log.h"
#include "framework/resources.h"
#include "ui/ui_internal.h"

// Binds check buttons, combo boxes and spin buttons to named integer settings. For the first two
// kinds a heap record attached to the widget holds the setting's name, the value read at creation
// and a current value to fall back on when a write is refused. User changes and the set and reset
// calls both go through the widget's change signal, whose handler writes the setting. The sync
// calls go the other way: they read the setting and move the widget with that handler blocked, so
// nothing is written back. Spin buttons keep their name, first value and handler id as plain
// object data instead.
struct mediator_s {
    char *name;
    GType type;
    int initial;
    int current;
    GtkWidget *widget;
    gulong handler;
};

namespace {

// The record is attached without a destroy notifier, so this handler is what frees it. Pointers
// got from mediator_for_widget must not be used once the widget has been destroyed.
void mediator_on_destroy(GtkWidget *, gpointer data)
{
    mediator_t *m = static_cast<mediator_t *>(data);
    lib_free(m->name);
    lib_free(m);
}

enum { COMBO_ID, COMBO_LABEL };

// Walks the rows from the top, so with duplicate ids the first one wins. Without a match it
// returns false and leaves the selection alone. Selecting a different row emits "changed", which
// writes the setting unless the caller has blocked the handler.
bool combo_select(GtkWidget *combo, int id)
{
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        int row = 0;
        gtk_tree_model_get(model, &iter, COMBO_ID, &row, -1);
        if (row == id) {
            gtk_combo_box_set_active_iter(GTK_COMBO_BOX(combo), &iter);
            return true;
        }
    }
    return false;
}

int combo_active_id(GtkWidget *combo)
{
    GtkTreeIter iter;
    // Stays -1 when no row is active, so a row whose own id is -1 gives the same answer;
    // on_combo_int_changed tells the two apart.
    int id = -1;
    if (gtk_combo_box_get_active_iter(GTK_COMBO_BOX(combo), &iter)) {
        gtk_tree_model_get(gtk_combo_box_get_model(GTK_COMBO_BOX(combo)), &iter, COMBO_ID, &id,
                           -1);
    }
    return id;
}

void on_check_button_toggled(GtkWidget *check, gpointer)
{
    mediator_t *m = mediator_for_widget(check);
    gboolean on = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check));
    if (!mediator_set_int(m, on ? 1 : 0)) {
        // The handler is not blocked here, so this runs it once more. With current 1 and a refused
        // 0, the button goes back to 1 and the nested call writes 1. Should that be refused too,
        // the button already shows 1, no signal follows and the recursion ends.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), m->current != 0);
    }
}

void on_combo_int_changed(GtkWidget *combo, gpointer)
{
    mediator_t *m = mediator_for_widget(combo);
    int id = combo_active_id(combo);
    // An id of -1 may belong to a real row, so the active index is checked as well; only a combo
    // with no active row is ignored.
    if (id == -1 && gtk_combo_box_get_active(GTK_COMBO_BOX(combo)) < 0) {
        return;
    }
    if (!mediator_set_int(m, id)) {
        // Blocked so that putting the old row back does not write the setting a second time.
        mediator_handler_block(m);
        combo_select(combo, m->current);
        mediator_handler_unblock(m);
    }
}

// Spin buttons keep their name and first value as object data and write the
// setting directly; a refusal is logged and the widget stays.
void on_spin_button_value_changed(GtkWidget *spin, gpointer)
{
    const char *name = static_cast<const char *>(g_object_get_data(G_OBJECT(spin), "ResourceName"));
    int value = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(spin));
    if (resources_set_int(name, value) < 0) {
        log_error(LOG_DEFAULT, "failed to set resource %s to %d", name, value);
    }
}

}  // namespace

// Reads the setting once, as both the initial and the current value. A null name skips the read
// and leaves both at 0 from lib_calloc; a failed read is logged and also counts as 0.
mediator_t *mediator_new(GtkWidget *widget, const char *name, GType type)
{
    mediator_t *m = static_cast<mediator_t *>(lib_calloc(1, sizeof(mediator_t)));
    m->name = name != nullptr ? lib_strdup(name) : nullptr;
    m->type = type;
    m->widget = widget;
    g_object_set_data(G_OBJECT(widget), "ResourceMediator", m);
    g_signal_connect(widget, "destroy", G_CALLBACK(mediator_on_destroy), m);
    if (name != nullptr) {
        int value = 0;
        if (resources_get_int(name, &value) < 0) {
            log_error(LOG_DEFAULT, "%s(): resource %s: failed to get value.", "mediator_new", name);
            value = 0;
        }
        // Booleans are reduced to 0 or 1, so a stored 2 becomes 1 here, while an integer setting
        // keeps its 2.
        m->initial = m->current = type == G_TYPE_BOOLEAN ? (value != 0) : value;
    }
    return m;
}

mediator_t *mediator_for_widget(GtkWidget *widget)
{
    return static_cast<mediator_t *>(g_object_get_data(G_OBJECT(widget), "ResourceMediator"));
}

const char *mediator_get_name(mediator_t *m)
{
    return m->name;
}

int mediator_get_initial_int(mediator_t *m)
{
    return m->initial;
}

int mediator_get_current_int(mediator_t *m)
{
    return m->current;
}

// Reads the setting afresh but leaves the current value untouched; a caller that wants it
// remembered has to store it, as the check button's sync does.
int mediator_update_int(mediator_t *m)
{
    int value = 0;
    resources_get_int(m->name, &value);
    return m->type == G_TYPE_BOOLEAN ? (value != 0) : value;
}

gboolean mediator_set_int(mediator_t *m, int value)
{
    // Any non-zero result counts as a refusal. The current value then stays as it was, which is
    // what lets the change handlers restore the widget.
    if (resources_set_int(m->name, value) != 0) {
        return FALSE;
    }
    m->current = value;
    return TRUE;
}

void mediator_set_handler(mediator_t *m, gulong id)
{
    m->handler = id;
}

void mediator_handler_block(mediator_t *m)
{
    // A handler id of 0 means none was registered, and the call does nothing. GLib counts blocks,
    // so each one needs its matching unblock.
    if (m->handler != 0) {
        g_signal_handler_block(m->widget, m->handler);
    }
}

void mediator_handler_unblock(mediator_t *m)
{
    if (m->handler != 0) {
        g_signal_handler_unblock(m->widget, m->handler);
    }
}

GtkWidget *okra_gtk3_resource_check_button_new(const char *name, const char *label)
{
    GtkWidget *check = label != nullptr ? gtk_check_button_new_with_label(label)
                                        : gtk_check_button_new();
    mediator_t *m = mediator_new(check, name, G_TYPE_BOOLEAN);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), m->current != 0);
    mediator_set_handler(m, ui_signal_connect_locked(check, "toggled",
                                                     G_CALLBACK(on_check_button_toggled), nullptr,
                                                     "\"toggled\"[on_check_button_toggled]"));
    return check;
}

// Acts like a click: if the state differs, "toggled" fires and the handler writes the setting. The
// result is TRUE even when that write is refused and the button goes back.
gboolean okra_gtk3_resource_check_button_set(GtkWidget *widget, gboolean value)
{
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), value);
    return TRUE;
}

gboolean okra_gtk3_resource_check_button_reset(GtkWidget *widget)
{
    return okra_gtk3_resource_check_button_set(widget, mediator_for_widget(widget)->initial != 0);
}

gboolean okra_gtk3_resource_check_button_sync(GtkWidget *widget)
{
    mediator_t *m = mediator_for_widget(widget);
    int value = mediator_update_int(m);
    // Stored even when the button already matches, so that a later refused toggle falls back to
    // the synced value.
    m->current = value;
    if ((value != 0) != (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)) != 0)) {
        mediator_handler_block(m);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), value != 0);
        mediator_handler_unblock(m);
    }
    return TRUE;
}

GtkWidget *okra_gtk3_resource_combo_int_new(const char *name,
                                            const okra_gtk3_combo_entry_int_t *rows)
{
    GtkListStore *store = gtk_list_store_new(2, G_TYPE_INT, G_TYPE_STRING);
    // The array ends at the first entry with a null name; a null array gives a combo without rows.
    for (int i = 0; rows != nullptr && rows[i].name != nullptr; i++) {
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        gtk_list_store_set(store, &iter, COMBO_ID, rows[i].id, COMBO_LABEL, rows[i].name, -1);
    }
    GtkWidget *combo = gtk_combo_box_new_with_model(GTK_TREE_MODEL(store));
    // The combo holds its own reference to the model, so dropping this one leaves the combo as the
    // owner.
    g_object_unref(store);
    GtkCellRenderer *renderer = gtk_cell_renderer_text_new();
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(combo), renderer, TRUE);
    gtk_cell_layout_set_attributes(GTK_CELL_LAYOUT(combo), renderer, "text", COMBO_LABEL, nullptr);
    mediator_t *m = mediator_new(combo, name, G_TYPE_INT);
    // Done before the handler is connected, so showing the first value writes nothing. If no row
    // has that id, the combo starts with no active row.
    combo_select(combo, m->current);
    mediator_set_handler(m, ui_signal_connect_locked(combo, "changed",
                                                     G_CALLBACK(on_combo_int_changed), nullptr,
                                                     "\"changed\"[on_combo_int_changed]"));
    return combo;
}

GtkWidget *okra_gtk3_resource_combo_int_new_sprintf(const char *format,
                                                    const okra_gtk3_combo_entry_int_t *rows, ...)
{
    char name[256];
    va_list args;
    va_start(args, rows);
    // Names longer than 255 characters are cut. The stack buffer is enough because mediator_new
    // duplicates the name.
    vsnprintf(name, sizeof name, format, args);
    va_end(args);
    return okra_gtk3_resource_combo_int_new(name, rows);
}

gboolean okra_gtk3_resource_combo_int_set(GtkWidget *widget, int id)
{
    return combo_select(widget, id);
}

gboolean okra_gtk3_resource_combo_int_reset(GtkWidget *widget)
{
    return combo_select(widget, mediator_for_widget(widget)->initial);
}

gboolean okra_gtk3_resource_combo_int_sync(GtkWidget *widget)
{
    mediator_t *m = mediator_for_widget(widget);
    int value = mediator_update_int(m);
    if (combo_active_id(widget) == value) {
        return TRUE;
    }
    mediator_handler_block(m);
    // With no row for the new value the old row stays selected and the caller gets FALSE.
    bool found = combo_select(widget, value);
    mediator_handler_unblock(m);
    return found;
}

GtkWidget *okra_gtk3_resource_spin_int_new(const char *name, int low, int high, int step)
{
    GtkWidget *spin = gtk_spin_button_new_with_range(low, high, step);
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(spin), 0);
    int value = 0;
    resources_get_int(name, &value);
    // GTK clamps the value to the range. The handler is not connected yet, so a clamped value is
    // not written to the setting.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
    g_object_set_data_full(G_OBJECT(spin), "ResourceName", lib_strdup(name),
                           [](gpointer p) { lib_free(p); });
    // Keeps the value as read, before clamping. With a range of 0 to 100 and a setting of 150, the
    // widget shows 100 and 150 is kept; a reset passes 150 and lands on 100 again.
    g_object_set_data(G_OBJECT(spin), "ResourceOrig", GINT_TO_POINTER(value));
    gulong id = ui_signal_connect_locked(spin, "value-changed",
                                         G_CALLBACK(on_spin_button_value_changed), nullptr,
                                         "\"value-changed\"[on_spin_button_value_changed]");
    g_object_set_data(G_OBJECT(spin), "HandlerID", GSIZE_TO_POINTER(id));
    gtk_widget_show(spin);
    return spin;
}

gboolean okra_gtk3_resource_spin_int_set(GtkWidget *widget, int value)
{
    // Emits "value-changed" only if the number really changes, so setting the value already shown
    // writes nothing.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget), value);
    return TRUE;
}

gboolean okra_gtk3_resource_spin_int_reset(GtkWidget *widget)
{
    return okra_gtk3_resource_spin_int_set(
        widget, GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "ResourceOrig")));
}

gboolean okra_gtk3_resource_spin_int_sync(GtkWidget *widget)
{
    const char *name = static_cast<const char *>(g_object_get_data(G_OBJECT(widget), "ResourceName"));
    int value = 0;
    // On a failed read the widget keeps its number, rather than dropping to the 0 set above.
    if (resources_get_int(name, &value) < 0) {
        return FALSE;
    }
    gulong id = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(widget), "HandlerID"));
    g_signal_handler_block(widget, id);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget), value);
    g_signal_handler_unblock(widget, id);
    return TRUE;
}
