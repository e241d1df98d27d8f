// What the in-process widget tests share: running the main loop dry, the
// file chooser on screen and key presses sent to a widget.
#pragma once

#include <gtk/gtk.h>

namespace resourcewidgets_test {

inline void drain()
{
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
}

// The visible file chooser, or NULL.
inline GtkWidget *visible_chooser()
{
    GtkWidget *found = nullptr;
    GList *windows = gtk_window_list_toplevels();
    for (GList *l = windows; l != nullptr; l = l->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
            found = GTK_WIDGET(l->data);
        }
    }
    g_list_free(windows);
    return found;
}

inline void press_key(GtkWidget *widget, guint keyval)
{
    GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->key.keyval = keyval;
    gtk_widget_event(widget, event);
    gdk_event_free(event);
}

}  // namespace resourcewidgets_test
