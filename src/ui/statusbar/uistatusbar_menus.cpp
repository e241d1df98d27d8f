// The status bar's popup menus (datasette, directory, joystick, the fliplist
// part of a drive menu) and its keyboard debug row.
#include <gtk/gtk.h>
#include <gdk/gdkkeysyms.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "c64/keyboard/keyboard.h"
#include "drive/core/drive.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "storage/autostart/attach.h"
#include "storage/tape/datasette.h"
#include "storage/disk/diskimage.h"
#include "storage/autostart/fliplist.h"
#include "storage/disk/imagecontents.h"
#include "storage/tape/tap.h"
#include "storage/tape/tape.h"
#include "ui/core/cbmfont.h"
#include "ui/core/okra_gtk3.h"
#include "ui/core/uithread.h"
#include "ui/actions/uiactions.h"
#include "ui/actions/uiactions_groups.h"
#include "ui/settings/uisettings.h"
#include "ui/statusbar/uistatusbar.h"
#include "ui/statusbar/uistatusbar_internal.h"

namespace {

// --- datasette ---

struct deck_item {
    // Text shown on the menu item. ui_datasette_popup_menu_new creates the items in table order.
    const char *label;
    // The trailing hyphen belongs to the prefix, because on_deck_control appends just the digit:
    // "tape-play-" and port 2 give "tape-play-2".
    const char *action;  // without the port digit
    // Fallback, sent straight to the datasette when statusbar_trigger_id returns false for the
    // action.
    int command;
};

// A row's index is packed into the item's callback data, and ui_datasette_popup_menu_update finds
// the same item by that index. Both loops run over the whole table, so a new row needs no other
// change as long as the rows stay together in the menu.
const deck_item deck_items[] = {
    {"Stop", "tape-stop-", DATASETTE_CONTROL_STOP},
    {"Play", "tape-play-", DATASETTE_CONTROL_START},
    {"Forward", "tape-ffwd-", DATASETTE_CONTROL_FORWARD},
    {"Rewind", "tape-rewind-", DATASETTE_CONTROL_REWIND},
    {"Record", "tape-record-", DATASETTE_CONTROL_RECORD},
    {"Reset", "tape-reset-", DATASETTE_CONTROL_RESET},
    {"Reset Counter", "tape-reset-counter-", DATASETTE_CONTROL_RESET_COUNTER},
};

// The item's data: port (1 or 2) in the low byte, row of deck_items above.
void on_deck_control(GtkWidget *item, gpointer data)
{
    // Undoes the packing from ui_datasette_popup_menu_new. Port 2 with row 3 (Rewind) is stored as
    // 2 | 3 << 8 = 770; the low byte gives back 2 and the shift gives 3.
    int port = GPOINTER_TO_INT(data) & 0xff, row = GPOINTER_TO_INT(data) >> 8;
    std::string name = deck_items[row].action + std::to_string(port);
    // The named action goes first and the direct call is made only if it was not triggered, so one
    // click never sends the command twice.
    if (!statusbar_trigger_id(ui_action_get_id(name.c_str()))) {
        // datasette_control is given ports from 0 while menus and action names count from 1, hence
        // the subtraction.
        datasette_control(port - 1, deck_items[row].command);
    }
}

// Same pattern as on_deck_control: action first, direct call as the fallback. The data is the bare
// port with no row packed in.
void on_tape_detach(GtkWidget *item, gpointer data)
{
    int port = GPOINTER_TO_INT(data);
    std::string name = "tape-detach-" + std::to_string(port);
    if (!statusbar_trigger_id(ui_action_get_id(name.c_str()))) {
        // Unlike datasette_control, this call is given the port counted from 1, so nothing is
        // subtracted.
        tape_image_detach((unsigned int)port);
    }
}

// Attaching goes through the action alone. There is no direct call to fall back on, unlike
// detaching.
void on_tape_attach(GtkWidget *item, gpointer data)
{
    std::string name = "tape-attach-" + std::to_string(GPOINTER_TO_INT(data));
    statusbar_trigger(name.c_str(), nullptr);
}

// The data is the path of a settings page. It is passed as a plain pointer and not copied or freed
// here, so it has to outlive the menu; the callers in this file pass string literals.
void on_settings_node(GtkWidget *item, gpointer data)
{
    ui_settings_dialog_show(static_cast<const char *>(data));
}

// --- directory ---

ui_directory_select_t directory_select = nullptr;
image_contents_t *(*directory_reader)(const char *) = nullptr;
// Path of the image listed last. Listing items carry only their index and unit, and
// on_directory_item takes the path from here, so it has to belong to the menu on screen.
std::string directory_image;
// Both style providers are created with the first directory menu and then reused by later ones;
// listing_item relies on them being set.
GtkCssProvider *label_css = nullptr;
GtkCssProvider *item_css = nullptr;

// Header: plain up to the first double quote, reversed from it on.
char *header_text(const image_contents_t *contents)
{
    // The caller owns the result and releases it with lib_free; the raw string and both converted
    // parts are freed before returning.
    char *raw = image_contents_header_to_string(contents, 0);
    char *quote = strchr(raw, '"');
    std::string out;
    // For a header such as 0 "GAMES" 01, the string is cut at the first quote so that the first
    // conversion sees only the leading 0 and space. The quote is then put back, because the second
    // conversion starts at the quote itself and must include it in the reversed part.
    if (quote != nullptr) {
        *quote = '\0';
        char *plain = okra_gtk3_petscii_to_utf8_c64pro_upper(
            reinterpret_cast<const unsigned char *>(raw), 0);
        *quote = '"';
        char *reversed = okra_gtk3_petscii_to_utf8_c64pro_upper(
            reinterpret_cast<const unsigned char *>(quote), 1);
        out = std::string(plain) + reversed;
        lib_free(plain);
        lib_free(reversed);
    } else {
        // Without a quote there is nothing to reverse, so the whole header is converted in plain
        // form.
        char *plain = okra_gtk3_petscii_to_utf8_c64pro_upper(
            reinterpret_cast<const unsigned char *>(raw), 0);
        out = plain;
        lib_free(plain);
    }
    lib_free(raw);
    return lib_strdup(out.c_str());
}

void on_directory_item(GtkWidget *item, gpointer data)
{
    // The index counts file entries from 0 and leaves out the header line, as numbered by
    // fill_listing.
    int index = GPOINTER_TO_INT(data);
    int device = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "DeviceNumber"));
    int drive = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "DriveNumber"));
    if (directory_select != nullptr) {
        // The path is copied first, so the pointer handed to the callback stays valid even if
        // directory_image is assigned again while the callback runs.
        std::string image = directory_image;
        directory_select(image.c_str(), index, device, (unsigned int)drive);
    }
}

