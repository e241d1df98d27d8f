// Pages whose controls come later.
#include "ui/uisettings.h"

GtkWidget *settings_rs232_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

