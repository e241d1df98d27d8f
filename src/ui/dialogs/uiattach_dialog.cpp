// The disk, tape and smart-attach dialogs: file choosers with "Attach / Load"
// and "Autostart" buttons and the image contents preview, in which a double
// click on an entry loads or autostarts that entry. One dialog at a time (the
// actions carry the dialog flag).
#include <gtk/gtk.h>

#include "cart/core/cartridge.h"
#include "drive/core/drive.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/core/mainlock.h"
#include "framework/settings/resources.h"
#include "storage/autostart/attach.h"
#include "storage/autostart/autostart.h"
#include "storage/disk/diskimage.h"
#include "storage/disk/imagecontents.h"
#include "storage/tape/tape.h"
#include "storage/tape/tapecart.h"
#include "ui/core/okra_gtk3.h"
#include "ui/core/ui_windows.h"
#include "ui/core/uithread.h"
#include "ui/actions/uiaction_ids.h"
#include "ui/actions/uiactions.h"
#include "ui/dialogs/uiattach_filters.h"
#include "ui/dialogs/uicontents_preview.h"
#include "ui/dialogs/uidialogs.h"
#include "ui/dialogs/uiselectors.h"
#include "ui/statusbar/uistatusbar.h"

namespace {

// Builds the three attach dialogs from one chooser and turns their responses into attach or
// autostart calls. An attach_kind supplies what differs: the two functions, the lock rule and the
// remembered folder. Each show function calls chooser_new, adds its check boxes and filters and
// shows the dialog without waiting. Buttons and preview rows both end in on_response, where decide
// picks the operation. The disk dialog's choice and the widget pointers are shared statics, so
// only one dialog may be open at a time.
constexpr int RESPONSE_AUTOSTART = 1;
// GTK's predefined responses are negative, so positive values cannot clash with them.
constexpr int RESPONSE_ATTACH = 5;

// What a dialog of one kind does with the chosen file. `data` is the unit
// (disk dialog) or the port (tape dialog); failures are reported over
// `owner`, the window the dialog stands on, as the dialog closes after them.
struct attach_kind {
    void (*attach)(const char *chosen, const char *path, int data, GtkWindow *owner);
    void (*autostart)(const char *chosen, const char *path, int entry, bool load_only,
                      int data, GtkWindow *owner);
    // When true, destroy_dialog gives up the main lock while the dialog is torn down.
    bool release_lock_on_destroy;
    // The folder and file last used, remembered separately for each kind and kept between dialogs
    // until ui_attach_dialogs_shutdown.
    gchar *folder;
    gchar *file;
};

// Disk dialog state: the unit and drive chosen, the drive last chosen per
// unit, the action to finish, and the widgets that follow the choice.
int disk_unit = 8;
// The selectors get the addresses of disk_unit and disk_drive, so both must outlive the dialog's
// widgets.
int disk_drive = 0;
// Indexed by unit - 8, so unit 11 uses element 3.
int unit_drives[4];
int disk_action = 0;
// This and drive_selector are set only while a dialog that has them exists; on_destroy clears
// them, and the handlers test for that.
GtkWidget *autostart_button = nullptr;
GtkWidget *drive_selector = nullptr;

// Gives the name twice: `utf8` for messages, to be released with g_free, and the result in the
// locale's encoding for file calls, to be released with lib_free. Both are NULL when nothing is
// selected.
char *chooser_path(GtkWidget *dialog, gchar **utf8)
{
    *utf8 = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    return *utf8 != nullptr ? okra_gtk3_locale_from_utf8(*utf8) : nullptr;
}

void disk_attach(const char *chosen, const char *path, int, GtkWindow *)
{
    char *text;
    // The unit passed in as `data` is the one the dialog was opened with. The user may have picked
    // another since, so disk_unit and disk_drive are used instead.
    if (file_system_attach_disk(disk_unit, disk_drive, path) < 0) {
        text = lib_msprintf("Unit #%d: failed to attach '%s'", disk_unit, chosen);
    } else {
        text = lib_msprintf("Unit #%d: attached '%s'", disk_unit, chosen);
    }
    ui_display_statustext(text, true);
    lib_free(text);
}

void disk_autostart(const char *chosen, const char *path, int entry, bool load_only, int,
                    GtkWindow *owner)
{
    // As in disk_attach, the unit and drive come from the current choice and not from the unnamed
    // parameter.
    if (autostart_disk(disk_unit, disk_drive, path, nullptr, entry, load_only ? 1 : 0) < 0) {
        log_error(LOG_DEFAULT, "autostart disk attach failed.");
        okra_gtk3_message_error(owner, "Autostart failure",
                                "Autostarting disk image '%s' failed.", chosen);
    }
}

void tape_attach(const char *chosen, const char *path, int port, GtkWindow *owner)
{
    if (tape_image_attach(port, path) < 0) {
        log_error(LOG_DEFAULT, "attaching tape '%s' to port #%d failed.", chosen, port);
        okra_gtk3_message_error(owner, "Attach error",
                                "Attaching tape '%s' to port #%d failed.", chosen, port);
    }
}

void tape_autostart(const char *chosen, const char *path, int entry, bool load_only, int port,
                    GtkWindow *owner)
{
    // Ports count from 1 in the dialog and from 0 in this call: port 2 is passed as 1.
    if (autostart_tape(path, nullptr, entry, load_only ? 1 : 0, port - 1) < 0) {
        log_error(LOG_DEFAULT, "autostarting tape '%s' failed.", chosen);
        okra_gtk3_message_error(owner, "Autostart error",
                                "Autostarting tape '%s' failed.", chosen);
    }
}

bool smart_attach_disk(const char *path)
{
    // The image is attached a first time only to learn its type, which decides whether drive 8 has
    // to change.
    if (file_system_attach_disk(8, 0, path) < 0) {
        return false;
    }
    disk_image_t *image = file_system_get_image(8, 0);
    if (image == nullptr) {
        log_error(LOG_DEFAULT, "Failed to get disk image for unit %d.", 8);
        return false;
    }
    unsigned int type = (unsigned int)image->type;
    bool change = drive_check_image_format(type, 0) < 0;
    log_message(LOG_DEFAULT, "mounted image is type: %u, %schanging drive.", type,
                change ? "" : "not ");
    // A failed change is only logged; the result depends on the second attach alone.
    if (change && resources_set_int("Drive8Type", drive_image_type_to_drive_type(type)) < 0) {
        log_error(LOG_DEFAULT, "Failed to set drive type.");
    }
    // Detached and attached again whether or not the type changed, so that the image ends up in
    // the drive as it is now set.
    file_system_detach_disk(8, 0);
    return file_system_attach_disk(8, 0, path) >= 0;
}

// The tapecart in the tape port; the port's device is put back on failure.
bool smart_attach_tapecart(const char *path)
{
    // Probed before any setting is touched, so a file of another format leaves the tape port as it
    // was.
    if (!tcrt_probe(path)) {
        return false;
    }
    int old_device = 0;
    if (resources_get_int("TapePort1Device", &old_device) < 0) {
        log_error(LOG_DEFAULT, "Failed to get tape port device.");
        return false;
    }
    bool ok = false;
    // The port goes to 0 before it goes to 6, and the file name is set only once the Tapecart is
    // in place. A failure at one step skips the later ones.
    if (resources_set_int("TapePort1Device", 0) < 0) {
        log_error(LOG_DEFAULT, "Failed to disable the tape port device.");
    } else if (resources_set_int("TapePort1Device", 6) < 0) {
        log_error(LOG_DEFAULT, "Failed to enable the Tapecart.");
    } else {
        ok = resources_set_string("TapecartTCRTFilename", path) >= 0;
    }
    // Only a failure brings back the old device; after a success the Tapecart stays in the port.
    if (!ok && resources_set_int("TapePort1Device", old_device) < 0) {
        log_error(LOG_DEFAULT, "Failed to restore tape port device.");
    }
    return ok;
}

void smart_attach(const char *chosen, const char *path, int, GtkWindow *)
{
    // The first reader that accepts the file wins and the later ones are not tried, so the order
    // decides for a file that several would take. The two smart_attach helpers answer with a bool,
    // while the other calls report failure with a negative number, hence the mixed tests.
    if (smart_attach_disk(path) || tape_image_attach(1, path) >= 0
        || autostart_snapshot(path) >= 0 || smart_attach_tapecart(path)
        || cartridge_attach_image(0, path) >= 0 || autostart_prg(path, 1) >= 0) {
        return;
    }
    log_error(LOG_DEFAULT, "smart attach failed for '%s' failed", chosen);
}

void smart_autostart(const char *chosen, const char *path, int entry, bool load_only, int,
                     GtkWindow *owner)
{
    if (autostart_autodetect(path, nullptr, entry, load_only ? 1 : 0) < 0) {
        okra_gtk3_message_error(owner, "Autodetect error",
                                "Failed to smart attach '%s'", chosen);
    }
}

// These live for the whole run, as each dialog keeps a plain pointer to its kind and the
// remembered folders must survive the dialog.
attach_kind disk_kind = {disk_attach, disk_autostart, true, nullptr, nullptr};
attach_kind tape_kind = {tape_attach, tape_autostart, false, nullptr, nullptr};
attach_kind smart_kind = {smart_attach, smart_autostart, true, nullptr, nullptr};

// Works only for dialogs from chooser_new, which stores the pointer before it connects the
// signals.
attach_kind *kind_of(GtkWidget *dialog)
{
    return static_cast<attach_kind *>(g_object_get_data(G_OBJECT(dialog), "AttachKind"));
}

void destroy_dialog(GtkWidget *dialog, const attach_kind *kind)
{
    if (kind->release_lock_on_destroy) {
        // Called with the lock held, since on_response runs guarded. The lock is taken back
        // afterwards because the guard releases it once more when the handler returns. on_destroy
        // has a guard of its own and gets the lock by itself.
        mainlock_release();
        gtk_widget_destroy(dialog);
        mainlock_obtain();
    } else {
        gtk_widget_destroy(dialog);
    }
}

// What a response does with the selected file and entry: 0 ignore, 1 attach,
// 2 autostart and run, 3 autostart and load only; the entry number to start.
int decide(gint response, bool have_file, int index, int *entry)
{
    // Stays 0 when the setting cannot be read, so a double click then attaches rather than
    // autostarts.
    int autostart_on_click = 0;
    resources_get_int("AutostartOnDoubleClick", &autostart_on_click);
    *entry = index >= 0 ? index + 1 : 0;
    // Rows count from 0 and entries from 1: row 2 gives entry 3, and no row gives entry 0.
    if (!have_file) {
        return 0;
    }
    switch (response) {
    // The two entry responses mean nothing without a row, so they are ignored when the preview
    // shows another image than the selected file.
    case UI_RESPONSE_AUTOSTART_ENTRY:
        return index >= 0 ? 2 : 0;
    case UI_RESPONSE_LOAD_ENTRY:
        return index >= 0 ? 3 : 0;
    case GTK_RESPONSE_ACCEPT:
        // The accept response sits on the "Autostart" button when the setting is on and on "Attach
        // / Load" when it is off. With row 2 chosen, it gives 2 (run) in the first case and 3
        // (load only) in the second; with no row and the setting off it gives 1.
        if (autostart_on_click) {
            return 2;
        }
        return index >= 0 ? 3 : 1;
    // This response exists only while the setting is on, when "Attach / Load" has lost the accept
    // response. It acts as accept does with the setting off.
    case RESPONSE_ATTACH:
        return index >= 0 ? 3 : 1;
    case RESPONSE_AUTOSTART:
        return 2;
    // Other responses do nothing, and on_response then leaves the dialog open.
    default:
        return 0;
    }
}

void on_response(GtkWidget *dialog, gint response, gpointer data)
{
    attach_kind *kind = kind_of(dialog);
    // Closing needs neither a file nor an update of the remembered folder, so it is handled before
    // either is looked at.
    if (response == GTK_RESPONSE_REJECT || response == GTK_RESPONSE_DELETE_EVENT) {
        destroy_dialog(dialog, kind);
        return;
    }
    gchar *chosen = nullptr;
    char *path = chooser_path(dialog, &chosen);
    // An entry chosen in the rows of another image than the file to attach
    // does not count.
    int index = ui_image_contents_preview_lists(path) ? ui_image_contents_preview_get_index() : -1;
    int entry = 0;
    int what = decide(response, path != nullptr, index, &entry);
    if (what != 0) {
        // Done while the chooser still exists, as the folder and file are taken from it.
        lastdir_update(dialog, &kind->folder, &kind->file);
        if (what == 1) {
            kind->attach(chosen, path, GPOINTER_TO_INT(data), okra_gtk3_report_parent(dialog));
        } else {
            // Only decision 3 asks for loading without a start; decision 2 runs the program.
            kind->autostart(chosen, path, entry, what == 3, GPOINTER_TO_INT(data),
                            okra_gtk3_report_parent(dialog));
        }
    }
    g_free(chosen);
    lib_free(path);
    // Destroyed only after the operation, so the dialog is still there when the window for error
    // reports is looked up. With decision 0 it stays open for another try.
    if (what != 0) {
        destroy_dialog(dialog, kind);
    }
}

void on_update_preview(GtkWidget *dialog, gpointer)
{
    gchar *name = gtk_file_chooser_get_preview_filename(GTK_FILE_CHOOSER(dialog));
    // Without a name the old rows stay in the preview, which is one way they can belong to another
    // file than the one selected.
    if (name == nullptr) {
        return;
    }
    char *path = okra_gtk3_locale_from_utf8(name);
    ui_image_contents_preview_update(path);
    lib_free(path);
    g_free(name);
}

void on_selection_changed(GtkWidget *dialog, gpointer)
{
    if (autostart_button == nullptr) {
        return;
    }
    gchar *name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    // Autostart needs a file, so the button follows the selection.
    gtk_widget_set_sensitive(autostart_button, name != nullptr);
    g_free(name);
}

// Hangs on "destroy", so it runs however the dialog ends. The action, whose id comes in as `data`,
// is finished here, and the widget pointers are cleared before anything can use them again.
void on_destroy(GtkWidget *, gpointer data)
{
    autostart_button = nullptr;
    drive_selector = nullptr;
    ui_action_finish(GPOINTER_TO_INT(data));
}

void on_hidden_toggled(GtkWidget *check, gpointer chooser)
{
    gtk_file_chooser_set_show_hidden(
        GTK_FILE_CHOOSER(chooser), gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check)));
}