// Adds one line of the listing and returns its item so that the caller can attach data and a
// handler. The header and the blocks free line get neither, so choosing them selects nothing.
GtkWidget *listing_item(GtkWidget *menu, const char *utf8)
{
    GtkWidget *item = gtk_menu_item_new_with_label(utf8);
    GtkWidget *label = gtk_bin_get_child(GTK_BIN(item));
    gtk_widget_set_margin_top(item, 0);
    gtk_widget_set_margin_bottom(item, 0);
    // The font and negative margins apply to the label and the height to the menu item, so each
    // needs its own provider. Together they remove the gaps between rows, so that characters meet
    // as on the C64 screen.
    okra_gtk3_css_provider_add(label, label_css);
    okra_gtk3_css_provider_add(item, item_css);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
}

// Used for the title and for notices, which keep the normal menu font and have no handler.
void plain_item(GtkWidget *menu, const char *text)
{
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label(text));
}

// Returns the part after the last slash: "/tapes/demo.t64" gives "demo.t64", and a path without a
// slash comes back whole. Null and empty paths give "n/a", so the result can go into a title
// without a check.
std::string base_name(const char *path)
{
    if (path == nullptr || *path == '\0') {
        return "n/a";
    }
    const char *slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Builds the lines in display order: header, one item per file, then the free block count. The
// contents stay with the caller, and no item keeps a pointer into them.
void fill_listing(GtkWidget *menu, image_contents_t *contents, int unit, unsigned int drive)
{
    char *header = header_text(contents);
    listing_item(menu, header);
    lib_free(header);
    int index = 0;
    for (image_contents_file_list_t *e = contents->file_list; e != nullptr; e = e->next) {
        char *raw = image_contents_file_to_string(e, 0);
        char *text = okra_gtk3_petscii_to_utf8_c64pro_upper(
            reinterpret_cast<const unsigned char *>(raw), 0);
        GtkWidget *item = listing_item(menu, text);
        lib_free(raw);
        lib_free(text);
        // Devices are counted from 0 here, so unit 8 is stored as 0 and unit 11 as 3.
        // on_directory_item reads both values back under the same keys.
        g_object_set_data(G_OBJECT(item), "DeviceNumber", GINT_TO_POINTER(unit - 8));
        g_object_set_data(G_OBJECT(item), "DriveNumber", GINT_TO_POINTER((int)drive));
        ui_signal_connect_locked(item, "activate", G_CALLBACK(on_directory_item),
                                 GINT_TO_POINTER(index++),
                                 "\"activate\"[G_CALLBACK(on_directory_item)]");
    }
    // A negative count means there is no figure to show, so the line is left out. Zero is a real
    // value and prints "0 BLOCKS FREE."
    if (contents->blocks_free >= 0) {
        char text[32];
        snprintf(text, sizeof text, "%d BLOCKS FREE.", contents->blocks_free);
        // The text holds only digits, capitals, spaces and a period, which have the same codes in
        // ASCII and PETSCII, so it can go through the same conversion as the file names.
        char *utf8 = okra_gtk3_petscii_to_utf8_c64pro_upper(
            reinterpret_cast<const unsigned char *>(text), 0);
        listing_item(menu, utf8);
        lib_free(utf8);
    }
}

// --- joystick ---

void on_joystick_toggle(GtkWidget *item, gpointer data)
{
    const char *action = static_cast<const char *>(data);
    statusbar_trigger(action, nullptr);
}

// The action string is kept as a pointer for the handler and must outlive the item. The signal
// name is a parameter because the swap entry listens to "activate" and the others to "toggled".
GtkWidget *joystick_check(GtkWidget *menu, const char *label, bool active, const char *action,
                          const char *signal)
{
    GtkWidget *item = gtk_check_menu_item_new_with_label(label);
    // The check mark is set before the handler is connected. Setting it to true emits "toggled",
    // which would otherwise run the action and flip the setting merely by opening the menu.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), active);
    ui_signal_connect_locked(item, signal, G_CALLBACK(on_joystick_toggle),
                             const_cast<char *>(action),
                             "\"toggled\"[G_CALLBACK(on_joystick_toggle)]");
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
}

// Reads an integer setting, with 0 for one that does not exist or cannot be read. The menu then
// shows such an entry as unchecked.
int setting(const char *name)
{
    int value = 0;
    if (!resources_exists(name) || resources_get_int(name, &value) < 0) {
        value = 0;
    }
    return value;
}

// --- keyboard debug ---

constexpr int KBD_HISTORY = 3;
// Columns of text per key event; the grid has one more, column 0, for the title.
constexpr int KBD_COLUMNS = 4;
// Shared by all the debug rows. Index 0 is the oldest event and the last index the newest; an
// empty string marks a field that has not been filled yet.
char kbd_history[KBD_HISTORY][KBD_COLUMNS][128];
// Set once the first debug widget exists. Only that one records events, so several widgets shown
// together do not enter the same key several times.
bool kbd_primary_made = false;
GtkCssProvider *kbd_css = nullptr;

GtkWidget *kbd_label(const char *text)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    // Created on first use and shared by later labels. If creation fails, the label keeps the
    // default font and the next call tries again.
    if (kbd_css == nullptr) {
        kbd_css = okra_gtk3_css_provider_new("label { font-family: monospace; }");
    }
    if (kbd_css != nullptr) {
        okra_gtk3_css_provider_add(label, kbd_css);
    }
    return label;
}

