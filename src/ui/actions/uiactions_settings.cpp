// Action group of the settings: the settings window, loading and saving the
// settings file (the default one or one chosen in a file dialog) and the
// factory defaults.
#include <gtk/gtk.h>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/machine/main.h"
#include "framework/core/mainlock.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "ui/core/okra_gtk3.h"
#include "ui/window/uiwindow.h"
#include "ui/actions/uiaction_ids.h"
#include "ui/actions/uiactions_groups.h"
#include "ui/dialogs/uidialogs.h"
#include "ui/actions/uihotkeys.h"

namespace {

// One memory for the three settings file dialogs.
gchar *last_folder = nullptr;
// Both stay null until a dialog returns a path. The folder may be known without a file name, so
// preselect checks the two separately.
gchar *last_file = nullptr;

// The format must hold exactly one %s, which takes the path.
void core_error(const char *format, const char *path)
{
    okra_gtk3_message_error(nullptr, "OKRA core error", format, path);
}

// The action stays open while the question is on screen and is finished here for either answer.
void defaults_answered(GtkDialog *dialog, gboolean yes)
{
    if (yes) {
        // The main lock covers both steps, so the hotkeys and the settings change as one.
        // ui_hotkeys_load_default also empties "HotkeyFile" when it succeeds.
        mainlock_obtain();
        ui_hotkeys_load_default();
        resources_set_defaults();
        mainlock_release();
    }
    ui_action_finish(ACTION_SETTINGS_DEFAULT);
}

// Only asks; nothing is changed until defaults_answered gets a yes.
void settings_default_action(ui_action_map_t *self)
{
    okra_gtk3_message_confirm(
        nullptr, defaults_answered, "Reset all settings to default",
        "Are you sure you wish to reset all settings to their default  values?\n\n"
        "The new settings will not be saved until using the 'Save settings' menu item, or "
        "having 'Save on exit' enabled and exiting OKRA.");
}

void settings_dialog_action(ui_action_map_t *self)
{
    ui_settings_dialog_show(nullptr);
}

// The default settings file: data 0 loads it, 1 saves it.
void settings_default_file_action(ui_action_map_t *self)
{
    bool save = self->data == 1;
    mainlock_obtain();
    int rc = save ? resources_save(nullptr) : resources_reset_and_load(nullptr);
    // The lock is given back before an error box opens or the windows are touched, so it is held
    // only for the file work.
    mainlock_release();
    if (rc < 0) {
        okra_gtk3_message_error(nullptr, "OKRA core error", "%s",
                                save ? "Failed to save default settings file"
                                     : "Failed to load default settings file");
    } else if (!save) {
        // Needed after a load only, as the loaded settings may hold another window geometry; a
        // save changes none.
        ui_restore_window_geometry_all();
    }
    ui_action_finish(self->action);
}

// The file named with "-config" first (relative to the working folder),
// else the dialogs' memory, else the user configuration folder.
void preselect(GtkWidget *chooser, bool save)
{
    // An empty path counts as not given, so the choice falls through to the remembered folder.
    if (config_file_path != nullptr && *config_file_path != '\0') {
        gchar *cwd = g_get_current_dir();
        // Both branches give a string from the lib allocator, so the single lib_free below fits
        // either. The working folder comes from GLib and goes back through g_free.
        char *path = g_path_is_absolute(config_file_path)
                         ? lib_strdup(config_file_path)
                         : util_join_paths(cwd, config_file_path, nullptr);
        g_free(cwd);
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), path);
        lib_free(path);
    } else if (last_folder != nullptr) {
        if (save) {
            lastdir_set(chooser, &last_folder, &last_file);
        } else {
            // The folder is set first and stands alone if no file name is remembered; otherwise
            // the file inside it is selected as well.
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), last_folder);
            if (last_file != nullptr) {
                gchar *path = g_build_filename(last_folder, last_file, nullptr);
                gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), path);
                g_free(path);
            }
        }
    } else {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser),
                                            archdep_user_config_path());
    }
}

// The chooser goes before an error shows: a message dialog closes with the
// window it was opened over.
void settings_file_chosen(GtkDialog *dialog, gchar *path, gpointer data)
{
    // The three file actions share this callback, and the data pointer carries the ID of the one
    // that opened the dialog.
    int action = GPOINTER_TO_INT(data);
    int rc = 0;
    // A null path means that no file was chosen: nothing is loaded, saved or remembered, but the
    // dialog is still destroyed and the action finished.
    if (path != nullptr) {
        mainlock_obtain();
        // Saving and "load from" have their own calls; the remaining case,
        // ACTION_SETTINGS_LOAD_EXTRA, loads the file without the reset, on top of the current
        // settings.
        rc = action == ACTION_SETTINGS_SAVE_TO ? resources_save(path)
             : action == ACTION_SETTINGS_LOAD_FROM ? resources_reset_and_load(path)
                                                   : resources_load(path);
        mainlock_release();
        // Takes the folder and file from the chooser, so it has to run before the chooser is
        // destroyed. A file that failed to load is remembered too.
        lastdir_update(GTK_WIDGET(dialog), &last_folder, &last_file);
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (path != nullptr) {
        if (action == ACTION_SETTINGS_SAVE_TO) {
            if (rc < 0) {
                core_error("Failed to save settings as '%s'", path);
            }
        } else if (rc < 0) {
            core_error("Failed to load settings from '%s'", path);
        } else {
            ui_restore_window_geometry_all();
        }
        // The path belongs to this callback and is freed only after the error messages have used
        // it.
        g_free(path);
    }
    ui_action_finish(action);
}

// The chooser comes back before the user has answered, which leaves room for preselect to set its
// starting place. The action is finished later, in settings_file_chosen.
void settings_file_action(ui_action_map_t *self)
{
    gpointer data = GINT_TO_POINTER(self->action);
    GtkWidget *chooser;
    bool save = self->action == ACTION_SETTINGS_SAVE_TO;
    if (save) {
        chooser = okra_gtk3_save_file("Save settings as ...", nullptr, TRUE, nullptr,
                                      settings_file_chosen, data);
    } else {
        chooser = okra_gtk3_open_file("Load settings file", nullptr, nullptr, nullptr,
                                      settings_file_chosen, data);
    }
    preselect(chooser, save);
}

// For settings_default_file_action the data selects the direction: 0 loads and 1 saves. The file
// dialogs go by the action ID instead.
const ui_action_map_t settings_actions[] = {
    ui_action_row(ACTION_SETTINGS_DEFAULT, settings_default_action),
    ui_action_row(ACTION_SETTINGS_DIALOG, settings_dialog_action, 0, true, true),
    ui_action_row(ACTION_SETTINGS_LOAD, settings_default_file_action, 0, true),
    ui_action_row(ACTION_SETTINGS_LOAD_FROM, settings_file_action, 0, true, true),
    ui_action_row(ACTION_SETTINGS_LOAD_EXTRA, settings_file_action, 1, true, true),
    ui_action_row(ACTION_SETTINGS_SAVE, settings_default_file_action, 1, true),
    ui_action_row(ACTION_SETTINGS_SAVE_TO, settings_file_action, 0, true, true),
    ui_action_rows_end};

}  // namespace

void ui_actions_register_settings(void)
{
    ui_actions_register(settings_actions);
}

// Both pointers are passed by address. Call it when no settings file dialog can still answer,
// since settings_file_chosen writes to the same two.
void ui_settings_actions_shutdown(void)
{
    lastdir_shutdown(&last_folder, &last_file);
}
