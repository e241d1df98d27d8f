// Pages of the cartridges that keep an image: the RAM cartridges (Double
// Quick Brown Box, GEO-RAM), the flash cartridges (EasyFlash, GMod2, PTV
// Megabyter) and the RAM freezers (Expert Cartridge, ISEPIC). Each is a grid
// of the cartridge's enable button, its image blocks with their option check
// buttons, and the cartridge's own switches.
#include <initializer_list>

#include "ui/widgets/cartimagewidget.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/cartpages/settings_cart_common.h"
#include "ui/core/uithread.h"
#include "ui/settings/uisettings.h"

namespace {

constexpr int id_dqbb = -101;
constexpr int id_georam = -102;
constexpr int id_isepic = -103;
constexpr int id_expert = 6;
constexpr int id_easyflash = 32;
constexpr int id_gmod2 = 60;
constexpr int id_megabyter = 86;

const char *const write_on_detach = "Write image on detach/emulator exit";

// An option row of an image block: its check button's setting and label.
struct Option {
    const char *setting;
    const char *label;
};

// The image block of a cartridge with both buttons and its option rows.
GtkWidget *image_block(int id, const char *name, int image, const char *tag,
                       const char *setting, std::initializer_list<Option> options)
{
    GtkWidget *widget = cart_image_widget_new(id, name, image, tag, setting, TRUE, TRUE);
    for (const Option &o : options) {
        cart_image_widget_append_check(widget, o.setting, o.label);
    }
    return widget;
}

void on_enable_toggled(GtkWidget *button, gpointer image)
{
    cart_image_widget_update_buttons(GTK_WIDGET(image));
}

// The enable button of a cartridge whose image block sits on the same page:
// the block's buttons follow the cartridge's state.
GtkWidget *enable_button(const char *name, int id, GtkWidget *image)
{
    GtkWidget *button = cart_enable_check_button_new(name, id);
    ui_signal_connect_locked(button, "toggled", G_CALLBACK(on_enable_toggled), image,
                             "\"toggled\"[G_CALLBACK(on_enable_toggled)]");
    return button;
}

// The flash cartridges whose image is the whole .crt: saved when changed,
// optionally optimized when saved.
GtkWidget *flash_crt_page(int id, const char *name, const char *write_setting,
                          const char *optimize_setting)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(16, 16);
    gtk_grid_set_column_homogeneous(GTK_GRID(grid), FALSE);
    gtk_grid_attach(GTK_GRID(grid),
                    image_block(id, name, 1, "cartridge", nullptr,
                                {{write_setting, "Save image when changed"},
                                 {optimize_setting, "Optimize image when saving"}}),
                    0, 0, 2, 1);
    return grid;
}

const int dqbb_sizes[] = {16, 32, 64, 128, 256, -1};
const int georam_sizes[] = {512, 1024, 2048, 4096, -1};

// The mode switch of the Double Quick Brown Box.
const okra_gtk3_combo_entry_int_t dqbb_modes[] = {{"On", 1}, {"Off", 0}, {nullptr, -1}};

const okra_gtk3_combo_entry_int_t expert_modes[] = {
    {"Off", 0}, {"Programmable", 1}, {"On", 2}, {nullptr, -1}};

// A bold title above a vertical radio group.
GtkWidget *titled_radiogroup(const char *title, const char *setting,
                             const okra_gtk3_combo_entry_int_t *rows)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(0, 8);
    char *markup = g_strdup_printf("<b>%s</b>", title);
    gtk_grid_attach(GTK_GRID(grid), cart_page_label(markup), 0, 0, 1, 1);
    g_free(markup);
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_radiogroup_new(setting, rows, GTK_ORIENTATION_VERTICAL), 0,
                    1, 1, 1);
    return grid;
}

// A RAM cartridge's grid: its enable button above its RAM image block with
// the write-back option, the block `image_width` columns wide.
GtkWidget *ram_cart_grid(int column_spacing, int row_spacing, const char *name, int id,
                         const char *setting, const Option &write, int image_width)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(column_spacing, row_spacing);
    GtkWidget *image = image_block(id, name, 1, "RAM", setting, {write});
    gtk_grid_attach(GTK_GRID(grid), enable_button(name, id, image), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), image, 0, 1, image_width, 1);
    return grid;
}

}  // namespace

