// The palette box of a video chip ("Internal" or an external palette file)
// and the video model group of the model page.
#include <gtk/gtk.h>

#include <cstring>

#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "ui/core/okra_gtk3.h"
#include "ui/core/uithread.h"
#include "ui/widgets/videowidgets.h"
#include "video/canvas/palette.h"

namespace {

// One palette box exists at a time.
struct palette_box_t {
    // The prefix of both setting names: a chip "VICII" gives "VICIIPaletteFile" and
    // "VICIIExternalPalette". It is a copy because the handlers need it long after the create call
    // has returned; a name over 31 characters is cut.
    char chip[32];
    GtkWidget *internal, *external, *combo, *browse;
} palette;

// Runs when the user picks a row and also when palette_browse_callback activates the row it has
// just added. The row's id, not its visible text, is what goes into the setting.
void on_combo_changed(GtkComboBox *combo, gpointer data)
{
    (void)data;
    const char *id = gtk_combo_box_get_active_id(combo);
    // There is no id while no row is active, and the setting then keeps its value.
    if (id == nullptr) {
        return;
    }
    // Choosing a file implies the external palette. If "Internal" was on, this call runs
    // on_external_toggled at once, so the switch is written before the file name.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(palette.external), TRUE);
    resources_set_string_sprintf("%sPaletteFile", id, palette.chip);
}

// One handler serves both radio buttons: choosing "Internal" turns "External" off, which arrives
// here as inactive and writes 0.
void on_external_toggled(GtkToggleButton *button, gpointer data)
{
    (void)data;
    resources_set_int_sprintf("%sExternalPalette", gtk_toggle_button_get_active(button) ? 1 : 0,
                              palette.chip);
}

// Owns path and the dialog: it frees the one and destroys the other. A null path means no file was
// chosen, and then only the dialog goes.
void palette_browse_callback(GtkDialog *dialog, gchar *path, gpointer data)
{
    (void)data;
    if (path != nullptr) {
        resources_set_string_sprintf("%sPaletteFile", path, palette.chip);
        // The path serves as both id and text of the new first row. Activating row 0 emits
        // "changed", so on_combo_changed also switches to the external palette.
        gtk_combo_box_text_prepend(GTK_COMBO_BOX_TEXT(palette.combo), path, path);
        gtk_combo_box_set_active(GTK_COMBO_BOX(palette.combo), 0);
        g_free(path);
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_browse_clicked(GtkWidget *button, gpointer data)
{
    (void)button;
    (void)data;
    const char *patterns[] = {"*.opl", nullptr};
    GtkWidget *dialog = okra_gtk3_open_file("Open palette file", "Palette files", patterns,
                                            nullptr, palette_browse_callback, nullptr);
    gtk_widget_show(dialog);
}

void on_palette_destroy(GtkWidget *grid, gpointer data)
{
    (void)grid;
    (void)data;
    // Drops the pointers to widgets that go with the grid, and the chip name with them.
    palette = palette_box_t{};
}

// Fills the combo box with the chip's palette files and selects the one the
// setting names (a bare name matches its ".opl" file); a value that matches
// none is shown as a row of its own.
void fill_palette_combo(GtkWidget *combo, const char *chip)
{
    const char *value = nullptr;
    // A setting that can't be read counts as empty, so no row gets selected below.
    if (resources_get_string_sprintf("%sPaletteFile", &value, chip) < 0 || value == nullptr) {
        value = "";
    }
    char *candidate = nullptr;
    // Only a value without any dot gets the second spelling: "pepto" is also compared as
    // "pepto.opl", while "pepto.opl" is compared just as it stands.
    if (*value != '\0' && strchr(value, '.') == nullptr) {
        candidate = g_strdup_printf("%s.opl", value);
    }
    int active = -1;
    int index = 0;
    for (const palette_file_entry_t *e = palette_file_list_build(); e != nullptr && e->file;
         e++) {
        if (e->type == nullptr || strcmp(e->type, chip) != 0) {
            continue;
        }
        gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(combo), e->file, e->name);
        // index counts only the rows added for this chip, not the entries of the whole list, so it
        // equals the row number in the combo box. The first match wins.
        if (active < 0 && (strcmp(e->file, value) == 0
                           || (candidate != nullptr && strcmp(e->file, candidate) == 0))) {
            active = index;
        }
        index++;
    }
    g_free(candidate);
    // The row goes in front of the others, hence index 0. With an empty value active stays -1,
    // which leaves the combo box without a selection.
    if (active < 0 && *value != '\0') {
        gtk_combo_box_text_prepend(GTK_COMBO_BOX_TEXT(combo), value, value);
        active = 0;
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), active);
}

}  // namespace

