// Radio group: a grid of radio buttons, one per (label, id) row, bound to an
// int setting. The binding lives as object data on the grid; a refused
// choice is logged and the button of the setting's value becomes active
// again. A value without a row activates a button of the group that is not
// in the grid ("NoneButton"), so that no row shows active.
#include <cstdarg>

#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "ui/widgets/resourcewidgets_internal.h"
#include "ui/core/uithread.h"

// Keeps a set of radio buttons and an int setting in step. Clicks and calls share one path:
// activate_id presses the button of a row, its "toggled" reaches on_radio_toggled, and there the
// setting is read, compared and written. Set, reset and factory therefore do no writing
// themselves, and sync writes nothing because the value already matches. The rows are kept as a
// pointer, not copied, so the array must live as long as the grid and end with a NULL name.
static const okra_gtk3_combo_entry_int_t *group_rows(GtkWidget *grid)
{
    return static_cast<const okra_gtk3_combo_entry_int_t *>(
        g_object_get_data(G_OBJECT(grid), "Entries"));
}

// The button of row `index`, or NULL.
static GtkWidget *button_at(GtkWidget *grid, int index)
{
    // The row index is the column of a horizontal group and the grid row of a vertical one,
    // matching how the buttons are attached. Past the last button the grid gives NULL, which ends
    // the search in set_index_sensitive.
    if (resource_widget_get_int(grid, "Orientation") == GTK_ORIENTATION_HORIZONTAL) {
        return gtk_grid_get_child_at(GTK_GRID(grid), index, 0);
    }
    return gtk_grid_get_child_at(GTK_GRID(grid), 0, index);
}

// With the same id in two rows the first one wins. FALSE leaves the active button as it was.
static gboolean activate_id(GtkWidget *grid, int id)
{
    const okra_gtk3_combo_entry_int_t *rows = group_rows(grid);
    for (int i = 0; rows != nullptr && rows[i].name != nullptr; i++) {
        if (rows[i].id == id) {
            GtkWidget *button = button_at(grid, i);
            if (button == nullptr) {
                return FALSE;
            }
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
            return TRUE;
        }
    }
    return FALSE;
}

// Shows the setting's value `id`: its button, none without a row.
static gboolean show_id(GtkWidget *grid, int id)
{
    if (activate_id(grid, id)) {
        return TRUE;
    }
    auto *none = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(grid), "NoneButton"));
    // A radio button cannot simply be switched off; another of its group has to become active. The
    // row button that goes off finds itself inactive in its handler and writes nothing, and this
    // button has no handler.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(none), TRUE);
    return FALSE;
}

// The grid's data holds the reference taken with g_object_ref_sink. As the button sits in no
// container, it is destroyed here explicitly and then released.
static void free_none_button(gpointer data)
{
    gtk_widget_destroy(GTK_WIDGET(data));
    g_object_unref(data);
}

static void on_radio_toggled(GtkWidget *button, gpointer data)
{
    GtkWidget *grid = gtk_widget_get_parent(button);
    const char *name = resource_widget_get_resource_name(grid);
    int id = GPOINTER_TO_INT(data);
    int now = 0;
    if (resources_get_int(name, &now) < 0) {
        log_error(LOG_DEFAULT, "failed to get value for resource '%s'\n", name);
        return;
    }
    // A switch emits "toggled" twice, from the button going off and from the one going on; only
    // the latter may write. An id equal to the setting's value ends here too, which keeps syncs
    // and restores from writing.
    if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)) || id == now) {
        return;
    }
    if (resources_set_int(name, id) < 0) {
        log_error(LOG_DEFAULT, "failed to set resource '%s' to %d\n", name, id);
        show_id(grid, now);  // finds the setting equal: writes nothing
        return;
    }
    auto callback = reinterpret_cast<mediator_int_callback_t>(
        g_object_get_data(G_OBJECT(grid), "ExtraCallback"));
    // Reached only after an accepted write, so the callback is not told of refused choices or of
    // syncs.
    if (callback != nullptr) {
        callback(grid, id);
    }
}

GtkWidget *okra_gtk3_resource_radiogroup_new(const char *name,
                                             const okra_gtk3_combo_entry_int_t *rows,
                                             GtkOrientation orientation)
{
    GtkWidget *grid = gtk_grid_new();
    int value = 0;
    // The result is ignored: an unreadable setting counts as 0, which becomes the reset value and
    // selects the row with id 0 if there is one.
    resource_read_int(name, &value, nullptr);
    resource_widget_set_resource_name(grid, name);
    resource_widget_set_int(grid, "ResourceOrig", value);
    g_object_set_data(G_OBJECT(grid), "ExtraCallback", nullptr);
    g_object_set_data(G_OBJECT(grid), "Entries", const_cast<okra_gtk3_combo_entry_int_t *>(rows));
    resource_widget_set_int(grid, "Orientation", orientation);
    // First in the group, so active until a row's button is.
    GtkWidget *none = GTK_WIDGET(g_object_ref_sink(gtk_radio_button_new(nullptr)));
    g_object_set_data_full(G_OBJECT(grid), "NoneButton", none, free_none_button);
    GtkWidget *previous = none;
    for (int i = 0; rows != nullptr && rows[i].name != nullptr; i++) {
        GtkWidget *button = gtk_radio_button_new_with_label_from_widget(
            GTK_RADIO_BUTTON(previous), rows[i].name);
        // Done before "toggled" is connected to this button, so building the group does not write
        // the setting.
        if (rows[i].id == value) {
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
        }
        if (orientation == GTK_ORIENTATION_HORIZONTAL) {
            gtk_grid_attach(GTK_GRID(grid), button, i, 0, 1, 1);
        } else {
            gtk_grid_attach(GTK_GRID(grid), button, 0, i, 1, 1);
        }
        ui_signal_connect_locked(button, "toggled", G_CALLBACK(on_radio_toggled),
                                 GINT_TO_POINTER(rows[i].id),
                                 "\"toggled\"[G_CALLBACK(on_radio_toggled)]");
        previous = button;
    }
    gtk_widget_show_all(grid);
    return grid;
}

