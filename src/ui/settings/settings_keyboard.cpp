// The keyboard page: which keymap the emulated keyboard uses (with the
// user keymap files), saving the current keymap, the host keyboard layout
// and the keyboard debugging row of the status bar.
#include <cerrno>
#include <cstring>

#include "c64/keyboard/keyboard.h"
#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/settings/settings_input.h"
#include "ui/statusbar/uistatusbar.h"
#include "ui/core/uithread.h"
#include "ui/settings/uisettings.h"

namespace {

// The keymap radio group of the page now shown.
GtkWidget *keymap_group;
// Both outlive the page: a successful save records the folder and file name here, the next save
// dialog starts from them, and keyboard_page_shutdown() hands them back at the end. They start as
// NULL, being static.
gchar *last_folder, *last_file;

// Handler of the group's "destroy" signal. The comparison matters when a newer page has already
// stored its own group: the late end of an old group must not clear the new pointer.
void forget_keymap_group(GtkWidget *group, gpointer data)
{
    (void)data;
    if (keymap_group == group) {
        keymap_group = nullptr;
    }
}

GtkWidget *bold_label(const char *markup)
{
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    return label;
}

// The value starts at 0, so the result is defined even when the read stores nothing; the return
// code is not passed on.
int get_int(const char *name)
{
    int value = 0;
    resources_get_int(name, &value);
    return value;
}

// Greys out the built-in keymaps the host layout has no file for (the
// group moves its choice to an available one), then sets "KeymapIndex"
// again so that the keymap of the present layout is loaded.
void keyboard_page_sync(void)
{
    // Without a group there is no choice to adjust, and "KeymapIndex" is left as it is.
    if (keymap_group == nullptr) {
        return;
    }
    // The mapping comes from the resource and not from the combo box, so a new layout must already
    // be stored when this runs.
    const int mapping = get_int("KeyboardMapping");
    const int type = get_int("KeyboardType");
    // A lookup result of 0 means that a keymap exists for this layout and keyboard type. The two
    // user keymaps are not tested, so their buttons stay as they are.
    okra_gtk3_resource_radiogroup_set_index_sensitive(
        keymap_group, KBD_INDEX_SYM, keyboard_keymap_lookup(KBD_INDEX_SYM, mapping, type) == 0);
    okra_gtk3_resource_radiogroup_set_index_sensitive(
        keymap_group, KBD_INDEX_POS, keyboard_keymap_lookup(KBD_INDEX_POS, mapping, type) == 0);
    // The index is read again here, not before the two calls above, because greying out the chosen
    // button may have moved the choice. Writing back an unchanged value is intended: the write is
    // what loads the keymap.
    resources_set_int("KeymapIndex", get_int("KeymapIndex"));
}

void on_host_layout_changed(GtkWidget *combo, gpointer data)
{
    (void)combo;
    (void)data;
    keyboard_page_sync();
}

// Choosing a file also selects the radio button beside it: the index stored on the entry by
// user_keymap_entry() says which one. The path itself is not needed here, but this callback owns
// the string and has to free it.
void on_user_keymap_chosen(GtkWidget *entry, gchar *path)
{
    const int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(entry), "KeymapIndex"));
    if (keymap_group != nullptr) {
        okra_gtk3_resource_radiogroup_set(keymap_group, index);
    }
    g_free(path);
}

