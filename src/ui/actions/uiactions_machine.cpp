// Action groups of the machine (quit, monitor, resets), of snapshots and
// event history, and of the help menu.
#include <gtk/gtk.h>

#include <cstdio>

#include "framework/host/archdep.h"
#include "framework/events/event.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/core/mainlock.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "framework/core/vsync.h"
#include "monitor/monitor.h"
#include "monitor/monitor_network.h"
#include "ui/core/okra_gtk3.h"
#include "ui/core/ui.h"
#include "ui/core/uithread.h"
#include "ui/actions/uiaction_ids.h"
#include "ui/actions/uiactions_groups.h"
#include "ui/dialogs/uidialogs.h"
#include "ui/dialogs/uihelpdialogs.h"
#include "ui/statusbar/uistatusbar.h"

#ifndef OKRA_DOCDIR
// Used when the build does not define a folder of its own.
#define OKRA_DOCDIR "/usr/local/share/doc/okra"
#endif

namespace {

// Gives up the main lock at whatever depth this thread holds it, so the exit code does not run
// with it held. The depth is kept so that the lock can be taken back as before if
// archdep_okra_exit returns.
void exit_program(void)
{
    int depth = mainlock_release_all();
    archdep_okra_exit(0);
    mainlock_restore(depth);
}

void quit_answered(GtkDialog *dialog, gboolean yes)
{
    // Finished for both answers and before the exit. After a "no", quitting must be possible
    // again, and the other dialog actions would stay refused if the shared dialog flag were left
    // set.
    ui_action_finish(ACTION_QUIT);
    if (yes) {
        exit_program();
    }
}

void quit_action(ui_action_map_t *self)
{
    int confirm = 1;
    if (resources_get_int("ConfirmOnExit", &confirm) < 0) {
        // If the setting cannot be read, the user is asked rather than the program closed at once.
        confirm = 1;
    }
    if (confirm) {
        // The handler returns with the action still busy, so a second quit is refused while the
        // question is open. quit_answered clears the flags.
        okra_gtk3_message_confirm(nullptr, quit_answered, "Exit OKRA",
                                  "Do you really wish to exit OKRA?");
        return;
    }
    // No dialog was opened on this path, so no answer will come and the action is finished here.
    ui_action_finish(ACTION_QUIT);
    exit_program();
}

// With the remote monitor server on, a connected client owns the monitor's
// input and output: opening it here would leave the user without a prompt.
void monitor_open_action(ui_action_map_t *self)
{
    int server = 0;
    if (resources_get_int("MonitorServer", &server) < 0) {
        server = 0;
    }
    // Both conditions are needed: with the server on but no client connected, the monitor still
    // opens here.
    if (server && monitor_network_is_connected()) {
        const char *why = "Monitor not opened: a remote monitor client is connected.";
        log_message(LOG_DEFAULT, "%s", why);
        ui_display_statustext(why, true);
        return;
    }
    // Done for both ways into the monitor, and not reached when the request was turned down above.
    vsync_suspend_speed_eval();
    // While the emulation is paused, the request is handed to the pause code instead of going
    // through monitor_request_entry.
    if (ui_pause_active()) {
        ui_pause_request_monitor();
    } else {
        monitor_request_entry();
    }
}

// The row's data carries the reset mode, so the CPU reset and the power cycle share this handler.
// The pause is lifted after the reset has been requested, so that the machine does not stay
// paused.
void reset_action(ui_action_map_t *self)
{
    machine_trigger_reset((int)self->data);
    ui_pause_disable();
}

void diagnostic_pin_action(ui_action_map_t *self)
{
    int pin = 0;
    // If the setting cannot be read, nothing is written. Otherwise 0 becomes 1 and a non-zero
    // value becomes 0.
    if (resources_get_int("DiagPin", &pin) == 0) {
        resources_set_int("DiagPin", !pin);
    }
}

// Quit leaves uithread unset because the dialog flag is enough for ui_action_dispatch to post it
// to the UI thread. It is also the one row here that sets blocks, so the others need no
// ui_action_finish.
const ui_action_map_t machine_actions[] = {
    ui_action_row(ACTION_QUIT, quit_action, 0, true, true),
    ui_action_row(ACTION_MONITOR_OPEN, monitor_open_action, 0, false, false, true),
    ui_action_row(ACTION_MACHINE_RESET_CPU, reset_action, MACHINE_RESET_MODE_SOFT),
    ui_action_row(ACTION_MACHINE_POWER_CYCLE, reset_action, MACHINE_RESET_MODE_HARD),
    ui_action_row(ACTION_DIAGNOSTIC_PIN_TOGGLE, diagnostic_pin_action),
    ui_action_rows_end};

void snapshot_load_action(ui_action_map_t *self)
{
    // The action remains busy when this returns; ui_action_finish has to be called for it once the
    // dialog is done, and the same goes for saving.
    ui_snapshot_load_dialog_show();
}

void snapshot_save_action(ui_action_map_t *self)
{
    ui_snapshot_save_dialog_show();
}

void snapshot_quickload_action(ui_action_map_t *self)
{
    ui_snapshot_quickload();
}

void snapshot_quicksave_action(ui_action_map_t *self)
{
    ui_snapshot_quicksave();
}

// Recording also switches the recording display on and off, after the event call; playback leaves
// that display alone. The default branch resets the milestone, so a new history action needs its
// own case.
void history_action(ui_action_map_t *self)
{
    switch (self->action) {
    case ACTION_HISTORY_RECORD_START:
        event_record_start();
        ui_display_recording(1);
        break;
    case ACTION_HISTORY_RECORD_STOP:
        event_record_stop();
        ui_display_recording(0);
        break;
    case ACTION_HISTORY_PLAYBACK_START:
        event_playback_start();
        break;
    case ACTION_HISTORY_PLAYBACK_STOP:
        event_playback_stop();
        break;
    case ACTION_HISTORY_MILESTONE_SET:
        event_record_set_milestone();
        break;
    default:
        event_record_reset_milestone();
        break;
    }
}

// Loading and saving open dialogs and are marked busy. The quick variants and the history rows set
// neither blocks nor dialog, so they can be triggered again without being finished.
const ui_action_map_t snapshot_actions[] = {
    ui_action_row(ACTION_SNAPSHOT_LOAD, snapshot_load_action, 0, true, true),
    ui_action_row(ACTION_SNAPSHOT_SAVE, snapshot_save_action, 0, true, true),
    ui_action_row(ACTION_SNAPSHOT_QUICKLOAD, snapshot_quickload_action),
    ui_action_row(ACTION_SNAPSHOT_QUICKSAVE, snapshot_quicksave_action),
    ui_action_row(ACTION_HISTORY_RECORD_START, history_action, 0, false, false, true),
    ui_action_row(ACTION_HISTORY_RECORD_STOP, history_action, 0, false, false, true),
    ui_action_row(ACTION_HISTORY_PLAYBACK_START, history_action, 0, false, false, true),
    ui_action_row(ACTION_HISTORY_PLAYBACK_STOP, history_action, 0, false, false, true),
    ui_action_row(ACTION_HISTORY_MILESTONE_SET, history_action),
    ui_action_row(ACTION_HISTORY_MILESTONE_RESET, history_action),
    ui_action_rows_end};

// The desktop's viewer first; else xdg-open, whose exit status tells
// whether it found one.
void help_manual_action(ui_action_map_t *self)
{
    char *docs = ui_get_docs_path();
    // The null pointer ends the argument list. The joined path is a string of its own, so docs can
    // be freed next.
    char *path = util_join_paths(docs, "okra.pdf", nullptr);
    lib_free(docs);
    GError *error = nullptr;
    // GTK takes a URI, not a file name. The conversion needs an absolute path and escapes special
    // characters, so a space becomes %20.
    gchar *uri = g_filename_to_uri(path, nullptr, &error);
    if (uri == nullptr) {
        log_error(LOG_DEFAULT,
                  "failed to construct a proper URI from '%s', not trying the HTML fallback, "
                  "this is an error that should not happen.",
                  path);
        g_clear_error(&error);
    } else if (!gtk_show_uri_on_window(nullptr, uri, GDK_CURRENT_TIME, &error)) {
        // The fallback hands xdg-open the plain path, not the URI. The null entry marks the end of
        // the argument vector.
        char *output = nullptr;
        char *argv[] = {const_cast<char *>("xdg-open"), path, nullptr};
        int status = archdep_spawn("xdg-open", argv, &output, nullptr);
        if (output != nullptr) {
            // output holds the name of a file, so the file is removed first and the string freed
            // after that.
            remove(output);
            lib_free(output);
        }
        if (status != 0) {
            // The message shown is the one GTK gave for its own failed attempt; xdg-open
            // contributes just its exit status.
            okra_gtk3_message_error(nullptr, "Failed to load PDF", "Error message: %s",
                                    error != nullptr && error->message != nullptr
                                        ? error->message
                                        : "<no message>");
        }
    }
    // The paths meet here. g_clear_error accepts an error that is unset or already cleared, and
    // g_free accepts a null URI.
    g_clear_error(&error);
    g_free(uri);
    lib_free(path);
    // The row sets blocks, so this has to be reached whether or not the manual opened; otherwise
    // the help entry would stay refused.
    ui_action_finish(self->action);
}

// The default branch is the about dialog. The three rows that use this handler set blocks and
// dialog, so they stay busy after it returns.
void help_dialog_action(ui_action_map_t *self)
{
    switch (self->action) {
    case ACTION_HELP_COMMAND_LINE:
        ui_cmdline_options_dialog_show();
        break;
    case ACTION_HELP_COMPILE_TIME:
        ui_compile_time_features_dialog_show();
        break;
    default:
        ui_about_dialog_show();
        break;
    }
}

void help_hotkeys_action(ui_action_map_t *self)
{
    ui_settings_dialog_show("host/hotkeys");
}

// The manual blocks itself but is not a dialog action, so it can be opened while a dialog action
// is busy.
const ui_action_map_t help_actions[] = {
    ui_action_row(ACTION_HELP_MANUAL, help_manual_action, 0, true, false, true),
    ui_action_row(ACTION_HELP_COMMAND_LINE, help_dialog_action, 0, true, true),
    ui_action_row(ACTION_HELP_COMPILE_TIME, help_dialog_action, 0, true, true),
    ui_action_row(ACTION_HELP_HOTKEYS, help_hotkeys_action),
    ui_action_row(ACTION_HELP_ABOUT, help_dialog_action, 0, true, true),
    ui_action_rows_end};

}  // namespace

// The build tree keeps the manual in "doc" beside the program; an installed
// program finds it in the documentation folder.
char *ui_get_docs_path(void)
{
    char *local = util_join_paths(archdep_program_dir(), "doc", nullptr);
    char *manual = util_join_paths(local, "okra.pdf", nullptr);
    // The test is for the manual itself, not the folder, so a "doc" folder without okra.pdf does
    // not hide the installed documentation.
    bool here = util_file_exists(manual) != 0;
    lib_free(manual);
    if (here) {
        // Ownership of the string passes to the caller.
        return local;
    }
    lib_free(local);
    // A copy is returned instead of the literal because the caller frees the result in both cases.
    return lib_strdup(OKRA_DOCDIR);
}

void ui_actions_register_machine(void)
{
    ui_actions_register(machine_actions);
}

void ui_actions_register_snapshot(void)
{
    ui_actions_register(snapshot_actions);
}

void ui_actions_register_help(void)
{
    ui_actions_register(help_actions);
}
