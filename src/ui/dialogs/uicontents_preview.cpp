// The image contents preview: a one-column tree view whose rows are the
// header, the directory entries and the free block count of an image, each
// row carrying its entry index (-1 for header and free count).
#include "ui/dialogs/uicontents_preview.h"

#include <gtk/gtk.h>

#include <cstring>
#include <string>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "storage/disk/imagecontents.h"
#include "ui/core/cbmfont.h"
#include "ui/core/uithread.h"

namespace {

// Shows what an image holds and turns a chosen row back into an entry number. One preview exists
// at a time in module state: creating it stores the reader and response callbacks, and each update
// reads an image through the reader into a fresh list that replaces the old one. Activating an
// entry row calls the response, while the index query lets the dialog ask for the selection
// itself. Destroying the view resets the state, after which updates do nothing and queries report
// no entry.
enum { COLUMN_TEXT, COLUMN_INDEX, COLUMN_COUNT };

// The callbacks and widgets of the current preview. A null view means that there is none, and the
// public functions test for it.
struct preview_state {
    GtkWidget *dialog;
    ui_contents_reader_t reader;
    ui_contents_response_t response;
    // Passed back unchanged to the response callback, packed into a pointer.
    int data;
    GtkWidget *view;
    std::string listed;  // the file the rows belong to, "" when none
};
preview_state preview;

// Takes ownership of text: the list store makes its own copy, so the string is released here. Only
// strings from the lib allocator may be passed, not literals.
void append_row(GtkListStore *store, char *text, int index)
{
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, COLUMN_TEXT, text, COLUMN_INDEX, index, -1);
    lib_free(text);
}

// Returns a new string that the caller releases with lib_free or hands to append_row.
char *convert(const char *text, int reverse)
{
    return okra_gtk3_petscii_to_utf8_c64pro_upper(reinterpret_cast<const unsigned char *>(text),
                                                  reverse);
}

// The header line: the drive number before the quote plain, the rest reversed.
char *convert_header(const image_contents_t *contents)
{
    char *header = image_contents_header_to_string(contents, 0);
    char *quote = strchr(header, '"');
    char *text;
    // Without a quote there is nothing to split, so the whole line is reversed.
    if (quote == nullptr) {
        text = convert(header, 1);
    } else {
        // The tail is converted first, because the quote is then overwritten to end the head. A
        // header of 0 "GAMES" A1 splits into the digit with its space, shown plain, and the part
        // from the quote on, shown reversed.
        char *tail = convert(quote, 1);
        *quote = '\0';
        char *head = convert(header, 0);
        text = lib_msprintf("%s%s", head, tail);
        lib_free(head);
        lib_free(tail);
    }
    lib_free(header);
    return text;
}

// Appends the rows for one image to the store. The contents returned by the reader belong to this
// function and are destroyed at the end.
void fill(GtkListStore *store, const char *path)
{
    if (preview.reader == nullptr) {
        log_error(LOG_DEFAULT, "no content-get function specified, bailing!");
        return;
    }
    image_contents_t *contents = preview.reader(path);
    if (contents == nullptr) {
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        // Set directly because append_row would free the literal. The index -1 keeps the row from
        // being taken for an entry.
        gtk_list_store_set(store, &iter, COLUMN_TEXT, "<CANNOT READ IMAGE CONTENTS>",
                           COLUMN_INDEX, -1, -1);
        return;
    }
    append_row(store, convert_header(contents), -1);
    // Counts directory entries only, so the first file has index 0 although it sits in row 1,
    // below the header.
    int index = 0;
    for (image_contents_file_list_t *e = contents->file_list; e != nullptr; e = e->next) {
        char *line = image_contents_file_to_string(e, 0);
        append_row(store, convert(line, 0), index++);
        lib_free(line);
    }
    // A negative count means that there is none to show, and the line is left out; 0 is still
    // printed.
    if (contents->blocks_free >= 0) {
        char *line = lib_msprintf("%d BLOCKS FREE.", contents->blocks_free);
        append_row(store, convert(line, 0), -1);
        lib_free(line);
    }
    image_contents_destroy(contents);
}

int row_index(GtkTreeModel *model, GtkTreeIter *iter)
{
    int index = -1;
    gtk_tree_model_get(model, iter, COLUMN_INDEX, &index, -1);
    return index;
}

void on_row_activated(GtkTreeView *view, GtkTreePath *path, GtkTreeViewColumn *column,
                      gpointer data)
{
    GtkTreeModel *model = gtk_tree_view_get_model(view);
    GtkTreeIter iter;
    if (model == nullptr || !gtk_tree_model_get_iter(model, &iter, path)) {
        return;
    }
    int autostart = 0;
    resources_get_int("AutostartOnDoubleClick", &autostart);
    // The header, the free count and the error row carry -1, so activating them does nothing.
    if (row_index(model, &iter) >= 0 && preview.response != nullptr) {
        preview.response(preview.dialog,
                         autostart ? UI_RESPONSE_AUTOSTART_ENTRY : UI_RESPONSE_LOAD_ENTRY,
                         GINT_TO_POINTER(preview.data));
    }
}

