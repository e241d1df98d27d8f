// The create-disk and create-tape dialogs: save choosers that make a new
// empty medium and attach it.
#include <gtk/gtk.h>

#include <cstring>

#include "framework/core/charset.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "storage/autostart/attach.h"
#include "storage/disk/cbmimage.h"
#include "storage/tape/tape.h"
#include "storage/vdrive/vdrive_internal_image.h"
#include "ui/core/okra_gtk3.h"
#include "ui/core/ui_windows.h"
#include "ui/core/uithread.h"
#include "ui/actions/uiaction_ids.h"
#include "ui/actions/uiactions.h"
#include "ui/dialogs/uiattach_filters.h"
#include "ui/dialogs/uidialogs.h"
#include "ui/dialogs/uiselectors.h"

namespace {

// Disk types of the type combo: label (also the file extension) and image type.
const okra_gtk3_combo_entry_int_t disk_types[] = {
    {"d64", 1541}, {"d67", 2040}, {"d71", 1571}, {"d80", 8050}, {"d81", 1581},
    {"d82", 8250}, {"d90", 9000}, {"d1m", 1000}, {"d2m", 2000}, {"d4m", 4000},
    {"dhd", 4844}, {"g64", 100},  {"g71", 101},  {"p64", 200},  {nullptr, -1}};

// Choices and widgets of the create-disk dialog. ui_disk_create_dialog_show fills it before any
// widget is built, the selectors and on_type_changed update it while the dialog is open, and
// create_disk reads it on Save. There is a single instance, so only one create-disk dialog at a
// time can use it.
struct create_disk_state {
    // The type is an id from disk_types, such as 1581 for d81, and not a row number of the combo.
    int unit, drive, type;
    // Owned by the dialog's widget tree; these pointers are of use only while that dialog exists.
    GtkWidget *name_entry, *id_entry, *set_type_check;
};
create_disk_state disk;

// Tick box of the open tape dialog, read by create_tape; on_tape_destroy sets it back to null
// because the widget dies with its dialog.
GtkWidget *auto_attach_check = nullptr;

// The entry's text, at most `max` characters, in PETSCII; `empty` when none.
char *petscii_text(GtkWidget *entry, size_t max, const char *empty)
{
    const char *text = gtk_entry_get_text(GTK_ENTRY(entry));
    // The entry owns the text it returns, so any shortening has to be done on a copy.
    char *copy = lib_strdup(*text != '\0' ? text : empty);
    if (strlen(copy) > max) {
        copy[max] = '\0';
    }
    return charset_convert_string(copy, CONVERT_TO_PETSCII);
}

// Looks the id up in disk_types, so 1571 gives "d71". An id that is not in the table falls back to
// "d64".
const char *type_extension(int type)
{
    for (int i = 0; disk_types[i].name != nullptr; i++) {
        if (disk_types[i].id == type) {
            return disk_types[i].name;
        }
    }
    return "d64";
}

// Creates, formats and attaches the image; false keeps the dialog open.
// Reports go over the window the dialog stands on: a warning is followed by
// the dialog's end, which would take a child of its own with it.
bool create_disk(const char *chosen, GtkWindow *owner)
{
    // The extension follows the chosen type: "games" with type 1581 becomes "games.d81". This form
    // is kept for the messages, while the converted path below goes to the image functions.
    char *utf8 = util_add_extension_const(chosen, type_extension(disk.type));
    char *path = okra_gtk3_locale_from_utf8(utf8);
    // The name may stay empty, but an empty ID becomes "00", so the string built below has
    // something after its comma.
    char *name = petscii_text(disk.name_entry, 16, "");
    char *id = petscii_text(disk.id_entry, 5, "00");
    // Name and ID travel as one string with a comma between them: the name GAMES with no ID
    // entered gives "GAMES,00", in PETSCII.
    char *disk_name = lib_msprintf("%s,%s", name, id);
    bool ok = false;
    // A negative result means no usable image, so neither the drive type nor the attachment is
    // touched and the dialog stays open for another try.
    if (vdrive_internal_create_format_disk_image(path, disk_name, (unsigned int)disk.type) < 0) {
        okra_gtk3_message_error(owner, "Fail", "Could not create image '%s'",
                                utf8);
    } else {
        // The drive type is set before the attach, so that the drive already has it when the image
        // goes in. For unit 9 the resource is "Drive9Type". A failure here is reported but does
        // not stop the attach.
        if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(disk.set_type_check))
            && resources_set_int_sprintf("Drive%dType", disk.type, disk.unit) < 0) {
            okra_gtk3_message_error(owner, "Core error",
                                    "Failed to set drive type to %d\nContinuing.", disk.type);
        }
        // Only the attach decides the result once the image exists. If it fails, the dialog stays
        // open although the file has been written.
        ok = file_system_attach_disk(disk.unit, disk.drive, path) >= 0;
        if (!ok) {
            okra_gtk3_message_error(owner, "fail", "Could not attach image '%s'",
                                    utf8);
        }
    }
    // Both branches come through here, so the five strings are freed on success and on failure
    // alike.
    lib_free(disk_name);
    lib_free(id);
    lib_free(name);
    lib_free(path);
    lib_free(utf8);
    return ok;
}

