// Pages whose controls come later.
#include "ui/uisettings.h"

// Fills further cartridge rows of the settings tree with the common placeholder; each builder
// keeps the signature the node table needs, so real controls can replace a body without touching
// the tree.
GtkWidget *settings_ide64_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_ieee488_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

// The row's id has one more hyphen than the name suggests: "ieee-flash-64".
GtkWidget *settings_ieee_flash64_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_ltkernal_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_mmc64_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_mmc_replay_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_ramcart_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_ramlink_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

// Found in the tree under the id "retro-replay".
GtkWidget *settings_retroreplay_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_reu_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_rexramfloppy_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_rrnetmk3_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

// Its id is the longer "sfx-sound-expander".
GtkWidget *settings_sfx_expander_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

// Likewise "sfx-sound-sampler" in the tree.
GtkWidget *settings_sfx_sampler_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

// The tree lists this page as "super-snapshot-v5".
GtkWidget *settings_ss5_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

