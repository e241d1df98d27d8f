// The environment page: the process's working folder, the log and the
// logging of the unstable opcodes ANE and LXA.
//
// The working folder entry changes the folder at every edit that names a
// folder it can enter, and underlines a text that names none (the previous
// folder stays in force). A relative name is read from the folder that was
// in force when the page was built, so that a text names the same folder
// however often the folder changed while it was typed.
#include <cstring>
#include <unistd.h>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/core/ui_windows.h"
#include "ui/core/uithread.h"
#include "ui/settings/uisettings.h"

namespace {

// Builds a settings page from a working folder entry, a log block and two opcode logging groups.
// The folder entry carries its state as object data: the folder that relative texts start from,
// the underline provider and a flag telling whether that provider is attached. An edit goes to
// on_cwd_changed, which tries the folder and passes the outcome to mark_entry; the icon's dialog
// takes the same path by setting the text. The log block keeps its two switches in a file-wide
// struct so that the file name handler can flip them, and the page's destroy handler clears that
// struct.
const char *const wavy_css = "entry { text-decoration: crimson wavy underline; }";

// The present page's log switches, which a log file name "-" turns.
struct page_t {
    // Borrowed from the page's grid, which holds the widget; on_page_destroy resets the pointer.
    GtkWidget *log_to_file = nullptr;
    // Assigned after log_to_file while the page is built, so a value here means that both switches
    // exist. That is why on_log_file_changed tests this one alone.
    GtkWidget *log_to_stdout = nullptr;
};
page_t page;

// Returns a provider whose one reference belongs to the caller, or null when GTK rejects the CSS.
// The parse error is logged and the page goes on without an underline, since mark_entry does
// nothing without a provider.
GtkCssProvider *create_css_provider(const char *css)
{
    GtkCssProvider *provider = gtk_css_provider_new();
    GError *err = nullptr;
    // The length -1 tells GTK that the text ends at its null character.
    if (!gtk_css_provider_load_from_data(provider, css, -1, &err)) {
        log_error(LOG_DEFAULT, "%s(): %s", "create_css_provider", err->message);
        g_error_free(err);
        g_object_unref(provider);
        return nullptr;
    }
    return provider;
}

// Adds the underline once however often the text is found bad, so that one
// removal takes it away.
void mark_entry(GtkWidget *entry, bool bad)
{
    auto *provider = static_cast<GtkCssProvider *>(g_object_get_data(G_OBJECT(entry), "Wavy"));
    // The flag stores the entry's own pointer as a non-null marker, so what counts is whether it
    // is there. When marked equals bad the style is already right: a second bad text in a row adds
    // nothing, and a good text after a good one removes nothing.
    bool marked = g_object_get_data(G_OBJECT(entry), "WavyShown") != nullptr;
    if (provider == nullptr || marked == bad) {
        return;
    }
    GtkStyleContext *context = gtk_widget_get_style_context(entry);
    if (bad) {
        // User priority outranks theme and application styles, so the underline wins over the
        // theme's own look for entries.
        gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_USER);
    } else {
        gtk_style_context_remove_provider(context, GTK_STYLE_PROVIDER(provider));
    }
    g_object_set_data(G_OBJECT(entry), "WavyShown", bad ? entry : nullptr);
}

// Makes the entry's text the working folder; one that cannot be entered is
// underlined and changes nothing.
void on_cwd_changed(GtkEditable *editable, gpointer data)
{
    GtkWidget *entry = GTK_WIDGET(editable);
    const char *text = gtk_entry_get_text(GTK_ENTRY(entry));
    const char *base = static_cast<const char *>(g_object_get_data(G_OBJECT(entry), "Base"));
    bool ok = false;
    // An empty text fails without a call to chdir, so clearing the entry underlines it and leaves
    // the folder as it was.
    if (text[0] != '\0') {
        // With the base /home/u/a, the text "b" tries /home/u/a/b, and going on to "b/c" tries
        // /home/u/a/b/c. Read from the current folder, which is b by then, the second text would
        // look for /home/u/a/b/b/c.
        gchar *path = g_path_is_absolute(text) || base == nullptr
                          ? g_strdup(text)
                          : g_build_filename(base, text, nullptr);
        // chdir moves the whole process, so relative paths opened elsewhere in the program are
        // read from the new folder too.
        ok = chdir(path) == 0;
        g_free(path);
    }
    mark_entry(entry, !ok);
}

// Gives back the reference that create_css_provider returned, as "Wavy" is stored without a free
// function. A style context that still has the provider attached holds a reference of its own.
void on_cwd_destroy(GtkWidget *entry, gpointer data)
{
    auto *provider = static_cast<GtkCssProvider *>(g_object_get_data(G_OBJECT(entry), "Wavy"));
    if (provider != nullptr) {
        g_object_unref(provider);
    }
}

