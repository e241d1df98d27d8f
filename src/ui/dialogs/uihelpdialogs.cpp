// The help group's read-only dialogs: command-line options, compile-time
// features and About.
#include <gtk/gtk.h>
#include <pango/pango.h>
#include <sys/utsname.h>

#include <cairo.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/settings/cmdline.h"
#include "framework/machine/credits.h"
#include "framework/settings/initcmdline.h"
#include "framework/core/lib.h"
#include "ui/core/ui_windows.h"
#include "ui/core/uidata.h"
#include "ui/core/uithread.h"
#include "ui/actions/uiactions.h"
#include "ui/dialogs/uihelpdialogs.h"

namespace {

// Builds three modal, read-only windows from data the program already has: the command-line option
// table, the compile-time feature list, and the version and credits. Two of them share a common
// frame with a Close button, and About uses GTK's own dialog. In all three a response destroys the
// dialog, and the destroy handler then finishes the action whose id it was given. The functions
// return the dialog already shown, without waiting for it to close.
constexpr int ACTION_HELP_ABOUT = 124;
constexpr int ACTION_HELP_COMMAND_LINE = 125;
constexpr int ACTION_HELP_COMPILE_TIME = 126;

// `data` is the action id itself, packed into the pointer, so one handler serves the three dialogs
// and there is nothing to free.
void on_dialog_destroy(GtkWidget *widget, gpointer data)
{
    ui_action_finish(GPOINTER_TO_INT(data));
}

// GTK dialogs do not close themselves on a response. Destroying the dialog here leads on to
// on_dialog_destroy, so the action is not finished in this handler too.
void on_close_response(GtkDialog *dialog, gint response, gpointer data)
{
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Asks for at least 800 by 600 pixels, since a scrolled window would otherwise shrink well below
// the size of its content.
GtkWidget *scrolled(GtkWidget *child)
{
    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_widget_set_size_request(sw, 800, 600);
    gtk_container_add(GTK_CONTAINER(sw), child);
    return sw;
}

// Makes the frame with its handlers connected but does not show it: the caller packs the content
// and then calls gtk_widget_show_all.
GtkWidget *close_dialog(const char *title, int action)
{
    GtkWidget *dialog = gtk_dialog_new_with_buttons(title, ui_get_active_window(),
                                                    GTK_DIALOG_MODAL, "Close",
                                                    GTK_RESPONSE_CLOSE, nullptr);
    g_signal_connect(dialog, "response", G_CALLBACK(on_close_response), nullptr);
    ui_signal_connect_locked(dialog, "destroy", G_CALLBACK(on_dialog_destroy),
                             GINT_TO_POINTER(action),
                             "\"destroy\"[G_CALLBACK(on_dialog_destroy)]");
    return dialog;
}

// Sort order of a text column: NULL and the empty text count as equal and come before other text,
// which is compared by the rules of the user's locale. So NULL against "" gives 0, "" against
// "abc" gives -1, and the reverse gives 1.
gint compare_utf8(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer column)
{
    gchar *x = nullptr, *y = nullptr;
    // The column number comes in as the user data, which lets one function sort the three columns.
    // The two strings fetched below are copies and have to be freed.
    gint c = GPOINTER_TO_INT(column);
    gtk_tree_model_get(model, a, c, &x, -1);
    gtk_tree_model_get(model, b, c, &y, -1);
    int result;
    if (x == nullptr || *x == '\0') {
        result = (y == nullptr || *y == '\0') ? 0 : -1;
    } else if (y == nullptr || *y == '\0') {
        result = 1;
    } else {
        result = g_utf8_collate(x, y);
    }
    g_free(x);
    g_free(y);
    return result;
}

}  // namespace

GtkWidget *ui_cmdline_options_dialog_show(void)
{
    char title[256];
    snprintf(title, sizeof title, "%s command line options", "C64");
    GtkWidget *dialog = close_dialog(title, ACTION_HELP_COMMAND_LINE);
    GtkWidget *view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 16);
    gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), 16);
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    // Weight 700 is bold. The tags are created by name first because the insert calls in the loop
    // look them up by name.
    gtk_text_buffer_create_tag(buffer, "name_tag", "weight", 700, nullptr);
    gtk_text_buffer_create_tag(buffer, "inv_tag", "weight", 700, "foreground", "red", nullptr);
    gtk_text_buffer_create_tag(buffer, "desc_tag", "left-margin", 48, "family", "sans-serif",
                               nullptr);
    GtkTextIter end;
    int count = cmdline_get_num_options();
    for (int i = 0; i < count; i++) {
        const char *name = cmdline_options_get_name(i);
        const char *param = cmdline_options_get_param(i);
        const char *desc = cmdline_options_get_description(i);
        // A new end iterator is fetched before each insert, so name, parameter, description and
        // blank line are appended in reading order.
        gtk_text_buffer_get_end_iter(buffer, &end);
        // A name that does not begin with '-' is shown in red, which makes an odd table entry
        // stand out.
        gtk_text_buffer_insert_with_tags_by_name(buffer, &end, name, -1,
                                                 name[0] == '-' ? "name_tag" : "inv_tag",
                                                 nullptr);
        std::string rest;
        // The parameter follows the name on the same line without a tag: a parameter "<n>" gives "
        // <n>" and a line break, and an option without one gives the line break only.
        if (param != nullptr && *param != '\0') {
            rest = std::string(" ") + param;
        }
        rest += "\n";
        gtk_text_buffer_get_end_iter(buffer, &end);
        gtk_text_buffer_insert(buffer, &end, rest.c_str(), -1);
        // An option without a description is named on stderr and gets a placeholder, so the entry
        // keeps its layout in the window.
        if (desc == nullptr || *desc == '\0') {
            fprintf(stderr, "no desc for '%s'\n", name);
            desc = "[DESCRIPTION MISSING]";
        }
        gtk_text_buffer_get_end_iter(buffer, &end);
        gtk_text_buffer_insert_with_tags_by_name(buffer, &end, desc, -1, "desc_tag", nullptr);
        gtk_text_buffer_get_end_iter(buffer, &end);
        gtk_text_buffer_insert(buffer, &end, "\n\n", -1);
    }
    GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_box_pack_start(GTK_BOX(content), scrolled(view), TRUE, TRUE, 0);
    gtk_widget_show_all(dialog);
    return dialog;
}

