// The two questions the emulation asks and waits for: what to do after a CPU
// JAM, and whether a disk image may grow by the tracks the drive wrote.
#include <gtk/gtk.h>

#include "framework/host/archdep.h"
#include "framework/core/mainlock.h"
#include "ui/core/okra_gtk3.h"
#include "ui/core/ui_windows.h"

namespace {

enum { JAM_CONTINUE = 1, JAM_RESET_CPU, JAM_POWER_CYCLE, JAM_MONITOR, JAM_QUIT };

GtkWidget *question(GtkWindow *parent, const char *title, const char *message)
{
    GtkWidget *dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog), title);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    if (parent != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    }
    GtkWidget *label = gtk_label_new(message);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_box_pack_start(GTK_BOX(content), label, FALSE, FALSE, 16);
    gtk_widget_show_all(content);
    return dialog;
}

}  // namespace

int jam_dialog_run(GtkWindow *parent, const char *message)
{
    GtkWidget *dialog = question(parent, "D'OH!", message);
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Continue", JAM_CONTINUE, "Reset machine CPU",
                           JAM_RESET_CPU, "Power cycle machine", JAM_POWER_CYCLE,
                           "Activate monitor", JAM_MONITOR, "Quit", JAM_QUIT, nullptr);
    // Enter answers as closing the window does: the machine stays as it is.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), JAM_CONTINUE);
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    switch (response) {
    case JAM_RESET_CPU:
        return 0;
    case JAM_POWER_CYCLE:
        return 1;
    case JAM_MONITOR:
        return 2;
    case JAM_QUIT: {
        int depth = mainlock_release_all();
        archdep_okra_exit(0);
        mainlock_restore(depth);
        return 3;
    }
    default:
        return 3;  // "Continue" and a closed window
    }
}

int extend_image_dialog_run(GtkWindow *parent, const char *text)
{
    GtkWidget *dialog = question(ui_get_active_window(), "Extend disk image?", text);
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "No, do not extend", 0, "Yes, extend", 1, nullptr);
    // Enter leaves the image file as it is, as closing the window does.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    switch (response) {
    case 1:
        return 1;
    case 0:
    case GTK_RESPONSE_DELETE_EVENT:
        return 0;
    default:
        return -1;
    }
}
