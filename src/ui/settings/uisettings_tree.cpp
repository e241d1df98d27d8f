// The page tree of this machine's settings window, and the page shown for
// rows whose controls come later.
#include "ui/settings/uisettings.h"

#include "ui/actions/uihotkeys_editor.h"

namespace {

// Defines the whole settings tree as constant data: one top table of branches, each pointing to a
// table of pages. A page row carries the function that builds it, a branch row carries its
// children instead, and the ids along the way form the path, as in "host/hotkeys". The tables are
// linked by address, so the child tables come before the top one. Nothing is built here; a row's
// function runs when its page is wanted.
GtkWidget *hotkeys_page(GtkWidget *parent)
{
    // The editor's creator takes no arguments; this wrapper gives it the signature that the create
    // field demands.
    return ui_hotkeys_editor_create();
}

// Every separator has the same id, so a path can't single one out. With neither a page nor
// children, the row serves for display alone.
#define SEPARATOR {"---", "(separator)", nullptr, nullptr}
// The tables carry no length: a NULL label is the end mark, and a table without this row would be
// read past its end.
#define NODES_END {nullptr, nullptr, nullptr, nullptr}

// The label is display text, while the id is the part that goes into paths: "CPU JAM action" is
// reached as "host/jam-action". Changing an id breaks the paths that use it.
const ui_settings_node_t host_nodes[] = {
    {"Autostart", "autostart", settings_autostart_page_create, nullptr},
    {"Hotkeys", "hotkeys", hotkeys_page, nullptr},
    {"Monitor", "monitor", ui_settings_monitor_page_create, nullptr},
    {"Netplay", "netplay", settings_netplay_page_create, nullptr},
    {"Snapshot/event/media recording", "snapshot", settings_snapshot_page_create, nullptr},
    {"Environment", "environment", settings_environment_page_create, nullptr},
    {"CPU JAM action", "jam-action", settings_jam_action_page_create, nullptr},
    NODES_END};

// An id need only differ from the others in its own table, since the branch id comes before it in
// the path.
const ui_settings_node_t machine_nodes[] = {
    {"Model", "model", settings_model_page_create, nullptr},
    {"ROM", "rom", settings_rom_page_create, nullptr},
    {"RAM", "ram", settings_ram_page_create, nullptr},
    {"Memory Expansion Hacks", "mem-hacks", settings_mem_hacks_page_create, nullptr},
    {"I/O settings", "io", settings_io_page_create, nullptr},
    {"Burst Mode Modification", "burst-mode", settings_burst_mode_page_create, nullptr},
    NODES_END};

// The video chip row is specific to this machine in label and id, though its builder has a general
// name; its path is "display/vicii".
const ui_settings_node_t display_nodes[] = {
    {"Host display", "host-display", settings_host_display_page_create, nullptr},
    {"VIC-II", "vicii", settings_video_chip_page_create, nullptr},
    {"CRT", "crt", settings_crt_page_create, nullptr},
    NODES_END};

const ui_settings_node_t audio_nodes[] = {
    {"Sound driver", "sound-driver", settings_sound_page_create, nullptr},
    {"SID", "sid", settings_sid_page_create, nullptr},
    {"Sampler", "sampler", settings_sampler_page_create, nullptr},
    NODES_END};

const ui_settings_node_t input_nodes[] = {
    {"Keyboard", "keyboard", settings_keyboard_page_create, nullptr},
    {"Joystick", "joystick", settings_joystick_page_create, nullptr},
    {"Control port", "control-port", settings_control_port_page_create, nullptr},
    {"Autofire", "autofire", settings_autofire_page_create, nullptr},
    NODES_END};

// The path "peripheral/drive" finds "peripheral" in the top table and then "drive" here. The
// "ethernet" row is separate from "ethernet-cart" among the cartridges and has a builder of its
// own.
const ui_settings_node_t peripheral_nodes[] = {
    {"Drive", "drive", settings_drive_page_create, nullptr},
    {"Host file system device", "fsdevice", settings_fsdevice_page_create, nullptr},
    {"Printer", "printer", settings_printer_page_create, nullptr},
    {"RS232", "rs232", settings_rs232_page_create, nullptr},
    {"Userport devices", "userport-devices", settings_userport_page_create, nullptr},
    {"Tape port devices", "tapeport-devices", settings_tapeport_page_create, nullptr},
    {"Ethernet", "ethernet", settings_ethernet_page_create, nullptr},
    NODES_END};

// The separators divide one flat table into groups and add no level to the path: GEO-RAM is
// "cartridges/geo-ram". A new row belongs inside its group, ahead of the end row.
const ui_settings_node_t cartridge_nodes[] = {
    {"Default cartridge", "default-cart", settings_default_cart_page_create, nullptr},
    SEPARATOR,
    {"Double Quick Brown Box", "dqbb", settings_dqbb_page_create, nullptr},
    {"GEO-RAM", "geo-ram", settings_geo_ram_page_create, nullptr},
    {"RAM Expansion Module", "reu", settings_reu_page_create, nullptr},
    {"RamCart", "ramcart", settings_ramcart_page_create, nullptr},
    {"RAMLink", "ramlink", settings_ramlink_page_create, nullptr},
    {"REX RAM-Floppy", "rexramfloppy", settings_rexramfloppy_page_create, nullptr},
    SEPARATOR,
    {"EasyFlash", "easyflash", settings_easyflash_page_create, nullptr},
    {"GMod2", "gmod2", settings_gmod2_page_create, nullptr},
    {"GMod3", "gmod3", settings_gmod3_page_create, nullptr},
    {"PTV Megabyter", "megabyter", settings_megabyter_page_create, nullptr},
    SEPARATOR,
    {"Expert Cartridge", "expert-cart", settings_expert_cart_page_create, nullptr},
    {"ISEPIC", "isepic", settings_isepic_page_create, nullptr},
    {"Retro Replay", "retro-replay", settings_retroreplay_page_create, nullptr},
    {"Super Snapshot V5", "super-snapshot-v5", settings_ss5_page_create, nullptr},
    SEPARATOR,
    {"Ethernet cartridge", "ethernet-cart", settings_ethernet_cart_page_create, nullptr},
    {"RR-Net MK3", "rrnetmk3", settings_rrnetmk3_page_create, nullptr},
    SEPARATOR,
    {"IDE64", "ide64", settings_ide64_page_create, nullptr},
    {"IEEE-488 Interface", "ieee-488", settings_ieee488_page_create, nullptr},
    {"IEEE Flash! 64", "ieee-flash-64", settings_ieee_flash64_page_create, nullptr},
    {"Lt. Kernal Host Adaptor", "ltkernal", settings_ltkernal_page_create, nullptr},
    {"MMC64", "mmc64", settings_mmc64_page_create, nullptr},
    {"MMC Replay", "mmc-replay", settings_mmc_replay_page_create, nullptr},
    SEPARATOR,
    {"DigiMAX", "digimax", settings_digimax_page_create, nullptr},
    {"Magic Voice", "magic-voice", settings_magic_voice_page_create, nullptr},
    {"SFX Sound Expander", "sfx-sound-expander", settings_sfx_expander_page_create, nullptr},
    {"SFX Sound Sampler", "sfx-sound-sampler", settings_sfx_sampler_page_create, nullptr},
    SEPARATOR,
    {"CP/M cartridge", "cpm-cart", settings_cpm_cart_page_create, nullptr},
    SEPARATOR,
    {"DS12C887 Real Time Clock", "ds12c887-rtc", settings_ds12c887_rtc_page_create, nullptr},
    NODES_END};

}  // namespace

// The order here is the order of the branches. A namespace-scope const is local to its file in
// C++; it is the extern declaration in the header that makes this table visible to others, so that
// include must stay.
const ui_settings_node_t ui_settings_main_nodes[] = {
    {"Host", "host", nullptr, host_nodes},
    {"Machine", "machine", nullptr, machine_nodes},
    {"Display", "display", nullptr, display_nodes},
    {"Audio", "audio", nullptr, audio_nodes},
    {"Input devices", "input", nullptr, input_nodes},
    {"Peripheral devices", "peripheral", nullptr, peripheral_nodes},
    {"Cartridges", "cartridges", nullptr, cartridge_nodes},
    NODES_END};