// Close and the window's own close button end the dialog without creating anything. Save ends it
// only when create_disk succeeds, and any other response is ignored.
void on_disk_response(GtkWidget *dialog, gint response, gpointer)
{
    if (response == GTK_RESPONSE_REJECT || response == GTK_RESPONSE_DELETE_EVENT) {
        gtk_widget_destroy(dialog);
        return;
    }
    if (response != GTK_RESPONSE_ACCEPT) {
        return;
    }
    // The chooser returns a newly allocated name, or NULL when it has none. With NULL nothing is
    // created and the dialog simply closes; g_free accepts NULL.
    gchar *chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    bool done = chosen == nullptr || create_disk(chosen, okra_gtk3_report_parent(dialog));
    g_free(chosen);
    if (done) {
        gtk_widget_destroy(dialog);
    }
}

void on_type_changed(GtkWidget *combo, gpointer)
{
    // The combo's rows were appended in table order, so the row number is also the index into
    // disk_types: row 4 is d81 and stores 1581. GTK gives -1 when no row is active, and the old
    // type then stays.
    int index = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
    if (index >= 0) {
        disk.type = disk_types[index].id;
    }
}

// An entry of `width` characters at most, beside its label.
GtkWidget *entry_new(GtkWidget *grid, const char *title, int column, int width)
{
    GtkWidget *label = gtk_label_new(title);
    gtk_grid_attach(GTK_GRID(grid), label, column, 0, 1, 1);
    GtkWidget *entry = gtk_entry_new();
    // Ties the label to the entry for keyboard and accessibility use; the next line gives the
    // entry the same name for screen readers.
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), entry);
    atk_object_set_name(gtk_widget_get_accessible(entry), title);
    gtk_grid_attach(GTK_GRID(grid), entry, column + 1, 0, 1, 1);
    // The same number sets the visible width and the typing limit, so a full name of 16 characters
    // fits without scrolling.
    gtk_entry_set_width_chars(GTK_ENTRY(entry), width);
    gtk_entry_set_max_length(GTK_ENTRY(entry), width);
    return entry;
}

// Builds the row of controls under the file list. The disk state must be filled in beforehand,
// since the unit selector starts from disk.unit and both selectors are given addresses inside that
// state.
GtkWidget *disk_extra_new(void)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(-1, -1);
    okra_gtk3_widget_set_margins(grid, 0, 0, 16, 16);
    GtkWidget *unit = ui_unit_selector_new(disk.unit, &disk.unit, nullptr);
    GtkWidget *drive = ui_drive_selector_new(0, &disk.drive, nullptr);
    gtk_widget_set_valign(unit, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(drive, GTK_ALIGN_CENTER);
    gtk_grid_attach(GTK_GRID(grid), unit, 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), drive, 0, 1, 1, 1);
    disk.name_entry = entry_new(grid, "Name:", 1, 16);
    disk.id_entry = entry_new(grid, "ID:", 3, 5);
    gtk_grid_attach(GTK_GRID(grid), gtk_label_new("Type:"), 5, 0, 1, 1);
    GtkWidget *combo = gtk_combo_box_text_new();
    for (int i = 0; disk_types[i].name != nullptr; i++) {
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), disk_types[i].name);
    }
    // Row 0 is d64, matching the type that ui_disk_create_dialog_show put in the state. It is
    // selected before the handler is connected, so on_type_changed runs only for later changes.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
    g_signal_connect(combo, "changed", G_CALLBACK(on_type_changed), nullptr);
    gtk_grid_attach(GTK_GRID(grid), combo, 6, 0, 1, 1);
    disk.set_type_check = gtk_check_button_new_with_label("Set proper drive type when attaching image");
    gtk_grid_attach(GTK_GRID(grid), disk.set_type_check, 4, 1, 4, 1);
    // The dialog itself is shown with gtk_widget_show, which does not reach into children, so the
    // grid has to show its own contents.
    gtk_widget_show_all(grid);
    return grid;
}