GtkWidget *okra_gtk3_resource_radiogroup_new_sprintf(const char *format,
                                                     const okra_gtk3_combo_entry_int_t *rows,
                                                     GtkOrientation orientation, ...)
{
    char name[256];
    va_list ap;
    va_start(ap, orientation);
    resource_name_vformat(name, format, ap);
    va_end(ap);
    // The name may live on the stack, since the grid stores a copy of it.
    return okra_gtk3_resource_radiogroup_new(name, rows, orientation);
}

static void free_size_rows(gpointer data)
{
    auto *rows = static_cast<okra_gtk3_combo_entry_int_t *>(data);
    for (int i = 0; rows[i].name != nullptr; i++) {
        g_free(const_cast<char *>(rows[i].name));
    }
    g_free(rows);
}

// "%dKiB", "%dMiB", "%dGiB" or "%dTiB" of a size in KiB.
static char *size_label(int kib)
{
    static const char *const units[] = {"KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    int shown = kib;
    // Whole division: 512 gives "512KiB", 2048 gives "2MiB" and 1048576 gives "1GiB". The limit on
    // unit keeps the index inside the table, so larger sizes stay in TiB.
    while (unit < 3 && shown >= 1024) {
        shown /= 1024;
        unit++;
    }
    return g_strdup_printf("%d%s", shown, units[unit]);
}

GtkWidget *okra_gtk3_resource_radiogroup_new_sizes(const char *name, const char *header,
                                                   const int *sizes)
{
    int count = 0;
    // A negative number ends the list, while 0 is a size. For 64, 128, -1 the count is 2 and three
    // rows are allocated; the last keeps its NULL name as the end mark.
    while (sizes[count] >= 0) {
        count++;
    }
    auto *rows = g_new0(okra_gtk3_combo_entry_int_t, count + 1);
    for (int i = 0; i < count; i++) {
        rows[i].name = size_label(sizes[i]);
        rows[i].id = sizes[i];
    }
    rows[count].id = -1;
    GtkWidget *group = okra_gtk3_resource_radiogroup_new(name, rows, GTK_ORIENTATION_VERTICAL);
    // The group only points to the rows, so they are tied to it and freed, labels included, when
    // it goes.
    g_object_set_data_full(G_OBJECT(group), "SizeRows", rows, free_size_rows);
    if (header == nullptr) {
        return group;
    }
    // With a header the caller gets this outer grid; the binding's object data stays on the group
    // in its second row.
    GtkWidget *grid = okra_gtk3_grid_new_spaced(0, 8);
    GtkWidget *label = gtk_label_new(nullptr);
    // Escaping keeps characters such as & and < in the header from being read as markup.
    char *markup = g_markup_printf_escaped("<b>%s</b>", header);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    g_free(markup);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_grid_attach(GTK_GRID(grid), label, 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), group, 0, 1, 1, 1);
    gtk_widget_show_all(grid);
    return grid;
}

// FALSE says that no row has the id. A write refused by the setting still gives TRUE, because the
// handler deals with it.
gboolean okra_gtk3_resource_radiogroup_set(GtkWidget *widget, int id)
{
    return activate_id(widget, id);
}

// Reads the setting, not the buttons, so it also gives values that have no row.
gboolean okra_gtk3_resource_radiogroup_get(GtkWidget *widget, int *id)
{
    return resource_read_int(resource_widget_get_resource_name(widget), id,
                             "failed to get value for resource '%s'\n");
}

gboolean okra_gtk3_resource_radiogroup_reset(GtkWidget *widget)
{
    return resource_int_apply(widget, RESOURCE_ORIG, activate_id);
}

gboolean okra_gtk3_resource_radiogroup_factory(GtkWidget *widget)
{
    return resource_int_apply(widget, RESOURCE_FACTORY, activate_id);
}

// Uses show_id, so a value without a row clears the choice; reset and factory leave the active
// button in place in that case. The result is FALSE then, although the display is up to date.
gboolean okra_gtk3_resource_radiogroup_sync(GtkWidget *widget)
{
    return resource_int_apply(widget, RESOURCE_CURRENT, show_id);
}

void okra_gtk3_resource_radiogroup_set_index_sensitive(GtkWidget *widget, int index,
                                                       gboolean sensitive)
{
    GtkWidget *button = button_at(widget, index);
    if (button == nullptr) {
        return;
    }
    gtk_widget_set_sensitive(button, sensitive);
    if (sensitive || !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) {
        return;
    }
    // The active button has just been disabled, so the first enabled one takes over, and its
    // "toggled" writes the setting. When all are disabled the choice stays where it is.
    for (int i = 0; (button = button_at(widget, i)) != nullptr; i++) {
        if (gtk_widget_get_sensitive(button)) {
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
            return;
        }
    }
}

void okra_gtk3_resource_radiogroup_add_callback(GtkWidget *widget,
                                                mediator_int_callback_t callback)
{
    g_object_set_data(G_OBJECT(widget), "ExtraCallback", reinterpret_cast<gpointer>(callback));
}