void kbd_record(GdkEvent *event)
{
    // Moves the two newer lines up by one, dropping the oldest and freeing the last line for this
    // event. Source and target overlap, which is why this is memmove and not memcpy.
    memmove(kbd_history[0], kbd_history[1], sizeof kbd_history[0] * (KBD_HISTORY - 1));
    char(*line)[128] = kbd_history[KBD_HISTORY - 1];
    GdkEventKey *key = &event->key;
    const char *type = event->type == GDK_KEY_PRESS     ? "press  "
                       : event->type == GDK_KEY_RELEASE ? "release"
                                                        : "unknown";
    snprintf(line[0], sizeof line[0], "%s", type);
    // The key value is given in decimal and hex, then the hardware code: "a" has value 97, so the
    // field starts with "   97/0x0061".
    snprintf(line[1], sizeof line[1], "%5u/0x%04x  0x%08x", key->keyval, key->keyval,
             (unsigned int)key->hardware_keycode);
    // GDK returns null for a value without a name, and passing null to %s is undefined, so an
    // empty string takes its place.
    const char *name = gdk_keyval_name(key->keyval);
    snprintf(line[2], sizeof line[2], "%s", name != nullptr ? name : "");
    guint m = key->state;
    GdkKeymap *keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    bool caps = keymap != nullptr && gdk_keymap_get_caps_lock_state(keymap);
    // One position per flag, with a dash when it is off, so the columns line up between events.
    // Shift and Control held together read "S-C ----- --". The last two positions are the caps
    // lock state from the keymap and the emulated keyboard's shift lock.
    snprintf(line[3], sizeof line[3], "%c%c%c %c%c%c%c%c %c%c", m & GDK_SHIFT_MASK ? 'S' : '-',
             m & GDK_LOCK_MASK ? 'L' : '-', m & GDK_CONTROL_MASK ? 'C' : '-',
             m & GDK_MOD1_MASK ? '1' : '-', m & GDK_MOD2_MASK ? '2' : '-',
             m & GDK_MOD3_MASK ? '3' : '-', m & GDK_MOD4_MASK ? '4' : '-',
             m & GDK_MOD5_MASK ? '5' : '-', caps ? 'L' : '-', keyboard_get_shiftlock() ? 'L' : '-');
    // Keystrokes reach the log only when the debug level is asked for.
    log_debug(LOG_DEFAULT, "%s %s %s %s", line[0], line[1], line[3], line[2]);
}

}  // namespace