// Common base of the disk and tape dialogs. It leaves the dialog hidden so that the caller can add
// its extra widget, filter and signal handlers first.
GtkWidget *save_chooser_new(const char *title)
{
    GtkWidget *dialog = gtk_file_chooser_dialog_new(title, ui_get_active_window(),
                                                    GTK_FILE_CHOOSER_ACTION_SAVE, "Save",
                                                    GTK_RESPONSE_ACCEPT, "Close",
                                                    GTK_RESPONSE_REJECT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    return dialog;
}

// Creates the TAP and attaches it when asked; false keeps the dialog open.
// Reports go over the window the dialog stands on, as for disks.
bool create_tape(const char *chosen, int port, GtkWindow *owner)
{
    // As for disks, one form of the name is for messages and the converted one for the file
    // functions.
    char *utf8 = util_add_extension_const(chosen, "tap");
    char *path = okra_gtk3_locale_from_utf8(utf8);
    bool ok = cbmimage_create_image(path, CBMIMAGE_TYPE_TAP) >= 0;
    if (!ok) {
        okra_gtk3_message_error(owner, "OKRA error",
                                "Failed to create tape image '%s'", utf8);
    } else if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(auto_attach_check))
               && tape_image_attach(port, path) < 0) {
        okra_gtk3_message_error(owner, "OKRA error",
                                "Failed to attach tape image '%s' to port #%d", utf8, port);
        ok = false;
    }
    lib_free(path);
    lib_free(utf8);
    return ok;
}

void on_tape_response(GtkWidget *dialog, gint response, gpointer data)
{
    // Closing responses are done at once. A Save is done when create_tape succeeds or the chooser
    // has no name, and other responses leave the dialog open.
    bool done = response == GTK_RESPONSE_REJECT || response == GTK_RESPONSE_DELETE_EVENT;
    if (response == GTK_RESPONSE_ACCEPT) {
        gchar *chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        done = chosen == nullptr || create_tape(chosen, GPOINTER_TO_INT(data),
                                                   okra_gtk3_report_parent(dialog));
        g_free(chosen);
    }
    if (done) {
        gtk_widget_destroy(dialog);
    }
}

// Runs however the dialog ends, so the action is finished after a Save as well as after a cancel.
// The port in `data` picks which of the two tape actions that is.
void on_tape_destroy(GtkWidget *, gpointer data)
{
    auto_attach_check = nullptr;
    ui_action_finish(GPOINTER_TO_INT(data) == 2 ? ACTION_TAPE_CREATE_2 : ACTION_TAPE_CREATE_1);
}

}  // namespace

void ui_disk_create_dialog_show(int unit)
{
    // A unit outside 8 to 11 becomes 8, and drive 0 and d64 are the starting choices. This must
    // come before disk_extra_new, which reads the unit and then fills in the widget pointers.
    disk = {unit >= 8 && unit <= 11 ? unit : 8, 0, disk_types[0].id, nullptr, nullptr, nullptr};
    GtkWidget *dialog = save_chooser_new("Create and attach a new disk image");
    gtk_file_chooser_set_extra_widget(GTK_FILE_CHOOSER(dialog), disk_extra_new());
    ui_add_filter(dialog, "Disk images", ui_patterns_disk);
    ui_signal_connect_locked(dialog, "response", G_CALLBACK(on_disk_response), nullptr,
                             "\"response\"[G_CALLBACK(on_disk_response)]");
    // Finishing the action on destroy, not in the response handler, covers a successful Save,
    // Close and the window being closed with one handler.
    g_signal_connect(dialog, "destroy",
                     G_CALLBACK(+[](GtkWidget *, gpointer) { ui_action_finish(ACTION_DRIVE_CREATE); }),
                     nullptr);
    gtk_widget_show(dialog);
}

void ui_tape_create_dialog_show(int port)
{
    // A port other than 2 becomes 1, so the messages, the attach and the finished action agree on
    // the port.
    port = port == 2 ? 2 : 1;
    GtkWidget *dialog = save_chooser_new("Create and attach a new tape image");
    GtkWidget *grid = okra_gtk3_grid_new_spaced(-1, -1);
    okra_gtk3_widget_set_margins(grid, 16, 16, 16, 16);
    auto_attach_check = gtk_check_button_new_with_label("Auto-attach tape image");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(auto_attach_check), TRUE);
    gtk_grid_attach(GTK_GRID(grid), auto_attach_check, 0, 0, 1, 1);
    gtk_widget_show_all(grid);
    gtk_file_chooser_set_extra_widget(GTK_FILE_CHOOSER(dialog), grid);
    static const char *patterns[] = {"*.tap", nullptr};
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog),
                                okra_gtk3_file_filter_new("Tape images (*.tap)", patterns, FALSE));
    // The port is carried in the signal data of both handlers, so the tape dialog needs no state
    // of its own beyond the tick box.
    ui_signal_connect_locked(dialog, "response", G_CALLBACK(on_tape_response),
                             GINT_TO_POINTER(port), "\"response\"[G_CALLBACK(on_tape_response)]");
    ui_signal_connect_locked(dialog, "destroy", G_CALLBACK(on_tape_destroy), GINT_TO_POINTER(port),
                             "\"destroy\"[G_CALLBACK(on_tape_destroy)]");
    gtk_widget_show(dialog);
}
