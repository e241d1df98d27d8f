// The fliplist file dialogs: load a list into a unit's fliplist (or every
// unit's, unit -1) and save it. The status text says whether the fliplist
// service took the file.
#include <gtk/gtk.h>

#include "framework/core/lib.h"
#include "storage/autostart/fliplist.h"
#include "ui/core/okra_gtk3.h"
#include "ui/core/ui_windows.h"
#include "ui/core/uithread.h"
#include "ui/actions/uiactions.h"
#include "ui/dialogs/uidialogs.h"
#include "ui/statusbar/uistatusbar.h"

namespace {

// Lets the user pick a file and has the fliplist service read it into, or write it from, a unit's
// list. Both entry points check the unit and share one chooser builder, which packs the unit and
// the direction into a single integer for the response handler. That handler unpacks them, calls
// the service, reports the outcome in the status bar, closes the dialog and finishes the action.
// Nothing is remembered between two dialogs.
const char *fliplist_patterns[] = {"*.[oO][fF][lL]", "*.[lL][sS][tT]", nullptr};
const char *all_patterns[] = {"*", nullptr};

bool valid_unit(int unit)
{
    return unit == -1 || (unit >= 8 && unit <= 11);
}

// Units 8 to 11 have load and save actions of their own, looked up here for drive 0. Unit -1
// finishes none.
void finish(int unit, bool save)
{
    if (unit >= 8) {
        ui_action_finish(save ? ui_action_id_fliplist_save(unit, 0)
                              : ui_action_id_fliplist_load(unit, 0));
    }
}

void on_response(GtkWidget *dialog, gint response, gpointer data)
{
    // Undoes the packing done in show(): saving unit 9 arrives as 19, which gives 9 and an odd
    // bit. Loading for unit -1 arrives as -2, which gives -1 and an even one.
    int unit = GPOINTER_TO_INT(data) >> 1;
    bool save = (GPOINTER_TO_INT(data) & 1) != 0;
    // Stays null after a cancel, and may be null after an accept without a name; the dialog then
    // closes with no status text.
    gchar *path = response == GTK_RESPONSE_ACCEPT
                      ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                      : nullptr;
    if (path != nullptr) {
        bool ok = save ? fliplist_save_list(unit, path) == 0
                       : fliplist_load_file(unit, path, 0) == 0;
        char *text;
        if (save) {
            text = ok ? lib_msprintf("Fliplist (#%d) saved: '%s'", unit, path)
                      : lib_msprintf("Fliplist (#%d) failed to save: '%s'", unit, path);
        } else {
            text = ok ? lib_msprintf("Fliplist (#%d) loaded: '%s'", unit, path)
                      : lib_msprintf("Fliplist (#%d) failed to load: '%s'", unit, path);
        }
        ui_display_statustext(text, true);
        lib_free(text);
        g_free(path);
    }
    gtk_widget_destroy(dialog);
    finish(unit, save);
}

void show(int unit, bool save)
{
    GtkWidget *dialog = gtk_file_chooser_dialog_new(
        "Select flip list file", ui_get_active_window(),
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, save ? "Save" : "Open",
        GTK_RESPONSE_ACCEPT, "Cancel", GTK_RESPONSE_REJECT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // The patterns list both cases of each letter, so LIST.LST and list.lst both match.
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog),
                                okra_gtk3_file_filter_new("Flip lists", fliplist_patterns, FALSE));
    if (save) {
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    } else {
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog),
                                    okra_gtk3_file_filter_new("All files", all_patterns, FALSE));
    }
    // Multiplying by two leaves the lowest bit free for the direction and also works for unit -1.
    ui_signal_connect_locked(dialog, "response", G_CALLBACK(on_response),
                             GINT_TO_POINTER(unit * 2 + (save ? 1 : 0)),
                             "\"response\"[G_CALLBACK(on_response)]");
    gtk_widget_show(dialog);
}

}  // namespace

// A unit other than -1 or 8 to 11 opens no dialog, for loading and saving alike.
void ui_fliplist_load_dialog_show(int unit)
{
    if (valid_unit(unit)) {
        show(unit, false);
    }
}

void ui_fliplist_save_dialog_show(int unit)
{
    if (valid_unit(unit)) {
        show(unit, true);
    }
}
