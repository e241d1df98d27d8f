// Text entry bound to a string setting: committed on Return and when it
// loses the focus.
#include <cstdarg>
#include <cstring>
#include <string>

#include "ui/widgets/resourcewidgets_internal.h"
#include "ui/core/uithread.h"

// Makes a null string count as empty. std::string can't be built from null and
// gtk_entry_set_text() doesn't take it, and a null setting thereby equals an empty entry.
static const char *or_empty(const char *text)
{
    return text != nullptr ? text : "";
}

// Takes the array by reference so that `sizeof name` is 256 and not the size of a pointer. Longer
// names are cut to 255 characters plus the terminator.
void resource_name_vformat(char (&name)[256], const char *format, va_list ap)
{
    g_vsnprintf(name, sizeof name, format, ap);
}

// Writes `text` if it differs from the setting. `written` tells whether a write was tried, even a
// refused one; the result is FALSE just for a refusal. With the setting at "a", the text "a" gives
// TRUE and not written, while "b" gives written and TRUE or FALSE.
gboolean resource_entry_commit_text(GtkWidget *entry, const char *text, bool *written)
{
    mediator_t *m = mediator_for_widget(entry);
    *written = false;
    std::string wanted = or_empty(text);  // the entry's own text changes below
    if (wanted == or_empty(mediator_update_string(m))) {
        return TRUE;
    }
    *written = true;
    if (mediator_set_string(m, wanted.c_str())) {
        return TRUE;
    }
    // Shows the last accepted value again. This doesn't start another commit, as commits hang on
    // focus and key events and not on text changes.
    gtk_entry_set_text(GTK_ENTRY(entry), or_empty(mediator_get_current_string(m)));
    return FALSE;
}

static gboolean resource_entry_commit(GtkWidget *entry)
{
    bool written;
    return resource_entry_commit_text(entry, gtk_entry_get_text(GTK_ENTRY(entry)), &written);
}

static gboolean on_focus_out_event(GtkWidget *entry, GdkEvent *event, gpointer data)
{
    resource_entry_commit(entry);
    // FALSE lets GtkEntry do its own focus-out work.
    return FALSE;
}

static gboolean on_key_press_event(GtkWidget *entry, GdkEventKey *event, gpointer data)
{
    if (event->type == GDK_KEY_PRESS && event->keyval == GDK_KEY_Return) {
        resource_entry_commit(entry);
        // TRUE ends the handling of the key, so it doesn't also activate the entry.
        return TRUE;
    }
    return FALSE;
}

GtkWidget *okra_gtk3_resource_entry_new(const char *name)
{
    GtkWidget *entry = gtk_entry_new();
    mediator_t *m = mediator_new(entry, name, G_TYPE_STRING);
    gtk_entry_set_text(GTK_ENTRY(entry), or_empty(mediator_get_current_string(m)));
    // Connected directly and not through mediator_set_handler(): no handler follows text changes,
    // so none has to be blocked while the text is set.
    ui_signal_connect_locked(entry, "focus-out-event", G_CALLBACK(on_focus_out_event), nullptr,
                             "\"focus-out-event\"[G_CALLBACK(on_focus_out_event)]");
    ui_signal_connect_locked(entry, "key-press-event", G_CALLBACK(on_key_press_event), nullptr,
                             "\"key-press-event\"[G_CALLBACK(on_key_press_event)]");
    return entry;
}

GtkWidget *okra_gtk3_resource_entry_new_sprintf(const char *format, ...)
{
    char name[256];
    va_list ap;
    va_start(ap, format);
    resource_name_vformat(name, format, ap);
    va_end(ap);
    return okra_gtk3_resource_entry_new(name);
}

// Shows the text first and then commits it. After a refusal the entry shows the accepted value
// again and the result is FALSE.
gboolean okra_gtk3_resource_entry_set(GtkWidget *widget, const char *text)
{
    gtk_entry_set_text(GTK_ENTRY(widget), or_empty(text));
    return resource_entry_commit(widget);
}

gboolean okra_gtk3_resource_entry_reset(GtkWidget *widget)
{
    // Copied because the commit may replace the string that the mediator handed out.
    std::string initial = or_empty(mediator_get_initial_string(mediator_for_widget(widget)));
    return okra_gtk3_resource_entry_set(widget, initial.c_str());
}

gboolean okra_gtk3_resource_entry_factory(GtkWidget *widget)
{
    std::string factory = or_empty(mediator_get_factory_string(mediator_for_widget(widget)));
    return okra_gtk3_resource_entry_set(widget, factory.c_str());
}

// Replaces whatever was typed but not yet committed, and writes nothing.
gboolean okra_gtk3_resource_entry_sync(GtkWidget *widget)
{
    gtk_entry_set_text(GTK_ENTRY(widget),
                       or_empty(mediator_update_string(mediator_for_widget(widget))));
    return TRUE;
}
