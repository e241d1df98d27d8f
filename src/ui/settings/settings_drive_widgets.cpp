// The composite widgets of the drive page: the model combo, the DOS
// expansion combo, the RAM expansion buttons, the RPM spin buttons and the
// drive sound row.
#include <cstdio>
#include <iterator>

#include "drive/core/drive_check.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/settings/settings_drive.h"
#include "ui/core/uithread.h"

namespace {

// Builds the composite widgets and keeps their lists and selections true to the settings. The
// widgets made for one unit carry its number as "UnitNumber", and the combo handlers read it back
// here instead of taking user data. Both combos also keep the id of their "changed" handler, so
// that code which moves the selection can block it and not trigger another write. A model choice
// is written, read back and then reported to the callback given at creation; the DOS and RAM
// widgets are brought up to date by their update functions after a type change. The RAM, spindle
// and sound controls are bound to settings by name.
int unit_of(gpointer widget)
{
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "UnitNumber"));
}

// "Drive%dType" of the unit; -1 when it cannot be read, which no row and no
// feature check matches.
int drive_type(int unit)
{
    int type = -1;
    if (resources_get_int_sprintf("Drive%dType", &type, unit) < 0) {
        return -1;
    }
    return type;
}

// Gives 0, which is not a valid handler id, if none was stored. The id therefore has to be set
// before anything blocks the handler.
gulong changed_handler(GtkWidget *combo)
{
    return (gulong)GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(combo), "ChangedHandlerID"));
}

// The step through gsize widens the id to pointer size where gulong is narrower, as on 64-bit
// Windows.
void set_changed_handler(GtkWidget *combo, gulong id)
{
    g_object_set_data(G_OBJECT(combo), "ChangedHandlerID", GSIZE_TO_POINTER((gsize)id));
}

// --- drive model ---------------------------------------------------------

enum { MODEL_NAME, MODEL_TYPE };

// Shows the row of the unit's stored type; no row when the list has none.
void model_select_stored(GtkComboBox *combo, int unit)
{
    const int type = drive_type(unit);
    GtkTreeModel *model = gtk_combo_box_get_model(combo);
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        int id = 0;
        gtk_tree_model_get(model, &iter, MODEL_TYPE, &id, -1);
        if (id == type) {
            gtk_combo_box_set_active_iter(combo, &iter);
            return;
        }
    }
    // Clears the selection, so a stored type that is not in the list, or cannot be read, does not
    // leave another model showing.
    gtk_combo_box_set_active(combo, -1);
}

// A model the unit refuses (its ROM has gone, say) leaves the unit as it
// was, and the combo shows that model again; so it does when the machine
// took another model than the one chosen.
void on_model_changed(GtkComboBox *combo, gpointer data)
{
    (void)data;
    const int unit = unit_of(combo);
    int type = -1;
    GtkTreeIter iter;
    if (gtk_combo_box_get_active_iter(combo, &iter)) {
        gtk_tree_model_get(gtk_combo_box_get_model(combo), &iter, MODEL_TYPE, &type, -1);
    }
    // Choosing the model that is already stored writes nothing and does not run the callback.
    if (type == drive_type(unit)) {
        return;
    }
    const bool taken = resources_set_int_sprintf("Drive%dType", type, unit) >= 0;
    // Compared with a fresh read and not with `taken`, because a write can succeed and still leave
    // another type. In that case the combo moves to the stored model and the callback runs as
    // well.
    if (drive_type(unit) != type) {
        // Moving the selection emits "changed" again; the block keeps this handler from being
        // entered a second time.
        g_signal_handler_block(combo, changed_handler(GTK_WIDGET(combo)));
        model_select_stored(combo, unit);
        g_signal_handler_unblock(combo, changed_handler(GTK_WIDGET(combo)));
    }
    if (!taken) {
        return;
    }
    // The function gets the combo and the data pointer stored at creation. It runs after the
    // selection is corrected, so it sees combo and setting in their final state.
    auto callback = reinterpret_cast<drive_model_callback_t>(
        g_object_get_data(G_OBJECT(combo), "CallbackFunc"));
    if (callback != nullptr) {
        callback(GTK_WIDGET(combo), g_object_get_data(G_OBJECT(combo), "CallbackData"));
    }
}

// --- DOS expansions ------------------------------------------------------

