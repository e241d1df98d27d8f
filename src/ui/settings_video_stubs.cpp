// Pages whose controls come later.
#include "ui/uisettings.h"

// Supplies placeholder pages for rows of the "machine", "display" and "peripheral" branches.
GtkWidget *settings_burst_mode_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_crt_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

// This is "peripheral/ethernet"; the cartridge of that kind has a separate page.
GtkWidget *settings_ethernet_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_fsdevice_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_io_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_mem_hacks_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

// Shown as "VIC-II", with the id "vicii".
GtkWidget *settings_video_chip_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

