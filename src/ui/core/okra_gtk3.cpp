// Message and input dialogs, CSS and locale helpers (see okra_gtk3.h).
#include "ui/core/okra_gtk3.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "ui/core/ui_windows.h"
#include "ui/core/uithread.h"

namespace {

// Builds message, question and number dialogs, shows them at once and returns without waiting for
// an answer. Message dialogs are all made by message_dialog; the question and number dialogs keep
// their callback in a struct hung on the dialog, and their "response" handler calls it and then
// destroys the dialog. A separate hook, installed once, limits each dialog's size to its monitor
// as it is realized. The CSS and locale helpers stand apart from this and log a failure before
// returning a fallback.
void destroy_with_parent(GtkWidget *dialog, gpointer parent)
{
    gtk_widget_destroy(GTK_WIDGET(parent));
}

void destroy_on_response(GtkDialog *dialog, gint response, gpointer data)
{
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Allocated for each question and deleted with the dialog's object data, so the handler must not
// free it.
struct confirm_data {
    void (*callback)(GtkDialog *, gboolean);
};

// Any answer but OK counts as no, including closing the window. The callback runs before the
// dialog is destroyed, so it can still use it, for example to find a parent for a further report.
void on_response_confirm(GtkDialog *dialog, gint response, gpointer data)
{
    confirm_data *c = static_cast<confirm_data *>(data);
    if (c->callback != nullptr) {
        c->callback(dialog, response == GTK_RESPONSE_OK ? TRUE : FALSE);
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Returns the dialog unshown, so that callers can connect their "response" handler first. The text
// is read as Pango markup: a literal & or < has to arrive escaped.
GtkWidget *message_dialog(GtkWindow *parent, GtkMessageType type, GtkButtonsType buttons,
                          const char *title, const char *text)
{
    GtkWidget *own_parent = nullptr;
    // Differs from parent only when the caller gave none; it may still be null when no window is
    // active.
    GtkWindow *active = parent != nullptr ? parent : ui_get_active_window();
    if (parent == nullptr) {
        // Without a given parent, a top-level window that is never shown serves as one while the
        // dialog is created.
        own_parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_widget_realize(own_parent);  // accessibility asks for its window
    }
    GtkWidget *dialog = gtk_message_dialog_new(
        parent != nullptr ? parent : GTK_WINDOW(own_parent), GTK_DIALOG_DESTROY_WITH_PARENT,
        type, buttons, nullptr);
    gtk_message_dialog_set_markup(GTK_MESSAGE_DIALOG(dialog), text);
    gtk_window_set_title(GTK_WINDOW(dialog), title);
    // This replaces the transient parent set at creation. A dialog over a window is modal and
    // centred on it; with no window at all it stands alone in the middle of the screen and blocks
    // nothing.
    if (active != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(dialog), active);
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    } else {
        gtk_window_set_transient_for(GTK_WINDOW(dialog), nullptr);
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
        gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
    }
    if (own_parent != nullptr) {
        // GTK keeps a top-level window until it is destroyed, so the helper window has to go
        // together with its dialog or one would stay behind for each message.
        g_signal_connect(dialog, "destroy", G_CALLBACK(destroy_with_parent), own_parent);
    }
    return dialog;
}

// Shared by the info and error messages. The dialog destroys itself on any response, so the
// returned pointer is good only until the user answers.
GtkWidget *simple_message(GtkWindow *parent, GtkMessageType type, const char *title,
                          const char *format, va_list ap)
{
    char *text = lib_mvsprintf(format, ap);
    GtkWidget *dialog = message_dialog(parent, type, GTK_BUTTONS_CLOSE, title, text);
    lib_free(text);
    g_signal_connect(dialog, "response", G_CALLBACK(destroy_on_response), nullptr);
    gtk_widget_show(dialog);
    return dialog;
}

// The entry is borrowed: it is a child of the dialog and lives until the dialog is destroyed.
struct integer_data {
    void (*callback)(GtkDialog *, int, gboolean);
    GtkWidget *entry;
};

// Cancel, closing and unreadable text all reach the callback as 0 with FALSE, so the flag and not
// the number tells a real 0 apart. Accepting "0x10" gives 16 with TRUE; accepting "12a" gives 0
// with FALSE. The entry is read before the dialog, and the entry with it, is destroyed.
void on_response_integer(GtkDialog *dialog, gint response, gpointer data)
{
    integer_data *d = static_cast<integer_data *>(data);
    long value = 0;
    bool valid = response == GTK_RESPONSE_ACCEPT
                 && okra_gtk3_parse_int(gtk_entry_get_text(GTK_ENTRY(d->entry)), &value);
    if (d->callback != nullptr) {
        d->callback(dialog, valid ? (int)value : 0, valid ? TRUE : FALSE);
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Return on the main keys or the keypad counts as Accept. TRUE ends the handling of that key;
// FALSE lets other keys go on to the entry.
gboolean on_integer_key_press_event(GtkWidget *dialog, GdkEventKey *event, gpointer data)
{
    if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) {
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        return TRUE;
    }
    return FALSE;
}

// Room left on the monitor for a window manager's frame and panels.
constexpr int kFrameRoom = 64;

// A dialog never asks for more than its monitor's work area: a file
// chooser sizes itself by the font (80 characters wide) plus its preview and
// extra widgets, and would reach past a small screen's edges.
gboolean fit_dialog_on_realize(GSignalInvocationHint *, guint count, const GValue *values,
                               gpointer)
{
    // The first value of an emission is the object that sent the signal. The hook sees the realize
    // of every widget, so anything but a dialog is passed over.
    GObject *object = count > 0 ? static_cast<GObject *>(g_value_get_object(&values[0])) : nullptr;
    if (object == nullptr || !GTK_IS_DIALOG(object)) {
        // TRUE keeps the hook installed; FALSE would remove it and leave later dialogs without a
        // limit.
        return TRUE;
    }
    GdkGeometry hints = {};
    if (okra_gtk3_dialog_room(GTK_WINDOW(object), &hints.max_width, &hints.max_height)) {
        // Only the maximum is flagged as set, so the zeros in the other hint fields have no
        // effect.
        gtk_window_set_geometry_hints(GTK_WINDOW(object), nullptr, &hints, GDK_HINT_MAX_SIZE);
    }
    return TRUE;
}

}  // namespace

bool okra_gtk3_dialog_room(GtkWindow *dialog, int *width, int *height)
{
    GdkDisplay *display = gtk_widget_get_display(GTK_WIDGET(dialog));
    GtkWindow *parent = gtk_window_get_transient_for(dialog);
    // A parent that is not realized yet has no GDK window; the primary monitor is used then.
    GdkWindow *near = parent != nullptr ? gtk_widget_get_window(GTK_WIDGET(parent)) : nullptr;
    GdkMonitor *monitor = near != nullptr ? gdk_display_get_monitor_at_window(display, near)
                                          : gdk_display_get_primary_monitor(display);
    // Some displays name no primary monitor, so the first one stands in.
    if (monitor == nullptr) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) {
        // Width and height are left untouched here, so a caller may read them only after true.
        return false;
    }
    GdkRectangle area;
    // A side gives up 64 pixels only when it is longer than 128, so the result never shrinks to
    // nothing. A work area of 1024 by 768 gives 960 by 704, while a side of 120 stays 120.
    gdk_monitor_get_workarea(monitor, &area);
    *width = area.width > 2 * kFrameRoom ? area.width - kFrameRoom : area.width;
    *height = area.height > 2 * kFrameRoom ? area.height - kFrameRoom : area.height;
    return true;
}

void okra_gtk3_fit_dialogs_to_screen(void)
{
    static bool installed = false;
    // Each further hook would repeat the work for every dialog, so later calls do nothing.
    if (!installed) {
        installed = true;
        // The lookup finds "realize" only once the widget class has been initialised, so GTK must
        // be up before the first call; the flag rules out a second try.
        g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0,
                                   fit_dialog_on_realize, nullptr, nullptr);
    }
}

GtkWindow *okra_gtk3_report_parent(GtkWidget *dialog)
{
    // A null or non-window argument is allowed and leads to the main window. If that is missing
    // too the result is null, which the message functions accept as no parent.
    GtkWindow *parent =
        GTK_IS_WINDOW(dialog) ? gtk_window_get_transient_for(GTK_WINDOW(dialog)) : nullptr;
    GtkWidget *main = parent == nullptr ? ui_get_window_by_index(ui_get_main_window_index())
                                        : nullptr;
    return main != nullptr ? GTK_WINDOW(main) : parent;
}

GtkWidget *okra_gtk3_message_info(GtkWindow *parent, const char *title, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    GtkWidget *dialog = simple_message(parent, GTK_MESSAGE_INFO, title, format, ap);
    va_end(ap);
    return dialog;
}

GtkWidget *okra_gtk3_message_error(GtkWindow *parent, const char *title, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    GtkWidget *dialog = simple_message(parent, GTK_MESSAGE_ERROR, title, format, ap);
    va_end(ap);
    return dialog;
}

// Returns at once; the answer comes later through the callback, which may be null.
GtkWidget *okra_gtk3_message_confirm(GtkWindow *parent,
                                     void (*callback)(GtkDialog *, gboolean),
                                     const char *title, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char *text = lib_mvsprintf(format, ap);
    va_end(ap);
    GtkWidget *dialog = message_dialog(parent, GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL,
                                       title, text);
    lib_free(text);
    // The question follows an action the user chose: Enter goes on with it.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    confirm_data *c = new confirm_data{callback};
    // The struct is freed when the dialog's data goes, whether or not the question was answered.
    g_object_set_data_full(G_OBJECT(dialog), "ConfirmData", c,
                           [](gpointer p) { delete static_cast<confirm_data *>(p); });
    ui_signal_connect_locked(dialog, "response", G_CALLBACK(on_response_confirm), c,
                             "\"response\"[G_CALLBACK(on_response_confirm)]");
    gtk_widget_show(dialog);
    return dialog;
}

// On failure the value is left as it was.
bool okra_gtk3_parse_int(const char *text, long *value)
{
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char *end = nullptr;
    // strtol reports overflow only through errno and never clears it, so an old error would reject
    // a good number.
    errno = 0;
    // Base 0 goes by the prefix: "17" is 17, "0x11" is 17 and "017" is 15. Leading blanks are
    // skipped, but a trailing one counts as left over.
    long v = strtol(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0') {
        return false;
    }
    *value = v;
    return true;
}

// low and high only go into the prompt; the response handler passes on any number that parses, so
// the callback sees values outside them too.
GtkWidget *okra_gtk3_integer_input_box(void (*callback)(GtkDialog *, int, gboolean),
                                       const char *title, const char *message, int old_value,
                                       int low, int high)
{
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        title, ui_get_active_window(), GTK_DIALOG_MODAL, "Accept", GTK_RESPONSE_ACCEPT,
        "Cancel", GTK_RESPONSE_REJECT, nullptr);
    GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    GtkWidget *grid = okra_gtk3_grid_new_spaced(16, 16);
    gtk_widget_set_margin_start(grid, 16);
    gtk_widget_set_margin_end(grid, 16);
    GtkWidget *label = gtk_label_new(message);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD);
    gtk_grid_attach(GTK_GRID(grid), label, 0, 0, 2, 1);
    char *range = lib_msprintf("(enter a number between %d and %d)", low, high);
    gtk_grid_attach(GTK_GRID(grid), gtk_label_new(range), 0, 1, 2, 1);
    lib_free(range);
    label = gtk_label_new("Enter new value:");
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_widget_set_hexpand(label, FALSE);
    gtk_grid_attach(GTK_GRID(grid), label, 0, 2, 1, 1);
    GtkWidget *entry = gtk_entry_new();
    gtk_widget_set_hexpand(entry, TRUE);
    char *old = lib_msprintf("%d", old_value);
    gtk_entry_set_text(GTK_ENTRY(entry), old);
    lib_free(old);
    gtk_grid_attach(GTK_GRID(grid), entry, 1, 2, 1, 1);
    // The final gtk_widget_show reveals just the dialog itself, so the contents are shown here.
    gtk_widget_show_all(grid);
    gtk_box_pack_start(GTK_BOX(content), grid, TRUE, TRUE, 8);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ui_signal_connect_locked(dialog, "key-press-event", G_CALLBACK(on_integer_key_press_event),
                             nullptr,
                             "\"key-press-event\"[G_CALLBACK(on_integer_key_press_event)]");
    integer_data *d = new integer_data{callback, entry};
    g_object_set_data_full(G_OBJECT(dialog), "IntegerData", d,
                           [](gpointer p) { delete static_cast<integer_data *>(p); });
    ui_signal_connect_locked(dialog, "response", G_CALLBACK(on_response_integer), d,
                             "\"response\"[G_CALLBACK(on_response_integer)]");
    gtk_widget_show(dialog);
    return dialog;
}