// gtk_dialog_run waits in a nested main loop until the dialog is answered or closed. Any answer
// but Accept leaves the entry and the working folder as they are.
void on_cwd_icon_press(GtkEntry *entry, GtkEntryIconPosition position, GdkEvent *event,
                       gpointer data)
{
    GtkWidget *dialog = gtk_file_chooser_dialog_new(
        "Select working directory", ui_get_active_window(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
        "Accept", GTK_RESPONSE_ACCEPT, "Cancel", GTK_RESPONSE_CANCEL, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // Opens the dialog at the folder in force, which differs from the entry's text while that text
    // is underlined.
    gchar *cwd = g_get_current_dir();
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), cwd);
    g_free(cwd);
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        // The name is a new string to be freed here, or null when the choice has no local path. It
        // is absolute, so on_cwd_changed does not join it to the base.
        gchar *folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (folder != nullptr) {
            gtk_entry_set_text(entry, folder);  // which enters it
            g_free(folder);
        }
    }
    gtk_widget_destroy(dialog);
}

// The text is set before "changed" is connected, so filling the entry does not call chdir.
GtkWidget *cwd_entry(void)
{
    GtkWidget *entry = gtk_entry_new();
    gchar *cwd = g_get_current_dir();
    gtk_entry_set_text(GTK_ENTRY(entry), cwd);
    // The entry takes over cwd and releases it with g_free, so it must not be freed here. The
    // string stays the base for relative texts even after the working folder has moved.
    g_object_set_data_full(G_OBJECT(entry), "Base", cwd, g_free);
    gtk_widget_set_hexpand(entry, TRUE);
    gtk_entry_set_icon_from_icon_name(GTK_ENTRY(entry), GTK_ENTRY_ICON_SECONDARY,
                                      "document-open-symbolic");
    gtk_entry_set_icon_tooltip_markup(GTK_ENTRY(entry), GTK_ENTRY_ICON_SECONDARY,
                                      "Select working directory");
    GtkCssProvider *provider = create_css_provider(wavy_css);
    // A null provider reads back the same as missing data, and both mark_entry and on_cwd_destroy
    // check for that.
    g_object_set_data(G_OBJECT(entry), "Wavy", provider);
    g_signal_connect(entry, "changed", G_CALLBACK(on_cwd_changed), nullptr);
    g_signal_connect(entry, "icon-press", G_CALLBACK(on_cwd_icon_press), nullptr);
    g_signal_connect(entry, "destroy", G_CALLBACK(on_cwd_destroy), nullptr);
    return entry;
}

// The folder of the log file as a URI; NULL for "-" (standard output).
gchar *log_folder_uri(const char *name)
{
    if (name != nullptr && strcmp(name, "-") == 0) {
        return nullptr;
    }
    char *fallback = nullptr;
    // An unset or empty name stands for the default log file. Its path is allocated here and must
    // live until the folder has been taken from it, so it is released at the end with lib_free.
    if (name == nullptr || name[0] == '\0') {
        fallback = archdep_default_logfile();
        name = fallback;
    }
    gchar *folder = g_path_get_dirname(name);
    gchar *absolute = g_canonicalize_filename(folder, nullptr);
    // The root folder already ends in a slash and is kept as it is, so it does not become "//".
    gchar *with_end = g_str_has_suffix(absolute, "/") ? g_strdup(absolute)
                                                      : g_strconcat(absolute, "/", nullptr);
    // A path that cannot be turned into a URI also gives null, and on_launcher_clicked then opens
    // nothing, just as for standard output.
    gchar *uri = g_filename_to_uri(with_end, nullptr, nullptr);
    g_free(with_end);
    g_free(absolute);
    g_free(folder);
    lib_free(fallback);
    return uri;
}

// Reads the setting at the click rather than when the page is built, so it follows later changes
// of the log file name.
void on_launcher_clicked(GtkWidget *button, gpointer data)
{
    const char *name = nullptr;
    resources_get_string("LogFileName", &name);
    gchar *uri = log_folder_uri(name);
    if (uri == nullptr) {
        return;
    }
    GError *err = nullptr;
    if (!gtk_show_uri_on_window(ui_get_active_window(), uri, GDK_CURRENT_TIME, &err)) {
        log_error(LOG_DEFAULT, "failed to lauch file manager to view directory: %s",
                  err != nullptr ? err->message : "");
        g_clear_error(&err);
    }
    g_free(uri);
}

// Acts when the whole text is "-": output goes to stdout instead of a file. Other names leave both
// switches as the user set them, so going back from "-" to a file name does not switch file
// logging on again.
void on_log_file_changed(GtkEditable *editable, gpointer data)
{
    if (strcmp(gtk_entry_get_text(GTK_ENTRY(editable)), "-") != 0
        || page.log_to_stdout == nullptr) {
        return;
    }
    okra_gtk3_resource_check_button_set(page.log_to_stdout, TRUE);
    okra_gtk3_resource_check_button_set(page.log_to_file, FALSE);
}

// With the pointers cleared, on_log_file_changed finds null and returns instead of reaching for a
// widget that is gone.
void on_page_destroy(GtkWidget *widget, gpointer data)
{
    page = page_t{};
}

GtkWidget *markup_label(const char *markup)
{
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    return label;
}

GtkWidget *spaced_grid(void)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    return grid;
}