GtkWidget *ui_compile_time_features_dialog_show(void)
{
    char title[256];
    snprintf(title, sizeof title, "%s compile time features", "C64");
    GtkWidget *dialog = close_dialog(title, ACTION_HELP_COMPILE_TIME);
    GtkListStore *store = gtk_list_store_new(3, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
    // The list ends at the entry whose name is null. The columns filled here are description,
    // symbol and yes or no, in the same order as the headers further down.
    for (const feature_list_t *f = feature_list_get(); f->name != nullptr; f++) {
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        gtk_list_store_set(store, &iter, 0, f->description, 1, f->name, 2,
                           f->enabled ? "yes" : "no", -1);
    }
    // The sort functions are installed before a sort column is chosen, so the first sort already
    // uses compare_utf8.
    for (int c = 0; c < 3; c++) {
        gtk_tree_sortable_set_sort_func(GTK_TREE_SORTABLE(store), c, compare_utf8,
                                        GINT_TO_POINTER(c), nullptr);
    }
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(store), 1, GTK_SORT_ASCENDING);
    GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    // The view holds its own reference to the store. Dropping this one leaves the view as the
    // owner, and the store goes away with it.
    g_object_unref(store);
    const char *headers[] = {"Description", "Symbol", "Defined"};
    for (int c = 0; c < 3; c++) {
        GtkTreeViewColumn *column = gtk_tree_view_column_new_with_attributes(
            headers[c], gtk_cell_renderer_text_new(), "text", c, nullptr);
        // Links the header to the store column of the same number, so a click on "Defined" sorts
        // by column 2.
        gtk_tree_view_column_set_sort_column_id(column, c);
        gtk_tree_view_column_set_clickable(column, TRUE);
        gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
    }
    GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_box_pack_start(GTK_BOX(content), scrolled(view), TRUE, TRUE, 0);
    gtk_widget_show_all(dialog);
    return dialog;
}