// The caller owns the returned reference and drops it with g_object_unref. Null means the CSS did
// not parse.
GtkCssProvider *okra_gtk3_css_provider_new(const char *css)
{
    GtkCssProvider *provider = gtk_css_provider_new();
    GError *error = nullptr;
    if (!gtk_css_provider_load_from_data(provider, css, -1, &error)) {
        log_error(LOG_DEFAULT, "CSS error: %s", error != nullptr ? error->message : "");
        if (error != nullptr) {
            g_error_free(error);
        }
        g_object_unref(provider);
        return nullptr;
    }
    return provider;
}

// User priority puts these rules above those of the theme and the application. They apply to this
// widget alone, not to its children.
gboolean okra_gtk3_css_provider_add(GtkWidget *widget, GtkCssProvider *provider)
{
    GtkStyleContext *style = widget != nullptr ? gtk_widget_get_style_context(widget) : nullptr;
    if (style == nullptr) {
        log_error(LOG_DEFAULT, "Couldn't get style context of widget");
        return FALSE;
    }
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_USER);
    return TRUE;
}

// Needs the same provider object that was added, so CSS set through okra_gtk3_css_add cannot be
// taken off here.
gboolean okra_gtk3_css_provider_remove(GtkWidget *widget, GtkCssProvider *provider)
{
    GtkStyleContext *style = widget != nullptr ? gtk_widget_get_style_context(widget) : nullptr;
    if (style == nullptr) {
        log_error(LOG_DEFAULT, "Couldn't get style context of widget");
        return FALSE;
    }
    gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(provider));
    return TRUE;
}