void on_readonly_toggled(GtkWidget *check, gpointer data)
{
    int on = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check)) ? 1 : 0;
    // A setting name means a fixed setting. NULL means the disk dialog's choice at the moment of
    // the click: unit 9 and drive 1 give "AttachDevice9d1Readonly". The value comes before the
    // numbers that fill in the name.
    if (data != nullptr) {
        resources_set_int(static_cast<const char *>(data), on);
    } else {
        resources_set_int_sprintf("AttachDevice%dd%dReadonly", on, disk_unit, disk_drive);
    }
}

GtkWidget *check_new(GtkWidget *grid, const char *label, int column)
{
    GtkWidget *check = gtk_check_button_new_with_label(label);
    gtk_grid_attach(GTK_GRID(grid), check, column, 0, 1, 1);
    return check;
}

GtkWidget *hidden_check_new(GtkWidget *grid, GtkWidget *dialog)
{
    GtkWidget *check = check_new(grid, "Show hidden files", 0);
    g_signal_connect(check, "toggled", G_CALLBACK(on_hidden_toggled), dialog);
    return check;
}

// "Attach read-only" for the disk dialog's unit and drive (setting NULL) or
// for a fixed setting.
void readonly_check_new(GtkWidget *grid, const char *setting)
{
    GtkWidget *check = check_new(grid, "Attach read-only", 1);
    int on = 0;
    if (setting != nullptr) {
        resources_get_int(setting, &on);
    } else {
        resources_get_int_sprintf("AttachDevice%dd%dReadonly", &on, disk_unit, disk_drive);
    }
    // Set before the handler is connected, so showing the stored state does not write it back.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), on != 0);
    ui_signal_connect_locked(check, "toggled", G_CALLBACK(on_readonly_toggled),
                             const_cast<char *>(setting),
                             "\"toggled\"[G_CALLBACK(on_readonly_toggled)]");
}