// Builds the menu for one port, counted from 1. The order of the first three children, attach,
// detach and separator, is relied on by ui_datasette_popup_menu_update, which addresses the deck
// items by position.
GtkWidget *ui_datasette_popup_menu_new(int port)
{
    GtkWidget *menu = gtk_menu_new();
    GtkMenuShell *shell = GTK_MENU_SHELL(menu);
    GtkWidget *attach = gtk_menu_item_new_with_label("Attach tape image ...");
    g_signal_connect(attach, "activate", G_CALLBACK(on_tape_attach), GINT_TO_POINTER(port));
    gtk_menu_shell_append(shell, attach);
    GtkWidget *detach = gtk_menu_item_new_with_label("Detach tape image");
    ui_signal_connect_locked(detach, "activate", G_CALLBACK(on_tape_detach), GINT_TO_POINTER(port),
                             "\"activate\"[G_CALLBACK(on_tape_detach)]");
    gtk_menu_shell_append(shell, detach);
    okra_gtk3_menu_add_separator(menu);
    for (size_t row = 0; row < std::size(deck_items); row++) {
        GtkWidget *item = gtk_menu_item_new_with_label(deck_items[row].label);
        ui_signal_connect_locked(item, "activate", G_CALLBACK(on_deck_control),
                                 GINT_TO_POINTER(port | (int)row << 8),
                                 "\"activate\"[G_CALLBACK(on_deck_control)]");
        gtk_menu_shell_append(shell, item);
    }
    okra_gtk3_menu_add_separator(menu);
    GtkWidget *configure = gtk_menu_item_new_with_label("Configure tapeport devices ...");
    ui_signal_connect_locked(configure, "activate", G_CALLBACK(on_settings_node),
                             const_cast<char *>("peripheral/tapeport-devices"),
                             "\"activate\"[G_CALLBACK(on_settings_node)]");
    gtk_menu_shell_append(shell, configure);
    // New items start out hidden. On a GtkMenu this call shows the children without popping up the
    // menu itself.
    gtk_widget_show_all(menu);
    return menu;
}

