// File name patterns of the attach and create dialogs; each list ends with
// NULL.
#pragma once

#include <gtk/gtk.h>

extern const char *const ui_patterns_disk[];
extern const char *const ui_patterns_tape[];
extern const char *const ui_patterns_cart[];
extern const char *const ui_patterns_program[];
extern const char *const ui_patterns_snapshot[];
extern const char *const ui_patterns_archive[];
extern const char *const ui_patterns_compressed[];
extern const char *const ui_patterns_all[];

// A filter named `name` (its patterns not shown) added to the chooser.
GtkFileFilter *ui_add_filter(GtkWidget *chooser, const char *name, const char *const *patterns);

// The remembered folder and file of an open chooser: the folder shown and the
// file selected in it (lastdir_set proposes a name, which only save choosers
// have).
void ui_lastdir_set_open(GtkWidget *chooser, gchar **folder, gchar **file);
