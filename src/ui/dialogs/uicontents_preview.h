// The directory of a disk or tape image beside a file chooser, in the
// Commodore font. One preview exists at a time: the next dialog that makes
// one takes over its state. UI thread, main lock held.
#pragma once

#include <gtk/gtk.h>

struct image_contents_s;

typedef struct image_contents_s *(*ui_contents_reader_t)(const char *path);
typedef void (*ui_contents_response_t)(GtkWidget *dialog, gint response, gpointer data);

// Response ids of a double click on a directory entry.
#define UI_RESPONSE_AUTOSTART_ENTRY 3
#define UI_RESPONSE_LOAD_ENTRY 4

// A double click on an entry calls `response` with the dialog, 3 (autostart)
// or 4 (load only) by "AutostartOnDoubleClick", and `data`.
GtkWidget *ui_image_contents_preview_new(GtkWidget *dialog, ui_contents_reader_t reader,
                                         ui_contents_response_t response, int data);
// Lists the image at `path` (locale encoding); NULL or a folder empties it.
void ui_image_contents_preview_update(const char *path);
// The listing index of the selected entry (0 the first file), or -1 when none
// or a header row is selected.
int ui_image_contents_preview_get_index(void);
// Whether the rows are those of the file at `path` (locale encoding). The
// chooser's file can differ from the one it last previewed: a name typed in
// its location bar moves no cursor.
bool ui_image_contents_preview_lists(const char *path);
