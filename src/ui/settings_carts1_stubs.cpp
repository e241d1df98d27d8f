// Pages whose controls come later.
#include "ui/uisettings.h"

// Fills cartridge rows of the settings tree with the common placeholder: each builder passes its
// parent on and returns the widget it gets.
GtkWidget *settings_cpm_cart_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_digimax_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

// Opens the group of RAM expansions in the cartridge table.
GtkWidget *settings_dqbb_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

// Sits in the last group of the cartridge table, as "cartridges/ds12c887-rtc".
GtkWidget *settings_ds12c887_rtc_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_easyflash_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_ethernet_cart_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_expert_cart_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_geo_ram_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_gmod2_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_isepic_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

// Listed with the sound cartridges, after DigiMAX.
GtkWidget *settings_magic_voice_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

// Shares a group with EasyFlash and the GMod cartridges.
GtkWidget *settings_megabyter_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