GtkWidget *settings_dqbb_page_create(GtkWidget *parent)
{
    GtkWidget *grid = ram_cart_grid(8, 8, "Double Quick Brown Box", id_dqbb, "DQBBfilename",
                                    {"DQBBImageWrite", write_on_detach}, 1);
    gtk_widget_set_margin_top(gtk_grid_get_child_at(GTK_GRID(grid), 0, 1), 8);
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_radiogroup_new_sizes("DQBBsize",
                                                            "Double Quick Brown Box Size",
                                                            dqbb_sizes),
                    0, 2, 1, 1);
    gtk_grid_attach(GTK_GRID(grid),
                    titled_radiogroup("Double Quick Brown Box Mode", "DQBBmode", dqbb_modes), 1,
                    2, 1, 1);
    gtk_widget_show_all(grid);
    return grid;
}

GtkWidget *settings_geo_ram_page_create(GtkWidget *parent)
{
    GtkWidget *grid = ram_cart_grid(0, 16, "GEO-RAM", id_georam, "GEORAMfilename",
                                    {"GEORAMImageWrite", write_on_detach}, 1);
    gtk_grid_attach(GTK_GRID(grid),
                    okra_gtk3_resource_radiogroup_new_sizes("GEORAMsize", "GEO-RAM Size",
                                                            georam_sizes),
                    0, 2, 1, 1);
    gtk_widget_show_all(grid);
    return grid;
}

GtkWidget *settings_easyflash_page_create(GtkWidget *parent)
{
    GtkWidget *grid = flash_crt_page(id_easyflash, "EasyFlash", "EasyFlashWriteCRT",
                                     "EasyFlashOptimizeCRT");
    GtkWidget *label = cart_page_label("EasyFlash jumper");
    GtkWidget *jumper = okra_gtk3_resource_switch_new("EasyFlashJumper");
    gtk_widget_set_hexpand(jumper, TRUE);
    gtk_widget_set_halign(jumper, GTK_ALIGN_START);
    gtk_grid_attach(GTK_GRID(grid), label, 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), jumper, 1, 1, 1, 1);
    gtk_widget_show_all(grid);
    return grid;
}

GtkWidget *settings_gmod2_page_create(GtkWidget *parent)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(0, 32);
    gtk_grid_attach(GTK_GRID(grid),
                    image_block(id_gmod2, "GMod2", 1, "cartridge", nullptr,
                                {{"GMod2FlashWrite", "Save image when changed"}}),
                    0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid),
                    image_block(id_gmod2, "GMod2", 2, "EEPROM", "GMod2EEPROMImage",
                                {{"GMod2EEPROMRW", "Enable writes to GMod2 EEPROM image"}}),
                    0, 1, 1, 1);
    gtk_widget_show_all(grid);
    return grid;
}

GtkWidget *settings_megabyter_page_create(GtkWidget *parent)
{
    GtkWidget *grid = flash_crt_page(id_megabyter, "PTV Megabyter", "MegabyterWriteCRT",
                                     "MegabyterOptimizeCRT");
    gtk_widget_show_all(grid);
    return grid;
}

GtkWidget *settings_expert_cart_page_create(GtkWidget *parent)
{
    GtkWidget *grid = ram_cart_grid(0, 32, "Expert Cartridge", id_expert, "Expertfilename",
                                    {"ExpertImageWrite",
                                     "Write image on cartridge detach/emulator exit"},
                                    1);
    gtk_grid_attach(GTK_GRID(grid),
                    titled_radiogroup("Expert Cartridge mode", "ExpertCartridgeMode",
                                      expert_modes),
                    0, 2, 1, 1);
    gtk_widget_show_all(grid);
    return grid;
}

GtkWidget *settings_isepic_page_create(GtkWidget *parent)
{
    GtkWidget *grid = ram_cart_grid(0, 32, "ISEPIC", id_isepic, "Isepicfilename",
                                    {"IsepicImageWrite", write_on_detach}, 2);
    GtkWidget *switch_grid = okra_gtk3_grid_new_spaced(16, 0);
    gtk_widget_set_hexpand(switch_grid, TRUE);
    gtk_widget_set_halign(switch_grid, GTK_ALIGN_END);
    gtk_grid_attach(GTK_GRID(switch_grid), gtk_label_new("ISEPIC enable switch"), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(switch_grid), okra_gtk3_resource_switch_new("IsepicSwitch"), 1, 0, 1,
                    1);
    gtk_grid_attach(GTK_GRID(grid), switch_grid, 1, 0, 1, 1);
    gtk_widget_show_all(grid);
    return grid;
}
