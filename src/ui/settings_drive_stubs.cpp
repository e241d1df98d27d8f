// Pages whose controls come later.
#include "ui/uisettings.h"

// Supplies placeholder pages for the four rows of the "input" branch and for the drive row.
GtkWidget *settings_autofire_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_control_port_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

// This one belongs to the "peripheral" branch, as "peripheral/drive".
GtkWidget *settings_drive_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_joystick_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_keyboard_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

