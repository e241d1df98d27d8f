// The page tree of this machine's settings window, and the page shown for
// rows whose controls come later.
#include "ui/uisettings.h"

#include "ui/uihotkeys_editor.h"

namespace {

// Lays out the settings tree as constant tables two levels deep. The top table holds the branches,
// each without a page function but with a child table; the child rows hold the pages and have no
// children. Hotkeys and Monitor have pages of their own, and the other pages share the
// placeholder. Nothing here runs until a row's create function is called with the settings window
// as parent.
constexpr ui_settings_page_create_func_t placeholder = ui_settings_placeholder_page;

// Adapts the hotkey editor, which takes no parent, to the signature the node table needs.
GtkWidget *hotkeys_page(GtkWidget *parent)
{
    return ui_hotkeys_editor_create();
}

// Separators share one id, so a path cannot name a particular one. The missing page function and
// child table mark the row as nothing to open.
#define SEPARATOR {"---", "(separator)", nullptr, nullptr}
// The tables carry no length. A reader stops at the NULL label, so this row must stay last;
// without it the walk would run past the array.
#define NODES_END {nullptr, nullptr, nullptr, nullptr}

// A row's id follows its branch's id in a path, as in "host/monitor". Changing a label alters only
// the text shown, but changing an id breaks callers that open the page by path.
const ui_settings_node_t host_nodes[] = {
    {"Autostart", "autostart", placeholder, nullptr},
    {"Hotkeys", "hotkeys", hotkeys_page, nullptr},
    {"Monitor", "monitor", ui_settings_monitor_page_create, nullptr},
    {"Netplay", "netplay", placeholder, nullptr},
    {"Snapshot/event/media recording", "snapshot", placeholder, nullptr},
    {"Environment", "environment", placeholder, nullptr},
    {"CPU JAM action", "jam-action", placeholder, nullptr},
    NODES_END};

// To give a row a real page, replace the placeholder with a function of the same signature and
// leave the id alone.
const ui_settings_node_t machine_nodes[] = {
    {"Model", "model", placeholder, nullptr},
    {"ROM", "rom", placeholder, nullptr},
    {"RAM", "ram", placeholder, nullptr},
    {"Memory Expansion Hacks", "mem-hacks", placeholder, nullptr},
    {"I/O settings", "io", placeholder, nullptr},
    {"Burst Mode Modification", "burst-mode", placeholder, nullptr},
    NODES_END};

const ui_settings_node_t display_nodes[] = {
    {"Host display", "host-display", placeholder, nullptr},
    {"VIC-II", "vicii", placeholder, nullptr},
    {"CRT", "crt", placeholder, nullptr},
    NODES_END};

const ui_settings_node_t audio_nodes[] = {
    {"Sound driver", "sound-driver", placeholder, nullptr},
    {"SID", "sid", placeholder, nullptr},
    {"Sampler", "sampler", placeholder, nullptr},
    NODES_END};

const ui_settings_node_t input_nodes[] = {
    {"Keyboard", "keyboard", placeholder, nullptr},
    {"Joystick", "joystick", placeholder, nullptr},
    {"Control port", "control-port", placeholder, nullptr},
    {"Autofire", "autofire", placeholder, nullptr},
    NODES_END};

const ui_settings_node_t peripheral_nodes[] = {
    {"Drive", "drive", placeholder, nullptr},
    {"Host file system device", "fsdevice", placeholder, nullptr},
    {"Printer", "printer", placeholder, nullptr},
    {"RS232", "rs232", placeholder, nullptr},
    {"Userport devices", "userport-devices", placeholder, nullptr},
    {"Tape port devices", "tapeport-devices", placeholder, nullptr},
    {"Ethernet", "ethernet", placeholder, nullptr},
    NODES_END};

// Separators split this long list into groups. They are ordinary rows of the array, so code that
// counts or indexes the rows must reckon with them.
const ui_settings_node_t cartridge_nodes[] = {
    {"Default cartridge", "default-cart", placeholder, nullptr},
    SEPARATOR,
    {"Double Quick Brown Box", "dqbb", placeholder, nullptr},
    {"GEO-RAM", "geo-ram", placeholder, nullptr},
    {"RAM Expansion Module", "reu", placeholder, nullptr},
    {"RamCart", "ramcart", placeholder, nullptr},
    {"RAMLink", "ramlink", placeholder, nullptr},
    {"REX RAM-Floppy", "rexramfloppy", placeholder, nullptr},
    SEPARATOR,
    {"EasyFlash", "easyflash", placeholder, nullptr},
    {"GMod2", "gmod2", placeholder, nullptr},
    {"GMod3", "gmod3", placeholder, nullptr},
    {"PTV Megabyter", "megabyter", placeholder, nullptr},
    SEPARATOR,
    {"Expert Cartridge", "expert-cart", placeholder, nullptr},
    {"ISEPIC", "isepic", placeholder, nullptr},
    {"Retro Replay", "retro-replay", placeholder, nullptr},
    {"Super Snapshot V5", "super-snapshot-v5", placeholder, nullptr},
    SEPARATOR,
    {"Ethernet cartridge", "ethernet-cart", placeholder, nullptr},
    {"RR-Net MK3", "rrnetmk3", placeholder, nullptr},
    SEPARATOR,
    {"IDE64", "ide64", placeholder, nullptr},
    {"IEEE-488 Interface", "ieee-488", placeholder, nullptr},
    {"IEEE Flash! 64", "ieee-flash-64", placeholder, nullptr},
    {"Lt. Kernal Host Adaptor", "ltkernal", placeholder, nullptr},
    {"MMC64", "mmc64", placeholder, nullptr},
    {"MMC Replay", "mmc-replay", placeholder, nullptr},
    SEPARATOR,
    {"DigiMAX", "digimax", placeholder, nullptr},
    {"Magic Voice", "magic-voice", placeholder, nullptr},
    {"SFX Sound Expander", "sfx-sound-expander", placeholder, nullptr},
    {"SFX Sound Sampler", "sfx-sound-sampler", placeholder, nullptr},
    SEPARATOR,
    {"CP/M cartridge", "cpm-cart", placeholder, nullptr},
    SEPARATOR,
    {"DS12C887 Real Time Clock", "ds12c887-rtc", placeholder, nullptr},
    NODES_END};

}  // namespace

// A const object at namespace scope is private to its source file by default; the extern
// declaration in the header is what makes this table visible elsewhere. The child tables must be
// defined above it because the rows take their addresses.
const ui_settings_node_t ui_settings_main_nodes[] = {
    {"Host", "host", nullptr, host_nodes},
    {"Machine", "machine", nullptr, machine_nodes},
    {"Display", "display", nullptr, display_nodes},
    {"Audio", "audio", nullptr, audio_nodes},
    {"Input devices", "input", nullptr, input_nodes},
    {"Peripheral devices", "peripheral", nullptr, peripheral_nodes},
    {"Cartridges", "cartridges", nullptr, cartridge_nodes},
    NODES_END};

// Uses nothing from the parent, so one function can serve any row. Each call builds new widgets,
// since a page is destroyed when another takes its place.
GtkWidget *ui_settings_placeholder_page(GtkWidget *parent)
{
    GtkWidget *grid = gtk_grid_new();
    GtkWidget *note = gtk_label_new("The controls of this page are not there yet.");
    gtk_widget_set_halign(note, GTK_ALIGN_START);
    gtk_grid_attach(GTK_GRID(grid), note, 0, 0, 1, 1);
    // The page must be returned already shown, and this call covers the grid and the note
    // together.
    gtk_widget_show_all(grid);
    return grid;
}
