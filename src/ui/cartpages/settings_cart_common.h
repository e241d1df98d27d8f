// Small layout helpers shared by the cartridge pages.
#pragma once

#include <gtk/gtk.h>

// A label of markup text, aligned to the start.
inline GtkWidget *cart_page_label(const char *markup)
{
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    return label;
}