// Creates the view with an empty list, so a model is in place before the first update.
GtkWidget *tree_view_new(GtkWidget *scrolled)
{
    GtkListStore *store = gtk_list_store_new(COLUMN_COUNT, G_TYPE_STRING, G_TYPE_INT);
    GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    GtkCellRenderer *renderer = gtk_cell_renderer_text_new();
    // The fixed cell height and zero padding set the rows close together, like lines on a text
    // screen.
    g_object_set(renderer, "font", "C64 Pro Mono 10", "scale", 1.0, "height", 10, "ypad", 0,
                 "yalign", 0.0, nullptr);
    GtkTreeViewColumn *column =
        gtk_tree_view_column_new_with_attributes("Contents", renderer, "text", COLUMN_TEXT,
                                                 nullptr);
    gtk_tree_view_column_set_spacing(column, 0);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
    gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(view), FALSE);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
    gtk_tree_view_set_headers_clickable(GTK_TREE_VIEW(view), FALSE);
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)),
                                GTK_SELECTION_SINGLE);
    gtk_widget_set_vexpand(view, TRUE);
    GtkScrolledWindow *sw = GTK_SCROLLED_WINDOW(scrolled);
    // Tied to the scrolled window's adjustments so that moving the keyboard focus scrolls the
    // focused part into view.
    gtk_container_set_focus_vadjustment(GTK_CONTAINER(view), gtk_scrolled_window_get_vadjustment(sw));
    gtk_container_set_focus_hadjustment(GTK_CONTAINER(view), gtk_scrolled_window_get_hadjustment(sw));
    ui_signal_connect_locked(view, "row-activated", G_CALLBACK(on_row_activated), nullptr,
                             "\"row-activated\"[G_CALLBACK(on_row_activated)]");
    return view;
}

}  // namespace

GtkWidget *ui_image_contents_preview_new(GtkWidget *dialog, ui_contents_reader_t reader,
                                         ui_contents_response_t response, int data)
{
    // Replaces the whole state, so an earlier preview that still exists gets no further updates.
    preview = {dialog, reader, response, data, nullptr, {}};
    GtkWidget *grid = gtk_grid_new();  // the chooser's file list takes the room left
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), "<b>Image contents</b>");
    gtk_grid_attach(GTK_GRID(grid), label, 0, 0, 1, 1);
    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_widget_set_size_request(scrolled, 420, -1);
    gtk_widget_set_vexpand(scrolled, TRUE);
    preview.view = tree_view_new(scrolled);
    // The state is reset only if it still belongs to this view; a late destroy of an older preview
    // must not wipe a newer one.
    g_signal_connect(preview.view, "destroy", G_CALLBACK(+[](GtkWidget *w, gpointer) {
                         if (preview.view == w) {
                             preview = {};
                         }
                     }),
                     nullptr);
    gtk_container_add(GTK_CONTAINER(scrolled), preview.view);
    gtk_grid_attach(GTK_GRID(grid), scrolled, 0, 1, 1, 1);
    gtk_widget_show_all(grid);
    return grid;
}

// Lists the image at path. A null path or a directory empties the view.
void ui_image_contents_preview_update(const char *path)
{
    if (preview.view == nullptr) {
        return;
    }
    // Filled before it is attached, so the view does not have to follow each added row.
    GtkListStore *store = gtk_list_store_new(COLUMN_COUNT, G_TYPE_STRING, G_TYPE_INT);
    // Cleared first, so that listed stays empty when nothing is read.
    preview.listed.clear();
    if (path != nullptr && !g_file_test(path, G_FILE_TEST_IS_DIR)) {
        fill(store, path);
        // Set even when the reader failed and only the error row is shown.
        preview.listed = path;
    }
    // The view takes its own reference and drops the previous list, so the local reference is
    // released next.
    gtk_tree_view_set_model(GTK_TREE_VIEW(preview.view), GTK_TREE_MODEL(store));
    g_object_unref(store);
}

// Gives the entry index of the selected row, so the third file gives 2. It is -1 without a preview
// or a selection, and for rows that are no entries.
int ui_image_contents_preview_get_index(void)
{
    if (preview.view == nullptr) {
        return -1;
    }
    GtkTreeModel *model;
    GtkTreeIter iter;
    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(preview.view));
    if (!gtk_tree_selection_get_selected(selection, &model, &iter)) {
        return -1;
    }
    int index = row_index(model, &iter);
    int rows = gtk_tree_model_iter_n_children(model, nullptr);
    return index < 0 || index > rows ? -1 : index;
}

// Compares the path text exactly, so another spelling of the same file counts as a different one.
bool ui_image_contents_preview_lists(const char *path)
{
    return preview.view != nullptr && path != nullptr && !preview.listed.empty()
           && preview.listed == path;
}