GtkWidget *user_keymap_entry(const char *setting, const char *title, int index)
{
    static const char *patterns[] = {"*.okm", nullptr};
    GtkWidget *entry = okra_gtk3_resource_filechooser_new(setting, GTK_FILE_CHOOSER_ACTION_OPEN);
    okra_gtk3_resource_filechooser_set_custom_title(entry, title);
    okra_gtk3_resource_filechooser_set_filter(entry, "OKRA keymap files", patterns, TRUE);
    // Both strings are allocated by the emulator's library and belong to this function, hence
    // lib_free() and not g_free(), after the chooser has been given the folder.
    char *datadir = archdep_get_okra_datadir();
    char *folder = util_join_paths(datadir, "C64", nullptr);
    okra_gtk3_resource_filechooser_set_directory(entry, folder);
    lib_free(folder);
    lib_free(datadir);
    // This is object data that merely shares its name with the resource. on_user_keymap_chosen()
    // reads it, so it is set before the callback is installed.
    g_object_set_data(G_OBJECT(entry), "KeymapIndex", GINT_TO_POINTER(index));
    okra_gtk3_resource_filechooser_set_callback(entry, on_user_keymap_chosen);
    return entry;
}

GtkWidget *keymap_index_widget_create(void)
{
    // The order counts: the file entries are attached at the row given by their KBD_INDEX_
    // constant, which must therefore equal the position of the matching button in this list. The
    // NULL name ends the list.
    static const okra_gtk3_combo_entry_int_t keymaps[] = {
        {"Symbolic", KBD_INDEX_SYM},
        {"Positional", KBD_INDEX_POS},
        {"Symbolic (user)", KBD_INDEX_USERSYM},
        {"Positional (user)", KBD_INDEX_USERPOS},
        {nullptr, -1}};
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    gtk_grid_attach(GTK_GRID(grid), bold_label("<b>Keyboard mapping</b>"), 0, 0, 1, 1);
    GtkWidget *group = okra_gtk3_resource_radiogroup_new("KeymapIndex", keymaps,
                                                         GTK_ORIENTATION_VERTICAL);
    gtk_grid_set_row_homogeneous(GTK_GRID(group), TRUE);
    gtk_grid_set_row_spacing(GTK_GRID(group), 8);
    gtk_grid_set_column_spacing(GTK_GRID(group), 8);
    // The file entries stand beside their radio buttons, in the group's
    // second column.
    gtk_grid_attach(GTK_GRID(group),
                    user_keymap_entry("KeymapUserSymFile", "Select user-define symbolic keymap",
                                      KBD_INDEX_USERSYM),
                    1, KBD_INDEX_USERSYM, 1, 1);
    gtk_grid_attach(GTK_GRID(group),
                    user_keymap_entry("KeymapUserPosFile", "Select user-define positional keymap",
                                      KBD_INDEX_USERPOS),
                    1, KBD_INDEX_USERPOS, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), group, 0, 1, 1, 1);
    // Published for keyboard_page_sync() and the file entries' callback; the "destroy" handler
    // takes it back when the page goes.
    keymap_group = group;
    g_signal_connect(group, "destroy", G_CALLBACK(forget_keymap_group), nullptr);
    return grid;
}