GtkWidget *log_box(void)
{
    // Pairs each label with the LogLimit value it selects; the row with a null label ends the
    // list.
    static const okra_gtk3_combo_entry_int_t limits[] = {
        {"Silent", 95}, {"Standard", 159}, {"Verbose", 191}, {"Debug", 255}, {nullptr, -1}};

    GtkWidget *grid = spaced_grid();
    gtk_grid_attach(GTK_GRID(grid), markup_label("<b>OKRA log</b>"), 0, 0, 2, 1);
    page.log_to_file = okra_gtk3_resource_check_button_new("LogToFile", "Log to file");
    gtk_grid_attach(GTK_GRID(grid), page.log_to_file, 0, 1, 1, 1);

    GtkWidget *file = okra_gtk3_resource_filechooser_new("LogFileName",
                                                         GTK_FILE_CHOOSER_ACTION_SAVE);
    okra_gtk3_resource_filechooser_set_custom_title(file, "Select or create log file");
    const char *name = nullptr;
    // With no file name set, the dialog is pointed at the user's state folder. A failed read of
    // the setting skips this too.
    if (resources_get_string("LogFileName", &name) == 0 && (name == nullptr || *name == '\0')) {
        okra_gtk3_resource_filechooser_set_directory(file, archdep_user_state_path());
    }
    char *placeholder = archdep_default_logfile();
    // Shows which file an empty name stands for, the same default that log_folder_uri falls back
    // to. GTK copies the text, so it can be freed at once.
    gtk_entry_set_placeholder_text(GTK_ENTRY(file), placeholder);
    lib_free(placeholder);
    gtk_grid_attach(GTK_GRID(grid), file, 1, 1, 3, 1);

    GtkWidget *limit_label = gtk_label_new("Log limit");
    gtk_widget_set_halign(limit_label, GTK_ALIGN_END);
    gtk_grid_attach(GTK_GRID(grid), limit_label, 1, 2, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), okra_gtk3_resource_combo_int_new("LogLimit", limits), 2, 2,
                    1, 1);
    GtkWidget *buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_box_set_spacing(GTK_BOX(buttons), 8);
    gtk_widget_set_halign(buttons, GTK_ALIGN_END);
    GtkWidget *launcher = gtk_button_new_with_label("Open directory containing log file");
    ui_signal_connect_locked(launcher, "clicked", G_CALLBACK(on_launcher_clicked), nullptr,
                             "\"clicked\"[G_CALLBACK(on_launcher_clicked)]");
    gtk_container_add(GTK_CONTAINER(buttons), launcher);
    gtk_grid_attach(GTK_GRID(grid), buttons, 3, 2, 1, 1);

    page.log_to_stdout = okra_gtk3_resource_check_button_new("LogToStdout", "Log to stdout");
    // The "changed" handler is not connected yet, so a stored "-" has to be handled here. Unlike
    // the handler, this leaves the file switch alone.
    if (strcmp(gtk_entry_get_text(GTK_ENTRY(file)), "-") == 0) {
        okra_gtk3_resource_check_button_set(page.log_to_stdout, TRUE);
    }
    gtk_grid_attach(GTK_GRID(grid), page.log_to_stdout, 0, 3, 1, 1);
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_check_button_new("LogToMonitor", "Log to monitor"), 1, 3,
                    1, 1);
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_check_button_new("LogColorize", "Colorize Log"), 2, 3, 1,
                    1);
    // Connected last, when both switches exist and the entry has its first text.
    g_signal_connect(file, "changed", G_CALLBACK(on_log_file_changed), nullptr);
    return grid;
}

GtkWidget *opcode_log_box(void)
{
    // One table serves both groups, so a stored level means the same for either opcode.
    static const okra_gtk3_combo_entry_int_t levels[] = {
        {"no log", 0}, {"unstable only", 1}, {"all", 2}, {nullptr, -1}};
    GtkWidget *grid = spaced_grid();
    gtk_grid_attach(GTK_GRID(grid), markup_label("<b>ANE logging</b>"), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), markup_label("<b>LXA logging</b>"), 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_radiogroup_new("LogLevelANE", levels,
                                                      GTK_ORIENTATION_VERTICAL),
                    0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_radiogroup_new("LogLevelLXA", levels,
                                                      GTK_ORIENTATION_VERTICAL),
                    1, 1, 1, 1);
    return grid;
}

}  // namespace

// Returns the page already shown but not yet placed in a container; parent is not used.
GtkWidget *settings_environment_page_create(GtkWidget *parent)
{
    GtkWidget *grid = spaced_grid();
    g_signal_connect(grid, "destroy", G_CALLBACK(on_page_destroy), nullptr);
    gtk_grid_attach(GTK_GRID(grid), markup_label("<b>Current working directory</b>"), 0, 0, 1,
                    1);
    gtk_grid_attach(GTK_GRID(grid), cwd_entry(), 0, 1, 1, 1);
    GtkWidget *log = log_box();
    gtk_widget_set_margin_top(log, 24);
    gtk_grid_attach(GTK_GRID(grid), log, 0, 2, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), opcode_log_box(), 0, 3, 1, 1);
    gtk_widget_show_all(grid);
    return grid;
}