struct dos_expansion_t {
    const char *label;
    const char *setting;  // format taking the unit
    // Null in row 0, which dos_build_list takes as available for any type. Code that calls it
    // without a null check has to start at row 1.
    bool (*available)(int type);
};

// Row index = the combo's id; row 0 names no setting.
const dos_expansion_t dos_expansions[] = {
    {"None", nullptr, nullptr},
    {"Dolphin DOS 3", "Drive%dDolphinDOS3", drive_check_dolphindos3},
    {"Professional DOS", "Drive%dProfDOS", drive_check_profdos},
    {"StarDOS", "Drive%dStarDOS", drive_check_stardos},
    {"Supercard+", "Drive%dSuperCard", drive_check_supercard},
};
// Counts the "None" row too, so loops over the settings run from 1 to 4.
constexpr int dos_count = (int)std::size(dos_expansions);

// Rows are identified by table index and not by list position. If a type offers just entries 0 and
// 3, the second row in the list still has the id "3", and selecting by id stays right.
void dos_build_list(GtkWidget *combo, int type)
{
    // Removing the active row emits "changed", which would be taken for a user's choice. The
    // callers therefore run this before the handler is connected or while it is blocked.
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(combo));
    for (int id = 0; id < dos_count; id++) {
        const dos_expansion_t &d = dos_expansions[id];
        if (d.available == nullptr || d.available(type)) {
            char text[8];
            snprintf(text, sizeof text, "%d", id);
            gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(combo), text, d.label);
        }
    }
    // Remembers the type the list was built for; drive_dos_widget_update compares it to tell
    // whether a rebuild is needed.
    g_object_set_data(G_OBJECT(combo), "ModelDriveType", GINT_TO_POINTER(type));
}

// Turns expansion `on` (0: none) on and every other one off.
void dos_select(int unit, int on)
{
    // The chosen expansion is set before the others are cleared: `on` = 2 writes 1 to entry 2,
    // then 0 to entries 1, 3 and 4. With 0 the write is skipped, since row 0 has no setting name,
    // and the loop clears entries 1 to 4.
    if (on > 0) {
        resources_set_int_sprintf(dos_expansions[on].setting, 1, unit);
    }
    for (int id = 1; id < dos_count; id++) {
        if (id != on) {
            resources_set_int_sprintf(dos_expansions[id].setting, 0, unit);
        }
    }
}

void on_dos_changed(GtkComboBox *combo, gpointer data)
{
    (void)data;
    const char *id = gtk_combo_box_get_active_id(combo);
    // Without an active row there is no id, and the settings stay as they are. Otherwise the id is
    // the decimal table index written by dos_build_list.
    if (id != nullptr) {
        dos_select(unit_of(combo), atoi(id));
    }
}

// --- RAM expansions ------------------------------------------------------

struct ram_block_t {
    // The grid cell also serves as the key by which drive_ram_widget_update finds the button
    // again, so two blocks must not share one.
    int column, row;
    unsigned int start;
    bool (*available)(int type);
};

// Rows start at 1 because the grid's title takes row 0. The left column covers $2000 to $7FFF, the
// right one $8000 to $BFFF.
const ram_block_t ram_blocks[] = {
    {0, 1, 0x2000, drive_check_expansion2000}, {0, 2, 0x4000, drive_check_expansion4000},
    {0, 3, 0x6000, drive_check_expansion6000}, {1, 1, 0x8000, drive_check_expansion8000},
    {1, 2, 0xA000, drive_check_expansionA000},
};

// --- RPM -----------------------------------------------------------------

struct rpm_row_t {
    // `low` and `high` bound the stored integer, while `min`, `max` and `step` are in the unit
    // shown to the user.
    const char *label, *setting;
    int low, high;
    const char *format;
    double min, max, step;
};

// The two ranges of a row fix its scale: 28000 is shown as 280.00 RPM, a factor of 100, while
// 50000 stands for 50.000 Hz and 5000 for 5.00 RPM, a factor of 1000. Changing one end of a range
// means changing its partner too.
const rpm_row_t rpm_rows[] = {
    {"Drive RPM", "Drive%dRPM", 28000, 32000, "%6.2f", 280.0, 320.0, 0.5},
    {"Wobble frequency", "Drive%dWobbleFrequency", 0, 50000, "%6.3fHz", 0.0, 50.0, 0.1},
    {"Wobble Amplitude", "Drive%dWobbleAmplitude", 0, 5000, "%4.2fRPM", 0.0, 5.0, 0.1},
};