gboolean okra_gtk3_css_add(GtkWidget *widget, const char *css)
{
    GtkCssProvider *provider = okra_gtk3_css_provider_new(css);
    if (provider == nullptr) {
        return FALSE;
    }
    gboolean ok = okra_gtk3_css_provider_add(widget, provider);
    // The style context holds its own reference, so the provider lives on with the widget; if
    // adding failed, this frees it.
    g_object_unref(provider);
    return ok;
}

// Gives a new string on either path: the converted text, or a plain copy of the input when
// conversion fails.
char *okra_gtk3_locale_from_utf8(const char *text)
{
    GError *error = nullptr;
    gchar *s = g_locale_from_utf8(text, -1, nullptr, nullptr, &error);
    if (s == nullptr) {
        log_warning(LOG_DEFAULT, "warning: failed to convert string to locale: %s",
                    error != nullptr ? error->message : "");
        if (error != nullptr) {
            g_error_free(error);
        }
        return lib_strdup(text);
    }
    // The copy moves the text from GLib's allocator to lib's, so callers free the result in one
    // way whichever path was taken.
    char *copy = lib_strdup(s);
    g_free(s);
    return copy;
}

// The reverse direction, with the same fallback; after a failure the result may therefore not be
// valid UTF-8.
char *okra_gtk3_locale_to_utf8(const char *text)
{
    GError *error = nullptr;
    gchar *s = g_locale_to_utf8(text, -1, nullptr, nullptr, &error);
    if (s == nullptr) {
        log_warning(LOG_DEFAULT, "warning: failed to convert string to UTF-8: %s",
                    error != nullptr ? error->message : "");
        if (error != nullptr) {
            g_error_free(error);
        }
        return lib_strdup(text);
    }
    char *copy = lib_strdup(s);
    g_free(s);
    return copy;
}