// Enables or greys out the deck controls to match the port's current device. They are usable only
// while the setting reads 1; a failed read counts as 0 and disables them.
void ui_datasette_popup_menu_update(GtkWidget *menu, int port)
{
    int device = 0;
    if (resources_get_int_sprintf("TapePort%dDevice", &device, port) < 0) {
        device = 0;
    }
    // The deck controls follow the attach and detach items and a separator.
    for (size_t row = 0; row < std::size(deck_items); row++) {
        // Stop, row 0, is child 3 and Reset Counter, row 6, is child 9. Adding an item above the
        // deck controls means changing this offset.
        GtkWidget *item = okra_gtk3_container_get_nth_child(GTK_CONTAINER(menu), (int)row + 3);
        if (item != nullptr) {
            gtk_widget_set_sensitive(item, device == 1);
        }
    }
}

GtkWidget *ui_directory_popup_menu_new(int unit, unsigned int drive,
                                       image_contents_t *(*reader)(const char *),
                                       ui_directory_select_t select)
{
    if (label_css == nullptr) {
        label_css = okra_gtk3_css_provider_new(
            "label { font-family: \"C64 Pro Mono\"; font-size: 16px; min-height: 16px; "
            "letter-spacing: 0; margin: 0 -2px; border: 0; padding: 0; }");
        item_css = okra_gtk3_css_provider_new(
            "menuitem { min-height: 16px; margin: 0; border: 0; padding: 0; }");
    }
    // Without the styles no menu is built, so callers have to be ready for a null result.
    if (label_css == nullptr || item_css == nullptr) {
        return nullptr;
    }
    directory_reader = reader;
    directory_select = select;
    GtkWidget *menu = gtk_menu_new();
    const char *path = nullptr;
    char title[256];
    // Units below 8 are tape ports: unit 2 reads tape index 1, and the others index 0. A missing
    // and an empty name both become a null path, which is what the check further down tests for.
    if (unit < 8) {
        const char *name = tape_get_file_name(unit == 2 ? 1 : 0);
        path = name != nullptr && *name != '\0' ? name : nullptr;
        snprintf(title, sizeof title, "Directory of tape (%s):", base_name(path).c_str());
    } else {
        disk_image_t *image = file_system_get_image((unsigned int)unit, drive);
        path = image != nullptr ? disk_image_fsimage_name_get(image) : nullptr;
        // The drive number appears in the title only for a dual unit, where it is needed to tell
        // the two apart: "#8:1" against "#8".
        if (drive_unit_is_dual((unsigned int)unit)) {
            snprintf(title, sizeof title, "Directory of drive #%d:%u (%s):", unit, drive,
                     base_name(path).c_str());
        } else {
            snprintf(title, sizeof title, "Directory of drive #%d (%s):", unit,
                     base_name(path).c_str());
        }
    }
    plain_item(menu, title);
    if (path == nullptr) {
        plain_item(menu, "<<NO IMAGE ATTACHED>>");
        // This early return needs its own call, or the title and the notice would stay hidden.
        gtk_widget_show_all(menu);
        return menu;
    }
    // Stored before any item exists, since on_directory_item reads the path from here and not from
    // the item.
    directory_image = path;
    image_contents_t *contents = reader(path);
    if (contents == nullptr) {
        plain_item(menu, "Failed to read directory");
    } else {
        fill_listing(menu, contents, unit, drive);
        // Can be released now, because the labels hold their own text and the handlers work with
        // index numbers.
        image_contents_destroy(contents);
    }
    gtk_widget_show_all(menu);
    return menu;
}