// The chooser with the family's buttons, the preview and the signals.
GtkWidget *chooser_new(const char *title, attach_kind *kind, ui_contents_reader_t reader,
                       int data, int action)
{
    // Read here to hand out the button responses and again in decide to interpret them; the two
    // places must agree on what accept means.
    int autostart_on_click = 0;
    resources_get_int("AutostartOnDoubleClick", &autostart_on_click);
    GtkWidget *dialog = gtk_file_chooser_dialog_new(
        title, ui_get_active_window(), GTK_FILE_CHOOSER_ACTION_OPEN, "Attach / Load",
        autostart_on_click ? RESPONSE_ATTACH : GTK_RESPONSE_ACCEPT, nullptr);
    // Exactly one of the two buttons holds the accept response: this one when the setting is on,
    // "Attach / Load" when it is off.
    autostart_button = gtk_dialog_add_button(
        GTK_DIALOG(dialog), "Autostart", autostart_on_click ? GTK_RESPONSE_ACCEPT : RESPONSE_AUTOSTART);
    // Nothing is selected yet; on_selection_changed enables the button.
    gtk_widget_set_sensitive(autostart_button, FALSE);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Close", GTK_RESPONSE_REJECT);
    // Enter answers as a double click does: the button holding the accept response.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // Must be in place before a response can arrive, as on_response takes everything specific to
    // the dialog from it.
    g_object_set_data(G_OBJECT(dialog), "AttachKind", kind);
    ui_lastdir_set_open(dialog, &kind->folder, &kind->file);
    // The preview gets on_response as well, so a double click on a row takes the same path as a
    // button.
    gtk_file_chooser_set_preview_widget(
        GTK_FILE_CHOOSER(dialog), ui_image_contents_preview_new(dialog, reader, on_response, data));
    gtk_file_chooser_set_preview_widget_active(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_file_chooser_set_use_preview_label(GTK_FILE_CHOOSER(dialog), FALSE);
    // `data` is the unit or port the dialog was opened for, carried inside the pointer itself, so
    // there is nothing to free.
    ui_signal_connect_locked(dialog, "response", G_CALLBACK(on_response), GINT_TO_POINTER(data),
                             "\"response\"[G_CALLBACK(on_response)]");
    ui_signal_connect_locked(dialog, "update-preview", G_CALLBACK(on_update_preview), nullptr,
                             "\"update-preview\"[G_CALLBACK(on_update_preview)]");
    g_signal_connect(dialog, "selection-changed", G_CALLBACK(on_selection_changed), nullptr);
    ui_signal_connect_locked(dialog, "destroy", G_CALLBACK(on_destroy), GINT_TO_POINTER(action),
                             "\"destroy\"[G_CALLBACK(on_destroy)]");
    return dialog;
}

// A disk is tried first and a tape only if that gives NULL, so a NULL result means that neither
// reader took the file.
image_contents_t *read_disk_or_tape(const char *path)
{
    image_contents_t *contents = image_contents_read_disk(path);
    return contents != nullptr ? contents : image_contents_read_tape(path);
}

void on_unit_changed(int unit)
{
    bool dual = drive_unit_is_dual(unit);
    // The unit selector is created before the drive selector, so the pointer can still be NULL
    // here.
    if (drive_selector != nullptr) {
        gtk_widget_set_sensitive(drive_selector, dual);
        // Brings back the drive last chosen for this unit: unit 10 reads element 2.
        ui_drive_selector_set(drive_selector, unit_drives[unit - 8]);
    }
}

void on_drive_changed(int drive)
{
    // Stored under the unit selected now, for on_unit_changed to find when the user returns to it.
    unit_drives[disk_unit - 8] = drive;
}

}  // namespace