GtkWidget *start_label(const char *text)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    return label;
}

// --- drive sound ---------------------------------------------------------

gchar *on_volume_format(GtkScale *scale, gdouble value, gpointer data)
{
    (void)scale;
    (void)data;
    // The scale runs to 4000, so 40 stored units make one percent: 4000 gives 100%, 3000 gives
    // 75%, and one step of 200 gives 5%. The cast comes first, so the division drops any
    // remainder. GTK frees the returned string.
    return g_strdup_printf("%d%%", (int)value / 40);
}

}  // namespace

GtkWidget *drive_model_widget_create(int unit, drive_model_callback_t callback, gpointer data)
{
    GtkListStore *store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_INT);
    // The type check counts drives from 0, so unit 8 becomes 0 and unit 11 becomes 3.
    const unsigned int dnr = (unsigned int)(unit - 8);
    // The table ends at an entry without a name; a null table simply gives an empty combo.
    for (const machine_drive_type_info_t *t = machine_drive_get_type_info_list();
         t != nullptr && t->name != nullptr; t++) {
        // Checked once, at creation. Nothing here refills the list later, so a model that becomes
        // available afterwards needs a new widget.
        if (drive_check_type(t->id, dnr)) {
            gtk_list_store_insert_with_values(store, nullptr, -1, MODEL_NAME, t->name,
                                              MODEL_TYPE, t->id, -1);
        }
    }
    GtkWidget *combo = gtk_combo_box_new_with_model(GTK_TREE_MODEL(store));
    // The combo keeps the store alive through its own reference.
    g_object_unref(store);
    GtkCellRenderer *renderer = gtk_cell_renderer_text_new();
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(combo), renderer, TRUE);
    gtk_cell_layout_set_attributes(GTK_CELL_LAYOUT(combo), renderer, "text", MODEL_NAME, nullptr);
    g_object_set_data(G_OBJECT(combo), "UnitNumber", GINT_TO_POINTER(unit));
    g_object_set_data(G_OBJECT(combo), "CallbackFunc", reinterpret_cast<gpointer>(callback));
    g_object_set_data(G_OBJECT(combo), "CallbackData", data);

    // The stored type's row, if the list has one; the row is chosen before
    // the handler is connected, so building the page writes nothing.
    model_select_stored(GTK_COMBO_BOX(combo), unit);
    set_changed_handler(combo, ui_signal_connect_locked(combo, "changed",
                                                        G_CALLBACK(on_model_changed), nullptr,
                                                        "\"changed\"[G_CALLBACK(on_model_changed)]"));
    return combo;
}

GtkWidget *drive_dos_widget_create(int unit)
{
    GtkWidget *combo = gtk_combo_box_text_new();
    g_object_set_data(G_OBJECT(combo), "UnitNumber", GINT_TO_POINTER(unit));
    dos_build_list(combo, drive_type(unit));
    set_changed_handler(combo, ui_signal_connect_locked(combo, "changed",
                                                        G_CALLBACK(on_dos_changed), nullptr,
                                                        "\"changed\"[G_CALLBACK(on_dos_changed)]"));
    // The list was just built for the stored type, so normally this skips the rebuild and only
    // selects the row of the expansion that is on, with the handler blocked.
    drive_dos_widget_update(combo);
    return combo;
}

void drive_dos_widget_update(GtkWidget *widget)
{
    const int unit = unit_of(widget);
    const int type = drive_type(unit);
    const gulong handler = changed_handler(widget);
    // Blocked until the end, because the rebuild and the selection below both emit "changed", and
    // on_dos_changed would write the passing states to the settings.
    g_signal_handler_block(widget, handler);
    // Entered when the stored type differs from the one the list was built for. Expansions that
    // the new type supports keep their settings; the others are switched off before their rows
    // vanish from the list.
    if (type != GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "ModelDriveType"))) {
        for (int id = 1; id < dos_count; id++) {
            int on = 0;
            if (!dos_expansions[id].available(type)
                && resources_get_int_sprintf(dos_expansions[id].setting, &on, unit) == 0 && on) {
                resources_set_int_sprintf(dos_expansions[id].setting, 0, unit);
            }
        }
        dos_build_list(widget, type);
    }
    // Position 0 is "None", which dos_build_list puts first for any type. It stays selected if the
    // search below finds nothing.
    gtk_combo_box_set_active(GTK_COMBO_BOX(widget), 0);
    for (int id = 1; id < dos_count; id++) {
        int on = 0;
        char text[8];
        snprintf(text, sizeof text, "%d", id);
        // Selecting by id fails when the list has no such row, and the search then goes on. If
        // several expansions are on, the lowest entry is shown.
        if (resources_get_int_sprintf(dos_expansions[id].setting, &on, unit) == 0 && on != 0
            && gtk_combo_box_set_active_id(GTK_COMBO_BOX(widget), text)) {
            break;
        }
    }
    g_signal_handler_unblock(widget, handler);
}

