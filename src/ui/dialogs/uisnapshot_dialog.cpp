// Snapshot load and save dialogs and the quick snapshot. A snapshot is read
// or written between two instructions: unless the UI has paused the machine,
// a CPU trap holds the emulation thread, which posts the dialog and then
// sleeps with the main lock given up until the dialog is done.
#include <gtk/gtk.h>

#include <ctime>

#include "framework/host/archdep.h"
#include "framework/core/interrupt.h"
#include "framework/core/lib.h"
#include "framework/machine/machine.h"
#include "framework/core/mainlock.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/util.h"
#include "framework/core/vsync.h"
#include "sound/sound.h"
#include "ui/core/okra_gtk3.h"
#include "ui/core/ui.h"
#include "ui/core/ui_windows.h"
#include "ui/core/uithread.h"
#include "ui/actions/uiaction_ids.h"
#include "ui/actions/uiactions.h"
#include "ui/dialogs/uiattach_filters.h"
#include "ui/dialogs/uidialogs.h"

namespace {

// Written 0 by the trap before it posts a dialog and 1 by the dialog when it
// ends; every poll follows a hand-over of the main lock.
int dialog_done = 1;

// Runs as a CPU trap on the emulation thread; `data` is the dialog function to run on the UI side.
void hold_for_dialog(uint16_t, void *data)
{
    vsync_suspend_speed_eval();
    sound_suspend();
    // The flag must be cleared before posting. A dialog that finished early would otherwise have
    // its 1 overwritten, and the loop below would not end.
    dialog_done = 0;
    ui_post(reinterpret_cast<void (*)(void *)>(data), nullptr);
    // Polls about sixty times a second. Every way out of a dialog must set the flag to 1,
    // cancelling included, or the emulation stays here.
    while (dialog_done != 1) {
        mainlock_yield_and_sleep(tick_per_second() / 60);
    }
}

void run_dialog(void (*dialog)(void *))
{
    // With the machine paused there is no trap to wait for, so the dialog runs at once. Its final
    // write of 1 to dialog_done then changes nothing, as the flag is already 1.
    if (ui_pause_active()) {
        dialog(nullptr);
    } else {
        interrupt_maincpu_trigger_trap(hold_for_dialog, reinterpret_cast<void *>(dialog));
    }
}

void on_load_file(GtkDialog *dialog, gchar *filename, gpointer)
{
    // A null name means no file was chosen. The steps after this block still run, since the trap
    // may be waiting and the action has to be finished. A name that is given belongs to this
    // callback and is released with g_free.
    if (filename != nullptr) {
        if (machine_read_snapshot(filename, 0) < 0) {
            snapshot_display_error();
        }
        g_free(filename);
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
    dialog_done = 1;
    ui_action_finish(ACTION_SNAPSHOT_LOAD);
}

void load_dialog(void *)
{
    static const char *patterns[] = {"*.osf", nullptr};
    okra_gtk3_open_file("Open snapshot file", "Snapshot files", patterns, nullptr, on_load_file,
                        nullptr);
}

// Builds a default name from the local time, as year, month, day, hour, minute and second, so that
// names sort by age. If the time cannot be converted the stamp stays empty. The caller frees the
// result with lib_free.
char *proposed_name(void)
{
    char stamp[32] = "";
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) != nullptr) {
        strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    }
    return lib_msprintf("okra-snapshot-%s.osf", stamp);
}

GtkWidget *check_new(GtkWidget *grid, const char *label, int column)
{
    GtkWidget *check = gtk_check_button_new_with_label(label);
    gtk_grid_attach(GTK_GRID(grid), check, column, 0, 1, 1);
    return check;
}

// Runs the whole save inside one call: gtk_dialog_run blocks until the user answers, and the
// snapshot is then written before the dialog is destroyed.
void save_dialog(void *)
{
    GtkWidget *dialog = gtk_file_chooser_dialog_new(
        "Save snapshot file", ui_get_active_window(), GTK_FILE_CHOOSER_ACTION_SAVE, "Save",
        GTK_RESPONSE_ACCEPT, "Cancel", GTK_RESPONSE_CANCEL, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ui_add_filter(dialog, "Snapshot files", ui_patterns_snapshot);
    char *name = proposed_name();
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name);
    lib_free(name);
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 16);
    GtkWidget *disks = check_new(grid, "Save attached disks", 0);
    GtkWidget *roms = check_new(grid, "Save attached ROMs", 1);
    gtk_widget_show_all(grid);
    gtk_file_chooser_set_extra_widget(GTK_FILE_CHOOSER(dialog), grid);
    gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    // The check boxes are children of the dialog, so they must be read before it is destroyed.
    bool save_disks = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(disks));
    bool save_roms = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(roms));
    gchar *chosen = response == GTK_RESPONSE_ACCEPT
                        ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                        : nullptr;
    if (chosen != nullptr) {
        char *path = util_add_extension_const(chosen, "osf");
        // The main lock is taken only for the write, not while the chooser is open, because the
        // waiting emulation thread needs it for its polls.
        mainlock_obtain();
        // The ROM choice comes before the disk choice in this call, the reverse of the order on
        // screen.
        if (machine_write_snapshot(path, save_roms, save_disks, 0) < 0) {
            snapshot_display_error();
        }
        mainlock_release();
        // The two strings have different allocators: `path` goes back through lib_free, while
        // `chosen` comes from GTK and needs g_free.
        lib_free(path);
        g_free(chosen);
    }
    gtk_widget_destroy(dialog);
    ui_action_finish(ACTION_SNAPSHOT_SAVE);
    dialog_done = 1;
}

// The name depends only on the machine, so quick save and quick load meet at the same file and
// each save replaces the last. The caller owns the returned path.
char *quick_snapshot_path(void)
{
    char *name = lib_msprintf("%s.osf", machine_get_name());
    char *path = util_join_paths(archdep_user_config_path(), name, nullptr);
    lib_free(name);
    return path;
}

// On the emulation thread: the quick snapshot file is written or read.
void quick_snapshot(char *path, bool save)
{
    vsync_suspend_speed_eval();
    sound_suspend();
    int result = save ? machine_write_snapshot(path, 1, 1, 0) : machine_read_snapshot(path, 0);
    if (result < 0) {
        snapshot_display_error();
    }
    // The path was allocated when the trap was requested, and ownership came along with it; this
    // is where it ends, whether or not the snapshot succeeded.
    lib_free(path);
}

void quicksave_trap(uint16_t, void *data)
{
    quick_snapshot(static_cast<char *>(data), true);
}

void quickload_trap(uint16_t, void *data)
{
    quick_snapshot(static_cast<char *>(data), false);
}

}  // namespace

void ui_snapshot_load_dialog_show(void)
{
    run_dialog(load_dialog);
}

void ui_snapshot_save_dialog_show(void)
{
    run_dialog(save_dialog);
}

void ui_snapshot_quickload(void)
{
    // The path is built now, but the file is read only when the trap runs.
    interrupt_maincpu_trigger_trap(quickload_trap, quick_snapshot_path());
}

void ui_snapshot_quicksave(void)
{
    interrupt_maincpu_trigger_trap(quicksave_trap, quick_snapshot_path());
}
