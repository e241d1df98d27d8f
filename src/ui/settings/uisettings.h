// The settings window: a fixed tree of branch and page rows on the left, the
// page of the selected row on the right (made when the row is selected,
// destroyed when another page takes its place), three check buttons for UI
// settings and "Close" below. UI thread only.
#pragma once

#include <gtk/gtk.h>

// Builds a page; `parent` is the settings window. Returns the page's top
// widget, already shown; the window owns it from then on.
typedef GtkWidget *(*ui_settings_page_create_func_t)(GtkWidget *parent);

// One row of a node table; a table ends with a row whose label is NULL.
typedef struct ui_settings_node_s {
    const char *label;   // "---" for a separator
    const char *id;      // path component; "(separator)" for a separator
    ui_settings_page_create_func_t create;        // NULL for branches, separators
    const struct ui_settings_node_s *children;    // NULL for none
} ui_settings_node_t;

// This machine's tree.
extern const ui_settings_node_t ui_settings_main_nodes[];

// Pauses when "PauseOnSettings" asks for it, then builds the window from the
// main loop at the page named by the path ("peripheral/drive"; NULL for the
// remembered one). The path is copied.
void ui_settings_dialog_show(const char *node_path);
// The main loop's callback; runs once.
gboolean ui_settings_dialog_create(gpointer node_path);
// Forgets the remembered page (UI teardown).
void ui_settings_shutdown(void);

// Pages of this machine.
GtkWidget *ui_settings_monitor_page_create(GtkWidget *parent);
// Display
GtkWidget *settings_video_chip_page_create(GtkWidget *parent);
// Drives
GtkWidget *settings_drive_page_create(GtkWidget *parent);
// Input devices
GtkWidget *settings_autofire_page_create(GtkWidget *parent);
GtkWidget *settings_control_port_page_create(GtkWidget *parent);
GtkWidget *settings_joystick_page_create(GtkWidget *parent);
GtkWidget *settings_keyboard_page_create(GtkWidget *parent);
// Host
GtkWidget *settings_autostart_page_create(GtkWidget *parent);
GtkWidget *settings_environment_page_create(GtkWidget *parent);
GtkWidget *settings_host_display_page_create(GtkWidget *parent);
GtkWidget *settings_jam_action_page_create(GtkWidget *parent);
// Machine, display and peripherals
GtkWidget *settings_burst_mode_page_create(GtkWidget *parent);
GtkWidget *settings_crt_page_create(GtkWidget *parent);
GtkWidget *settings_ethernet_page_create(GtkWidget *parent);
GtkWidget *settings_fsdevice_page_create(GtkWidget *parent);
GtkWidget *settings_io_page_create(GtkWidget *parent);
GtkWidget *settings_mem_hacks_page_create(GtkWidget *parent);
// Cartridges
GtkWidget *settings_cpm_cart_page_create(GtkWidget *parent);
GtkWidget *settings_default_cart_page_create(GtkWidget *parent);
GtkWidget *settings_digimax_page_create(GtkWidget *parent);
GtkWidget *settings_dqbb_page_create(GtkWidget *parent);
GtkWidget *settings_ds12c887_rtc_page_create(GtkWidget *parent);
GtkWidget *settings_easyflash_page_create(GtkWidget *parent);
GtkWidget *settings_ethernet_cart_page_create(GtkWidget *parent);
GtkWidget *settings_expert_cart_page_create(GtkWidget *parent);
GtkWidget *settings_geo_ram_page_create(GtkWidget *parent);
GtkWidget *settings_gmod2_page_create(GtkWidget *parent);
GtkWidget *settings_gmod3_page_create(GtkWidget *parent);
GtkWidget *settings_isepic_page_create(GtkWidget *parent);
GtkWidget *settings_magic_voice_page_create(GtkWidget *parent);
GtkWidget *settings_megabyter_page_create(GtkWidget *parent);
// Storage and interface cartridges
GtkWidget *settings_ide64_page_create(GtkWidget *parent);
GtkWidget *settings_ieee488_page_create(GtkWidget *parent);
GtkWidget *settings_ieee_flash64_page_create(GtkWidget *parent);
GtkWidget *settings_ltkernal_page_create(GtkWidget *parent);
GtkWidget *settings_mmc64_page_create(GtkWidget *parent);
GtkWidget *settings_mmc_replay_page_create(GtkWidget *parent);
// Machine model
GtkWidget *settings_model_page_create(GtkWidget *parent);
// ROMs
GtkWidget *settings_rom_page_create(GtkWidget *parent);
// Printers
GtkWidget *settings_printer_page_create(GtkWidget *parent);
// Tape port
GtkWidget *settings_tapeport_page_create(GtkWidget *parent);
// RS232
GtkWidget *settings_rs232_page_create(GtkWidget *parent);
// User port
GtkWidget *settings_userport_page_create(GtkWidget *parent);
// RAM expansion, freezer, network and sound cartridges
GtkWidget *settings_ramcart_page_create(GtkWidget *parent);
GtkWidget *settings_ramlink_page_create(GtkWidget *parent);
GtkWidget *settings_retroreplay_page_create(GtkWidget *parent);
GtkWidget *settings_reu_page_create(GtkWidget *parent);
GtkWidget *settings_rexramfloppy_page_create(GtkWidget *parent);
GtkWidget *settings_rrnetmk3_page_create(GtkWidget *parent);
GtkWidget *settings_sfx_expander_page_create(GtkWidget *parent);
GtkWidget *settings_sfx_sampler_page_create(GtkWidget *parent);
GtkWidget *settings_ss5_page_create(GtkWidget *parent);
// RAM
GtkWidget *settings_ram_page_create(GtkWidget *parent);
// Network play
GtkWidget *settings_netplay_page_create(GtkWidget *parent);
// Recording
GtkWidget *settings_snapshot_page_create(GtkWidget *parent);
// Sound
GtkWidget *settings_sampler_page_create(GtkWidget *parent);
GtkWidget *settings_sid_page_create(GtkWidget *parent);
GtkWidget *settings_sound_page_create(GtkWidget *parent);