GtkWidget *ui_joystick_popup_menu_new(void)
{
    GtkWidget *menu = gtk_menu_new();
    joystick_check(menu, "Swap joysticks", ui_get_controlport_swapped(), "swap-controlport-toggle",
                   "activate");
    joystick_check(menu, "Allow keyset joysticks", setting("KeySetEnable") != 0,
                   "keyset-joystick-toggle", "toggled");
    joystick_check(menu, "Enable mouse grab", setting("Mouse") != 0, "mouse-grab-toggle",
                   "toggled");
    okra_gtk3_menu_add_separator(menu);
    GtkWidget *configure = gtk_menu_item_new_with_label("Configure joysticks ...");
    ui_signal_connect_locked(configure, "activate", G_CALLBACK(on_settings_node),
                             const_cast<char *>("input/joystick"),
                             "\"activate\"[G_CALLBACK(on_settings_node)]");
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), configure);
    gtk_widget_show_all(menu);
    return menu;
}

// Lays out the title in column 0 and a block of placeholders beside it, one row per remembered
// event. kbd_debug_widget_update later finds the labels by these grid positions.
GtkWidget *kbd_debug_widget_create(void)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(16, 1);
    gtk_widget_set_margin_start(grid, 8);
    gtk_grid_attach(GTK_GRID(grid), kbd_label("KBD debug:"), 0, 0, 1, 1);
    for (int row = 0; row < KBD_HISTORY; row++) {
        for (int column = 1; column <= KBD_COLUMNS; column++) {
            gtk_grid_attach(GTK_GRID(grid), kbd_label(column < 4 ? "-" : "-----"), column, row, 1,
                            1);
        }
    }
    g_object_set_data(G_OBJECT(grid), "PrimaryInstance", GINT_TO_POINTER(kbd_primary_made ? 0 : 1));
    kbd_primary_made = true;
    return grid;
}

void kbd_debug_widget_update(GtkWidget *widget, GdkEvent *event)
{
    // A hidden widget neither records nor redraws, so the key log entry made by kbd_record also
    // depends on the primary widget being visible.
    if (!gtk_widget_get_visible(widget)) {
        return;
    }
    if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "PrimaryInstance"))) {
        kbd_record(event);
    }
    // Columns 1 to 4: type, codes, name, flags.
    static const int field[KBD_COLUMNS] = {0, 1, 2, 3};
    for (int row = 0; row < KBD_HISTORY; row++) {
        for (int column = 0; column < KBD_COLUMNS; column++) {
            // History fields count from 0 but column 0 holds the title, hence the shift by one.
            GtkWidget *label = gtk_grid_get_child_at(GTK_GRID(widget), column + 1, row);
            // Rows without an event yet are empty strings, so they keep their dashes: after one
            // key, only the bottom row changes.
            if (label != nullptr && kbd_history[row][field[column]][0] != '\0') {
                gtk_label_set_text(GTK_LABEL(label), kbd_history[row][field[column]]);
            }
        }
    }
}

// --- fliplist ---