GtkWidget *video_palette_widget_create(const char *chip)
{
    g_strlcpy(palette.chip, chip, sizeof palette.chip);
    char *title = g_strdup_printf("%s Palette", chip);
    GtkWidget *grid = okra_gtk3_grid_new_spaced_with_label(8, 0, title, 4);
    g_free(title);
    okra_gtk3_grid_set_title_margin_bottom(grid, 8);

    palette.internal = gtk_radio_button_new_with_label(nullptr, "Internal");
    palette.external = gtk_radio_button_new_with_label_from_widget(
        GTK_RADIO_BUTTON(palette.internal), "External");
    gtk_grid_attach(GTK_GRID(grid), palette.internal, 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), palette.external, 0, 2, 1, 1);

    palette.combo = gtk_combo_box_text_new();
    gtk_widget_set_hexpand(palette.combo, TRUE);
    // Filling selects a row, so it has to come before "changed" is connected; otherwise opening
    // the box would write the settings.
    fill_palette_combo(palette.combo, chip);
    gtk_grid_attach(GTK_GRID(grid), palette.combo, 1, 2, 1, 1);

    palette.browse = gtk_button_new_with_label("Browse ...");
    gtk_grid_attach(GTK_GRID(grid), palette.browse, 2, 2, 1, 1);

    int external = 0;
    if (resources_get_int_sprintf("%sExternalPalette", &external, chip) < 0) {
        external = 0;
    }
    // Turning one radio button on turns the other off, so setting the chosen one is enough. No
    // handler is connected yet, and nothing is written back.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(external ? palette.external : palette.internal),
                                 TRUE);

    ui_signal_connect_locked(palette.combo, "changed", G_CALLBACK(on_combo_changed), nullptr,
                             "\"changed\"[G_CALLBACK(on_combo_changed)]");
    ui_signal_connect_locked(palette.external, "toggled", G_CALLBACK(on_external_toggled),
                             nullptr, "\"toggled\"[G_CALLBACK(on_external_toggled)]");
    ui_signal_connect_locked(palette.browse, "clicked", G_CALLBACK(on_browse_clicked), nullptr,
                             "\"clicked\"[G_CALLBACK(on_browse_clicked)]");
    g_signal_connect(grid, "destroy", G_CALLBACK(on_palette_destroy), nullptr);
    gtk_widget_show_all(grid);
    return grid;
}

// The video model group ---------------------------------------------------

namespace {

const okra_gtk3_combo_entry_int_t c64_video_models[] = {
    {"PAL", 1}, {"NTSC", 2}, {"Old NTSC", 3}, {"PAL-N", 4}, {nullptr, -1}};

// Title, setting and rows are shared by every model group and kept as bare pointers, so whatever
// the setters receive must outlive its use. Set them before creating a group; connecting and
// syncing read the table again and need the same one.
const char *model_title = "VIC-II model";
const char *model_setting = "MachineVideoStandard";
const okra_gtk3_combo_entry_int_t *model_rows = c64_video_models;

void on_model_toggled(GtkToggleButton *button, gpointer data)
{
    // A change of model emits "toggled" twice, for the button going off and for the one going on.
    // Only the latter acts.
    if (!gtk_toggle_button_get_active(button)) {
        return;
    }
    int id = GPOINTER_TO_INT(data);
    if (resources_set_int(model_setting, id) < 0) {
        log_error(LOG_DEFAULT, "%s(): failed to set %s to %d\n", "on_model_toggled",
                  model_setting, id);
        // The callback runs only after the setting was accepted.
        return;
    }
    // The parent is the grid from video_model_widget_create, which is where
    // video_model_widget_set_callback stores the function.
    GtkWidget *group = gtk_widget_get_parent(GTK_WIDGET(button));
    auto callback = reinterpret_cast<void (*)(int)>(
        g_object_get_data(G_OBJECT(group), "ExtraCallback"));
    if (callback != nullptr) {
        callback(id);
    }
}

}  // namespace

void video_model_widget_set_title(const char *title)
{
    model_title = title;
}

void video_model_widget_set_resource_name(const char *name)
{
    model_setting = name;
}

void video_model_widget_set_models(const okra_gtk3_combo_entry_int_t *models)
{
    model_rows = models;
}

GtkWidget *video_model_widget_create(void)
{
    GtkWidget *grid = gtk_grid_new();
    GtkWidget *label = gtk_label_new(nullptr);
    char *markup = g_strdup_printf("<b>%s</b>", model_title);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    g_free(markup);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_widget_set_margin_bottom(label, 8);
    gtk_grid_attach(GTK_GRID(grid), label, 0, 0, 1, 1);
    GSList *group = nullptr;
    // Row 0 holds the title, so entry i sits in grid row i + 1. Connecting and syncing find the
    // buttons by this rule.
    for (int i = 0; model_rows[i].name != nullptr; i++) {
        GtkWidget *radio = gtk_radio_button_new_with_label(group, model_rows[i].name);
        group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(radio));
        gtk_grid_attach(GTK_GRID(grid), radio, 0, i + 1, 1, 1);
    }
    // Done before the caller connects the signals, so showing the current model doesn't set it
    // again.
    video_model_widget_sync(grid);
    gtk_widget_show_all(grid);
    return grid;
}

void video_model_widget_connect_signals(GtkWidget *widget)
{
    for (int i = 0; model_rows[i].name != nullptr; i++) {
        GtkWidget *radio = gtk_grid_get_child_at(GTK_GRID(widget), 0, i + 1);
        if (radio != nullptr) {
            ui_signal_connect_locked(radio, "toggled", G_CALLBACK(on_model_toggled),
                                     GINT_TO_POINTER(model_rows[i].id),
                                     "\"toggled\"[G_CALLBACK(on_model_toggled)]");
        }
    }
}

// Finds the setting's value in the table and turns on the button in that row: with the default
// table, value 2 is index 1 and grid row 2. An unreadable or unlisted value leaves the buttons
// alone. Once the signals are connected, a button turned on here runs on_model_toggled, callback
// included.
void video_model_widget_sync(GtkWidget *widget)
{
    int value = 0;
    if (resources_get_int(model_setting, &value) < 0) {
        return;
    }
    int index = okra_gtk3_combo_entry_int_get_index(model_rows, value);
    if (index < 0) {
        return;
    }
    GtkWidget *radio = gtk_grid_get_child_at(GTK_GRID(widget), 0, index + 1);
    if (radio != nullptr && !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(radio))) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radio), TRUE);
    }
}

// Expects the grid itself, not one of its buttons. A later call replaces the earlier callback, and
// null removes it.
void video_model_widget_set_callback(GtkWidget *widget, void (*callback)(int))
{
    g_object_set_data(G_OBJECT(widget), "ExtraCallback", reinterpret_cast<gpointer>(callback));
}