void ui_disk_attach_dialog_show(int unit, int drive)
{
    // Keeps the unit within 8 to 11, which the index unit - 8 into the four elements of
    // unit_drives relies on.
    if (unit < 8 || unit > 11) {
        unit = 8;
    }
    // Set before the widgets are built, because readonly_check_new reads the unit and drive to
    // find its setting.
    disk_unit = unit;
    disk_drive = drive != 0 ? 1 : 0;
    disk_action = ui_action_id_drive_attach(unit, disk_drive);
    GtkWidget *dialog =
        chooser_new("Attach a disk image", &disk_kind, image_contents_read_disk, unit, disk_action);
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    hidden_check_new(grid, dialog);
    readonly_check_new(grid, nullptr);
    gtk_grid_attach(GTK_GRID(grid), ui_unit_selector_new(unit, &disk_unit, on_unit_changed), 0, 1,
                    3, 1);
    drive_selector = ui_drive_selector_new(disk_drive, &disk_drive, on_drive_changed);
    // A unit with a single drive leaves the selector visible but greyed out.
    gtk_widget_set_sensitive(drive_selector, drive_unit_is_dual(unit));
    gtk_grid_attach(GTK_GRID(grid), drive_selector, 3, 1, 3, 1);
    // The dialog is shown with gtk_widget_show, which does not reach into the grid, so the grid's
    // children are shown here.
    gtk_widget_show_all(grid);
    gtk_file_chooser_set_extra_widget(GTK_FILE_CHOOSER(dialog), grid);
    ui_add_filter(dialog, "Disk images", ui_patterns_disk);
    ui_add_filter(dialog, "Compressed files", ui_patterns_compressed);
    ui_add_filter(dialog, "All files", ui_patterns_all);
    gtk_widget_show(dialog);
}