namespace {

// Gives the text for a fliplist item: the file name without its directory, converted to UTF-8 as
// GTK labels require. If the split yields no name, the whole path is shown, and a null path is
// treated as an empty one.
std::string fliplist_name(const char *path)
{
    char *dir = nullptr, *name = nullptr;
    std::string shown;
    if (path != nullptr) {
        util_fname_split(path, &dir, &name);
    }
    if (name != nullptr && *name != '\0') {
        char *utf8 = okra_gtk3_locale_to_utf8(name);
        shown = utf8;
        lib_free(utf8);
    } else {
        char *utf8 = okra_gtk3_locale_to_utf8(path != nullptr ? path : "");
        shown = utf8;
        lib_free(utf8);
    }
    lib_free(dir);
    lib_free(name);
    return shown;
}

// Serves both the Next and the Previous item. The direction sits above the low byte: unit 9
// forward is 9 | 256 = 265, and unit 9 backward is plain 9. The list is moved directly only if the
// action was not triggered.
void fliplist_step(GtkWidget *item, gpointer data)
{
    int unit = GPOINTER_TO_INT(data) & 0xff, direction = GPOINTER_TO_INT(data) >> 8;
    int id = direction ? ui_action_id_fliplist_next(unit, 0) : ui_action_id_fliplist_previous(unit, 0);
    if (!statusbar_trigger_id(id)) {
        fliplist_attach_head((unsigned int)unit, direction);
    }
}

void ui_fliplist_select_cb(GtkWidget *item, gpointer data)
{
    int unit = GPOINTER_TO_INT(data) & 0xff, position = GPOINTER_TO_INT(data) >> 8;
    // Entry 0 is the current head, so it is attached again without moving the list. Entry 3 is
    // reached by three steps forward, each made through fliplist_attach_head, so the list's head
    // moves along with the choice.
    if (position == 0) {
        const char *head = fliplist_get_head((unsigned int)unit);
        if (head != nullptr) {
            // Works on a copy, so attaching does not depend on the list's own string staying
            // unchanged.
            std::string path = head;
            file_system_attach_disk((unsigned int)unit, 0, path.c_str());
        }
    } else {
        for (int i = 0; i < position; i++) {
            fliplist_attach_head((unsigned int)unit, 1);
        }
    }
    // Read again after the move, so the message names the image that is now at the head.
    const char *now = fliplist_get_head((unsigned int)unit);
    char text[1024];
    snprintf(text, sizeof text, "Fliplist: attached image to drive %d, unit %d: %s", 0, unit,
             now != nullptr ? now : "");
    ui_display_statustext(text, true);
}

}  // namespace

// Rebuilds the fliplist part at the end of a drive menu. The first keep separators and the items
// around them belong to the caller and stay; what this function adds starts with a separator of
// its own, which is how the next call finds and removes it.
void ui_fliplist_menu_populate(GtkWidget *menu, int unit, int keep)
{
    GList *children = gtk_container_get_children(GTK_CONTAINER(menu));
    int separators = 0;
    for (GList *l = children; l != nullptr; l = l->next) {
        if (GTK_IS_SEPARATOR_MENU_ITEM(l->data)) {
            separators++;
        }
        // With keep at 1, the count reaches 2 at the second separator, so that separator and
        // everything after it is destroyed. The loop walks a list that GTK made for this call, so
        // destroying children does not disturb it.
        if (separators > keep) {
            gtk_widget_destroy(GTK_WIDGET(l->data));
        }
    }
    g_list_free(children);
    const char *next = fliplist_get_next((unsigned int)unit);
    // With no next image there is nothing to offer, and the menu ends up with only the caller's
    // items.
    if (next == nullptr) {
        return;
    }
    GtkMenuShell *shell = GTK_MENU_SHELL(menu);
    okra_gtk3_menu_add_separator(menu);
    std::string text = "Next: " + fliplist_name(next);
    GtkWidget *item = gtk_menu_item_new_with_label(text.c_str());
    ui_signal_connect_locked(item, "activate", G_CALLBACK(fliplist_step),
                             GINT_TO_POINTER(unit | 1 << 8), "\"activate\"[G_CALLBACK(ui_action_trigger)]");
    gtk_menu_shell_append(shell, item);
    const char *prev = fliplist_get_prev((unsigned int)unit);
    if (prev != nullptr) {
        text = "Previous: " + fliplist_name(prev);
        item = gtk_menu_item_new_with_label(text.c_str());
        ui_signal_connect_locked(item, "activate", G_CALLBACK(fliplist_step), GINT_TO_POINTER(unit),
                                 "\"activate\"[G_CALLBACK(ui_action_trigger)]");
        gtk_menu_shell_append(shell, item);
    }
    okra_gtk3_menu_add_separator(menu);
    int position = 0;
    for (fliplist_entry_t *e = fliplist_init_iterate((unsigned int)unit); e != nullptr;
         e = fliplist_next_iterate((unsigned int)unit)) {
        item = gtk_menu_item_new_with_label(fliplist_name(fliplist_get_image(e)).c_str());
        ui_signal_connect_locked(item, "activate", G_CALLBACK(ui_fliplist_select_cb),
                                 GINT_TO_POINTER(unit + 256 * position++),
                                 "\"activate\"[G_CALLBACK(ui_fliplist_select_cb)]");
        gtk_menu_shell_append(shell, item);
    }
}