// A NULL file name means there is nothing to save. The dialog is destroyed on every path, and
// last, because the report parent and the remembered folder are both taken from it.
void on_keymap_save_response(GtkDialog *dialog, gchar *filename, gpointer data)
{
    (void)data;
    if (filename != nullptr) {
        // The report goes over the window the chooser stood on: the chooser
        // goes now and would take its children with it.
        GtkWindow *parent = okra_gtk3_report_parent(GTK_WIDGET(dialog));
        char *path = util_add_extension_const(filename, "okm");
        // Cleared first so that an error left by some earlier call is not reported as the reason
        // for a failed dump.
        errno = 0;
        if (keyboard_keymap_dump(path) != 0) {
            // Copied at once, since the calls that build the message may change errno themselves.
            const int error = errno;
            okra_gtk3_message_error(parent, "Failed to save custom keymap",
                                    "Error %d: %s", error, strerror(error));
        } else {
            okra_gtk3_message_info(parent, "Successfully saved current keymap",
                                   "Wrote current keymap as '%s'.", path);
            // Done after a successful write only, so a failed save does not change where the next
            // dialog starts.
            lastdir_update(GTK_WIDGET(dialog), &last_folder, &last_file);
        }
        // Two allocators are involved: the path with the extension comes from the emulator's
        // library, the file name from GLib.
        lib_free(path);
        g_free(filename);
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_save_custom_keymap_clicked(GtkWidget *button, gpointer data)
{
    (void)button;
    (void)data;
    // The dialog's answer arrives later in on_keymap_save_response(); this function just opens it
    // and applies the remembered folder and name.
    GtkWidget *dialog = okra_gtk3_save_file("Save current keymap", nullptr, TRUE, nullptr,
                                            on_keymap_save_response, nullptr);
    lastdir_set(dialog, &last_folder, &last_file);
}

GtkWidget *host_keyboard_layout_widget_create(void)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    gtk_widget_set_margin_top(grid, 16);
    GtkWidget *label = bold_label("<b>Host keyboard layout</b>");
    gtk_grid_attach(GTK_GRID(grid), label, 0, 0, 1, 1);
    // Created without a list; the loop below fills it with the layouts that are available on this
    // host.
    GtkWidget *combo = okra_gtk3_resource_combo_int_new("KeyboardMapping", nullptr);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), combo);
    for (const keyboard_mapping_info_t *m = keyboard_get_info_list(); m != nullptr && m->name;
         m++) {
        // Here too 0 means yes. The list ends at the entry whose name is NULL.
        if (keyboard_is_mapping_available(m->mapping) == 0) {
            okra_gtk3_resource_combo_int_append(combo, m->mapping, m->name);
        }
    }
    // The entries must be in place before the combo box can show the current mapping. The
    // "changed" handler is connected afterwards, so that filling the box does not run
    // keyboard_page_sync().
    okra_gtk3_resource_combo_int_sync(combo);
    gtk_widget_set_hexpand(combo, TRUE);
    ui_signal_connect_locked(combo, "changed", G_CALLBACK(on_host_layout_changed), nullptr,
                             "\"changed\"[G_CALLBACK(on_host_layout_changed)]");
    gtk_grid_attach(GTK_GRID(grid), combo, 0, 1, 1, 1);
    return grid;
}

void on_kbd_debug_toggled(GtkToggleButton *button, gpointer data)
{
    (void)data;
    ui_statusbar_show_kbd_debug(gtk_toggle_button_get_active(button));
}

}  // namespace

GtkWidget *settings_keyboard_page_create(GtkWidget *parent)
{
    (void)parent;
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    gtk_grid_attach(GTK_GRID(grid), keymap_index_widget_create(), 0, 0, 1, 1);
    GtkWidget *save = gtk_button_new_with_label("Save current keymap to file...");
    gtk_widget_set_hexpand(save, FALSE);
    gtk_widget_set_halign(save, GTK_ALIGN_END);
    gtk_widget_set_margin_top(save, 8);
    ui_signal_connect_locked(save, "clicked", G_CALLBACK(on_save_custom_keymap_clicked), nullptr,
                             "\"clicked\"[G_CALLBACK(on_save_custom_keymap_clicked)]");
    gtk_grid_attach(GTK_GRID(grid), save, 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), host_keyboard_layout_widget_create(), 0, 2, 1, 1);
    GtkWidget *debug = okra_gtk3_resource_check_button_new("KbdStatusbar",
                                                           "Enable keyboard debugging on statusbar");
    gtk_widget_set_margin_top(debug, 16);
    ui_signal_connect_locked(debug, "toggled", G_CALLBACK(on_kbd_debug_toggled), nullptr,
                             "\"toggled\"[G_CALLBACK(on_kbd_debug_toggled)]");
    gtk_grid_attach(GTK_GRID(grid), debug, 0, 3, 1, 1);
    // Building the page runs no layout handler, so the buttons are adjusted to the present layout
    // here, once the keymap group exists.
    keyboard_page_sync();
    gtk_widget_show_all(grid);
    return grid;
}

void keyboard_page_shutdown(void)
{
    lastdir_shutdown(&last_folder, &last_file);
}