void ui_tape_attach_dialog_show(int port)
{
    // Any port other than 2 becomes 1, which keeps the title, the action and the port passed on in
    // step.
    port = port == 2 ? 2 : 1;
    char *title = lib_msprintf("Attach a tape image to port #%d", port);
    GtkWidget *dialog = chooser_new(title, &tape_kind, image_contents_read_tape, port,
                                    port == 2 ? ACTION_TAPE_ATTACH_2 : ACTION_TAPE_ATTACH_1);
    // GTK keeps its own copy of a window title, so the string can go once the chooser exists.
    lib_free(title);
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    hidden_check_new(grid, dialog);
    gtk_widget_show_all(grid);
    gtk_file_chooser_set_extra_widget(GTK_FILE_CHOOSER(dialog), grid);
    ui_add_filter(dialog, "Tape images", ui_patterns_tape);
    ui_add_filter(dialog, "All files", ui_patterns_all);
    gtk_widget_show(dialog);
}

void ui_smart_attach_dialog_show(void)
{
    // The 0 is a filler: the smart functions ignore it and use fixed places, such as unit 8 with
    // drive 0 and tape port 1.
    GtkWidget *dialog =
        chooser_new("Smart-attach a file", &smart_kind, read_disk_or_tape, 0, ACTION_SMART_ATTACH);
    GtkWidget *grid = okra_gtk3_grid_new_spaced(0, 8);
    hidden_check_new(grid, dialog);
    // A fixed setting, as smart_attach_disk attaches to unit 8, drive 0 and offers no choice.
    readonly_check_new(grid, "AttachDevice8d0Readonly");
    gtk_widget_show_all(grid);
    gtk_file_chooser_set_extra_widget(GTK_FILE_CHOOSER(dialog), grid);
    ui_add_filter(dialog, "All files", ui_patterns_all);
    ui_add_filter(dialog, "Disk images", ui_patterns_disk);
    ui_add_filter(dialog, "Tape images", ui_patterns_tape);
    ui_add_filter(dialog, "Cartridge images", ui_patterns_cart);
    ui_add_filter(dialog, "Program files", ui_patterns_program);
    ui_add_filter(dialog, "Snapshot files", ui_patterns_snapshot);
    ui_add_filter(dialog, "Archives files", ui_patterns_archive);
    ui_add_filter(dialog, "Compressed files", ui_patterns_compressed);
    gtk_widget_show(dialog);
}

void ui_attach_dialogs_shutdown(void)
{
    // Releases the remembered folder and file of each kind; a new kind must be added to this list.
    for (attach_kind *kind : {&disk_kind, &tape_kind, &smart_kind}) {
        lastdir_shutdown(&kind->folder, &kind->file);
    }
}