// Fills four texts from uname and also prints them to stdout. When uname fails it returns false
// and the texts are left empty.
bool ui_get_host_system_info(char info[4][1024])
{
    // The size is written out because an array parameter is only a pointer here, and sizeof would
    // not give the whole 4096 bytes.
    memset(info, 0, 4 * 1024);
    struct utsname u;
    if (uname(&u) != 0) {
        return false;
    }
    printf("sysname = '%s'\n", u.sysname);
    printf("release = '%s'\n", u.release);
    printf("version = '%s'\n", u.version);
    printf("machine = '%s'\n", u.machine);
    snprintf(info[0], 1024, "%s", u.sysname);
    // Version goes into slot 1 and release into slot 2, unlike the print order above;
    // ui_about_version_text relies on these slots.
    snprintf(info[1], 1024, "%s", u.version);
    snprintf(info[2], 1024, "%s", u.release);
    snprintf(info[3], 1024, "%s", u.machine);
    return true;
}

std::string ui_about_version_text(bool with_host)
{
    char text[8192];
    // The GTK and GLib numbers are macros fixed when the program is built, while Cairo and Pango
    // report the libraries in use at run time.
    int n = snprintf(text, sizeof text, "%s\n(GTK3 %d.%d.%d, GLib %d.%d.%d, Cairo %s, Pango %s)",
                     "3.10", GTK_MAJOR_VERSION, GTK_MINOR_VERSION, GTK_MICRO_VERSION,
                     GLIB_MAJOR_VERSION, GLIB_MINOR_VERSION, GLIB_MICRO_VERSION,
                     cairo_version_string(), pango_version_string());
    char info[4][1024];
    // snprintf returns the length it needed, which can exceed the buffer. The host lines are added
    // only when the first part fitted, because text + n would otherwise point past the end.
    if (with_host && n > 0 && (size_t)n < sizeof text && ui_get_host_system_info(info)) {
        // Slots 0 and 2 share a line, so system name Linux and release 6.1.0 read "Linux 6.1.0";
        // version and machine follow on lines of their own.
        snprintf(text + n, sizeof text - (size_t)n, "\n\n%s %s\n%s\n%s", info[0], info[2],
                 info[1], info[3]);
    }
    return text;
}

GtkWidget *ui_about_dialog_show(void)
{
    GtkWidget *about = gtk_about_dialog_new();
    gtk_window_set_transient_for(GTK_WINDOW(about), ui_get_active_window());
    gtk_window_set_modal(GTK_WINDOW(about), TRUE);
    gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(about), "OKRA");
    gtk_window_set_title(GTK_WINDOW(about), "About OKRA");
    GdkPixbuf *logo = uidata_get_pixbuf("okra-logo-black.svg");
    // Without the logo the dialog is still built. The dialog takes its own reference, so the one
    // held here is given back.
    if (logo != nullptr) {
        gtk_about_dialog_set_logo(GTK_ABOUT_DIALOG(about), logo);
        g_object_unref(logo);
    }
    std::string version = ui_about_version_text(true);
    gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(about), version.c_str());
    char comments[256];
    snprintf(comments, sizeof comments, "The %s Emulator", "Commodore 64");
    gtk_about_dialog_set_comments(GTK_ABOUT_DIALOG(about), comments);
    gtk_about_dialog_set_license_type(GTK_ABOUT_DIALOG(about), GTK_LICENSE_GPL_2_0);
    // Works on a copy of the credits list. The copy is stored on the dialog as "Credits" with a
    // free function, so it lives as long as the dialog and is released with it.
    gchar **credits = g_strdupv(const_cast<gchar **>(credits_team_members));
    gtk_about_dialog_set_authors(GTK_ABOUT_DIALOG(about), const_cast<const gchar **>(credits));
    g_object_set_data_full(G_OBJECT(about), "Credits", credits,
                           [](gpointer p) { g_strfreev(static_cast<gchar **>(p)); });
    gtk_about_dialog_set_website(GTK_ABOUT_DIALOG(about), "https://okra.invalid/");
    gtk_about_dialog_set_website_label(GTK_ABOUT_DIALOG(about), "The OKRA website");
    gtk_about_dialog_set_copyright(GTK_ABOUT_DIALOG(about), "Copyright the OKRA developers");
    g_signal_connect(about, "response", G_CALLBACK(on_close_response), nullptr);
    ui_signal_connect_locked(about, "destroy", G_CALLBACK(on_dialog_destroy),
                             GINT_TO_POINTER(ACTION_HELP_ABOUT),
                             "\"destroy\"[G_CALLBACK(on_dialog_destroy)]");
    gtk_widget_show_all(about);
    return about;
}
