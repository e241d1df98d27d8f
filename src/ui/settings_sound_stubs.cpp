// Pages whose controls come later.
#include "ui/uisettings.h"

// Supplies placeholder pages for the three rows of the "audio" branch and for "machine/model".
GtkWidget *settings_model_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_sampler_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

GtkWidget *settings_sid_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

// The tree's id for this page is "sound-driver".
GtkWidget *settings_sound_page_create(GtkWidget *parent)
{
    return ui_settings_placeholder_page(parent);
}

