// Pages whose controls come later.
#include "ui/uisettings.h"

// Supplies placeholder pages for "machine/ram" and "host/snapshot".
GtkWidget *settings_ram_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_snapshot_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

