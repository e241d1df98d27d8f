// File name patterns of the media dialogs.
#include "ui/dialogs/uiattach_filters.h"

#include "ui/core/okra_gtk3.h"

// Glob lists for the file choosers and two helpers that put them to use. Each list spells out both
// letter cases in brackets, since GTK matches patterns by case, and ends in a null pointer that
// marks its end. ui_add_filter turns a list into a filter on a chooser, and ui_lastdir_set_open
// takes a chooser back to a remembered place.
const char *const ui_patterns_disk[] = {
    "*.[dD]64", "*.[dD]67", "*.[dD]71", "*.[dD]8[0-2]", "*.[dD]1[mM]", "*.[dD]2[mM]",
    "*.[dD]4[mM]", "*.[dD][hH][dD]", "*.[gG]64", "*.[gG]71", "*.[gG]41", "*.[pP]64", nullptr};
const char *const ui_patterns_tape[] = {"*.[tT]64", "*.[tT][aA][pP]", nullptr};
const char *const ui_patterns_cart[] = {"*.[cC][rR][tT]", "*.[bB][iI][nN]", nullptr};
// The second pattern takes two digits after the P, so names from .p00 to .p99 match.
const char *const ui_patterns_program[] = {"*.[pP][rR][gG]", "*.[pP][0-9][0-9]", nullptr};
const char *const ui_patterns_snapshot[] = {"*.[oO][sS][fF]", nullptr};
const char *const ui_patterns_archive[] = {"*.[aA][rR][kK]", "*.[lL][nN][xX]", "[1-4]1*",
                                           "[1-6]!!*", "[a-z]!*", nullptr};
const char *const ui_patterns_compressed[] = {"*7[zZ]", "*.[bB][zZ]2", "*.[gG][zZ]",
                                              "*.[rR][aA][rR]", "*.[zZ]", "*.[zZ][iI][pP]",
                                              nullptr};
const char *const ui_patterns_all[] = {"*", nullptr};

GtkFileFilter *ui_add_filter(GtkWidget *chooser, const char *name, const char *const *patterns)
{
    GtkFileFilter *filter =
        okra_gtk3_file_filter_new(name, const_cast<const char **>(patterns), FALSE);
    // The chooser takes over the filter's floating reference, so the returned pointer is borrowed
    // and must not be unreferenced by the caller.
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    return filter;
}

void ui_lastdir_set_open(GtkWidget *chooser, gchar **folder, gchar **file)
{
    // A file name without a folder is ignored, because the path below is built from both.
    if (*folder == nullptr) {
        return;
    }
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), *folder);
    if (*file != nullptr) {
        gchar *path = g_build_filename(*folder, *file, nullptr);
        gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), path);
        g_free(path);
    }
}