GtkWidget *drive_ram_widget_create(int unit)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced_with_label(8, 0, "RAM expansions", 1);
    okra_gtk3_grid_set_title_margin_bottom(grid, 8);
    g_object_set_data(G_OBJECT(grid), "UnitNumber", GINT_TO_POINTER(unit));
    for (const ram_block_t &b : ram_blocks) {
        char label[16];
        // A block is 8 KiB, so its last address is the start plus 0x1FFF: 0x2000 gives
        // "$2000-$3FFF".
        snprintf(label, sizeof label, "$%04X-$%04X", b.start, b.start + 0x1FFF);
        // The unit and the start address complete the setting name: unit 8 with 0xA000 gives
        // "Drive8RAMA000".
        GtkWidget *button =
            okra_gtk3_resource_check_button_new_sprintf("Drive%dRAM%04X", label, unit, b.start);
        gtk_grid_attach(GTK_GRID(grid), button, b.column, b.row, 1, 1);
    }
    return grid;
}

// Changes just the sensitivity. The setting behind a greyed button keeps its value.
void drive_ram_widget_update(GtkWidget *widget, int type)
{
    for (const ram_block_t &b : ram_blocks) {
        // Looks the button up by the cell it was attached to; an empty cell is skipped.
        GtkWidget *button = gtk_grid_get_child_at(GTK_GRID(widget), b.column, b.row);
        if (button != nullptr) {
            gtk_widget_set_sensitive(button, b.available(type));
        }
    }
}

GtkWidget *drive_rpm_widget_create(int unit)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced_with_label(8, 0, "RPM settings", 2);
    g_object_set_data(G_OBJECT(grid), "UnitNumber", GINT_TO_POINTER(unit));
    // Row 0 belongs to the title, which spans both columns.
    int row = 1;
    for (const rpm_row_t &r : rpm_rows) {
        gtk_grid_attach(GTK_GRID(grid), start_label(r.label), 0, row, 1, 1);
        // The unit comes last because it fills the %d in the setting name.
        GtkWidget *spin = okra_gtk3_resource_spin_custom_new_sprintf(
            r.setting, r.low, r.high, r.format, r.min, r.max, r.step, unit);
        gtk_grid_attach(GTK_GRID(grid), spin, 1, row, 1, 1);
        row++;
    }
    return grid;
}

GtkWidget *drive_sound_widget_create(void)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 0);
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_check_button_new("DriveSoundEmulation",
                                                        "Drive sound emulation"),
                    0, 0, 1, 1);
    GtkWidget *label = gtk_label_new("Drive sound volume");
    gtk_widget_set_halign(label, GTK_ALIGN_END);
    gtk_widget_set_margin_start(label, 32);
    gtk_grid_attach(GTK_GRID(grid), label, 1, 0, 1, 1);
    // The stored range is 0 to 4000; on_volume_format turns it into a percentage for display.
    GtkWidget *scale = okra_gtk3_resource_scale_int_new(
        "DriveSoundEmulationVolume", GTK_ORIENTATION_HORIZONTAL, 0, 4000, 200);
    gtk_widget_set_hexpand(scale, TRUE);
    gtk_scale_set_value_pos(GTK_SCALE(scale), GTK_POS_RIGHT);
    // Connected without the locking helper, as the handler formats the value it is given and reads
    // no setting.
    g_signal_connect(scale, "format-value", G_CALLBACK(on_volume_format), nullptr);
    gtk_grid_attach(GTK_GRID(grid), scale, 2, 0, 1, 1);
    return grid;
}
