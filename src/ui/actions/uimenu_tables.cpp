// The rows of the main window's menus: File, Edit, Snapshot, Preferences
// and Help.
#include "ui/actions/uiaction_ids.h"
#include "ui/actions/uimenu.h"

namespace {

// Leaving out the last argument gives a row whose handler runs under the main lock.
constexpr ui_menu_item_t item(const char *label, int action, bool unlocked = false)
{
    return {label, UI_MENU_TYPE_ITEM, action, nullptr, unlocked, false};
}

// Same arguments as item. The row holds no initial state: the mark is set from outside, with the
// handler blocked.
constexpr ui_menu_item_t check(const char *label, int action, bool unlocked = false)
{
    return {label, UI_MENU_TYPE_CHECK, action, nullptr, unlocked, false};
}

// The third argument here is activate, not unlocked as in item and check, so a true in that place
// means something else. Radio rows made this way always run under the main lock.
constexpr ui_menu_item_t radio(const char *label, int action, bool activate = false)
{
    return {label, UI_MENU_TYPE_RADIO, action, nullptr, false, activate};
}

// Action 0 makes the builder connect no handler and register nothing for the row itself; only the
// rows below it act. The table is kept by address, not copied.
constexpr ui_menu_item_t submenu(const char *label, const ui_menu_item_t *rows)
{
    return {label, UI_MENU_TYPE_SUBMENU, 0, rows, false, false};
}

// The builder ignores this label, but it must not be null, because a null label ends the table.
constexpr ui_menu_item_t separator = {"---", UI_MENU_TYPE_SEPARATOR, 0, nullptr, false, false};
// Must close every table. The builder stops at the null label and doesn't look at the type, so a
// table without this row would be read past its end.
constexpr ui_menu_item_t end = {nullptr, UI_MENU_TYPE_END, 0, nullptr, false, false};
// Names the flag where rows are written, so that a row reads "unlocked" instead of a bare true.
// Inside item and check the parameter of the same name hides it.
constexpr bool unlocked = true;

// Covers drive 0 of units 8 to 11 only, whereas the detach table has a row for both drives of each
// unit.
const ui_menu_item_t attach_disk[] = {
    item("Drive #8", ACTION_DRIVE_ATTACH_8_0, unlocked),
    item("Drive #9", ACTION_DRIVE_ATTACH_9_0, unlocked),
    item("Drive #10", ACTION_DRIVE_ATTACH_10_0, unlocked),
    item("Drive #11", ACTION_DRIVE_ATTACH_11_0, unlocked),
    end};

// No row carries the unlocked flag, so each detach runs under the main lock.
const ui_menu_item_t detach_disk[] = {
    item("Drive 8:0", ACTION_DRIVE_DETACH_8_0),   item("Drive 8:1", ACTION_DRIVE_DETACH_8_1),
    item("Drive 9:0", ACTION_DRIVE_DETACH_9_0),   item("Drive 9:1", ACTION_DRIVE_DETACH_9_1),
    item("Drive 10:0", ACTION_DRIVE_DETACH_10_0), item("Drive 10:1", ACTION_DRIVE_DETACH_10_1),
    item("Drive 11:0", ACTION_DRIVE_DETACH_11_0), item("Drive 11:1", ACTION_DRIVE_DETACH_11_1),
    item("Detach all", ACTION_DRIVE_DETACH_ALL),
    end};

// Acts on unit 8, drive 0 alone. Only the load and save rows run without the main lock; the five
// that work directly on the list keep it.
const ui_menu_item_t fliplist[] = {
    item("Add current image (unit #8, drive 0)", ACTION_FLIPLIST_ADD_8_0),
    item("Remove current image (unit #8, drive 0)", ACTION_FLIPLIST_REMOVE_8_0),
    item("Attach next image (unit #8, drive 0)", ACTION_FLIPLIST_NEXT_8_0),
    item("Attach previous image (unit #8, drive 0)", ACTION_FLIPLIST_PREVIOUS_8_0),
    item("Clear fliplist (unit #8, drive 0)", ACTION_FLIPLIST_CLEAR_8_0),
    item("Load flip list file for unit #8, drive 0...", ACTION_FLIPLIST_LOAD_8_0, unlocked),
    item("Save flip list file of unit #8, drive 0...", ACTION_FLIPLIST_SAVE_8_0, unlocked),
    end};

// Plain items rather than radio rows, so the menu shows no mark for the current tape state and
// choosing the same control twice triggers its action twice.
const ui_menu_item_t datasette_controls[] = {
    item("Stop", ACTION_TAPE_STOP_1),     item("Play", ACTION_TAPE_PLAY_1),
    item("Forward", ACTION_TAPE_FFWD_1),  item("Rewind", ACTION_TAPE_REWIND_1),
    item("Record", ACTION_TAPE_RECORD_1), item("Reset", ACTION_TAPE_RESET_1),
    item("Reset Counter", ACTION_TAPE_RESET_COUNTER_1),
    end};

const ui_menu_item_t printers[] = {
    item("Send formfeed to printer #4", ACTION_PRINTER_FORMFEED_4),
    item("Send formfeed to printer #5", ACTION_PRINTER_FORMFEED_5),
    item("Send formfeed to plotter #6", ACTION_PRINTER_FORMFEED_6),
    item("Send formfeed to userport printer", ACTION_PRINTER_FORMFEED_USERPORT),
    separator,
    end};

// The first two rows act on the whole machine, and those after the separator on a single drive
// each. All of them run under the main lock.
const ui_menu_item_t reset[] = {
    item("Reset machine CPU", ACTION_MACHINE_RESET_CPU),
    item("Power cycle machine", ACTION_MACHINE_POWER_CYCLE),
    separator,
    item("Reset drive #8", ACTION_RESET_DRIVE_8),
    item("Reset drive #9", ACTION_RESET_DRIVE_9),
    item("Reset drive #10", ACTION_RESET_DRIVE_10),
    item("Reset drive #11", ACTION_RESET_DRIVE_11),
    end};

// The separator does more than draw a line: it ends the radio group in ui_menu_add, giving one
// group of six CPU speeds and one of four frame rates. Without it, picking "50 FPS" would clear
// the mark on "100% CPU". The custom rows set activate because "toggled" stays silent when the
// marked row is chosen again, while "activate" still comes, so a new value can be entered with
// "Custom" already selected.
const ui_menu_item_t speed[] = {
    radio("200% CPU", ACTION_SPEED_CPU_200),
    radio("100% CPU", ACTION_SPEED_CPU_100),
    radio("50% CPU", ACTION_SPEED_CPU_50),
    radio("25% CPU", ACTION_SPEED_CPU_25),
    radio("10% CPU", ACTION_SPEED_CPU_10),
    radio("Custom CPU speed...", ACTION_SPEED_CPU_CUSTOM, true),
    separator,
    radio("MACHINE_NAME FPS", ACTION_SPEED_FPS_REAL),
    radio("50 FPS", ACTION_SPEED_FPS_50),
    radio("60 FPS", ACTION_SPEED_FPS_60),
    radio("Custom FPS", ACTION_SPEED_FPS_CUSTOM, true),
    end};

}  // namespace

// The header's extern declaration gives this and the other ui_menu_ tables external linkage; a
// const array is otherwise private to its source file, and the menu builder could not link to it.
// Submenu tables must be defined above the table that uses them.
const ui_menu_item_t ui_menu_file_first[] = {
    item("Smart attach...", ACTION_SMART_ATTACH, unlocked),
    separator,
    submenu("Attach disk image", attach_disk),
    item("Create and attach an empty disk image...", ACTION_DRIVE_CREATE, unlocked),
    submenu("Detach disk image", detach_disk),
    submenu("Flip list", fliplist),
    separator,
    end};

// The closing separator divides this part from the next one in the File menu. The first four parts
// end that way, so a part can be left out without leaving two lines together.
const ui_menu_item_t ui_menu_file_datasette[] = {
    item("Attach datasette image...", ACTION_TAPE_ATTACH_1, unlocked),
    item("Create and attach datasette image...", ACTION_TAPE_CREATE_1, unlocked),
    item("Detach datasette image", ACTION_TAPE_DETACH_1),
    submenu("Datasette controls", datasette_controls),
    separator,
    end};

// Only the attach row is unlocked; detach and freeze act under the main lock.
const ui_menu_item_t ui_menu_file_cartridge[] = {
    item("Attach cartridge image...", ACTION_CART_ATTACH, unlocked),
    item("Detach cartridge image(s)", ACTION_CART_DETACH),
    item("Cartridge freeze", ACTION_CART_FREEZE),
    separator,
    end};

const ui_menu_item_t ui_menu_file_printer[] = {
    submenu("Printer/plotter", printers),
    separator,
    end};

// Last part of the File menu, hence no closing separator. Exit runs without the main lock, unlike
// the monitor row and the resets.
const ui_menu_item_t ui_menu_file_last[] = {
    item("Activate monitor", ACTION_MONITOR_OPEN),
    separator,
    submenu("Reset", reset),
    separator,
    item("Exit emulator", ACTION_QUIT, unlocked),
    end};

const ui_menu_item_t ui_menu_edit[] = {
    item("Copy", ACTION_EDIT_COPY),
    item("Paste", ACTION_EDIT_PASTE),
    end};

// Starting and stopping are separate rows, not check rows, so no mark has to follow the recording
// or playback state.
const ui_menu_item_t ui_menu_snapshot[] = {
    item("Load snapshot image...", ACTION_SNAPSHOT_LOAD),
    item("Save snapshot image...", ACTION_SNAPSHOT_SAVE),
    separator,
    item("Quickload snapshot", ACTION_SNAPSHOT_QUICKLOAD),
    item("Quicksave snapshot", ACTION_SNAPSHOT_QUICKSAVE),
    separator,
    item("Start recording events", ACTION_HISTORY_RECORD_START),
    item("Stop recording events", ACTION_HISTORY_RECORD_STOP),
    item("Start playing back events", ACTION_HISTORY_PLAYBACK_START),
    item("Stop playing back events", ACTION_HISTORY_PLAYBACK_STOP),
    item("Set recording milestone", ACTION_HISTORY_MILESTONE_SET),
    item("Return to milestone", ACTION_HISTORY_MILESTONE_RESET),
    separator,
    item("Save/Record media...", ACTION_MEDIA_RECORD, unlocked),
    item("Stop media recording", ACTION_MEDIA_STOP),
    separator,
    item("Quicksave screenshot", ACTION_SCREENSHOT_QUICKSAVE),
    end};

// Holds the rows common to both windows' Preferences menus, with only the status bar action as a
// parameter. The list already contains the end row, so a row added after the macro in a table
// would never be shown; new rows belong before "end" here. The names item, check, speed and the
// rest are looked up where the macro is expanded.
#define PREFERENCES_ROWS(statusbar_action)                                                    \
    check("Fullscreen", ACTION_FULLSCREEN_TOGGLE, unlocked),                                  \
        item("Restore display state", ACTION_RESTORE_DISPLAY, unlocked),                      \
        check("Show menu/status in fullscreen", ACTION_FULLSCREEN_DECORATIONS_TOGGLE,         \
              unlocked),                                                                      \
        check("Show status bar", statusbar_action), separator,                                \
        check("Warp mode", ACTION_WARP_MODE_TOGGLE), check("Pause emulation", ACTION_PAUSE_TOGGLE), \
        item("Advance frame", ACTION_ADVANCE_FRAME), separator,                               \
        submenu("Emulation speed", speed), separator,                                         \
        check("Mouse grab", ACTION_MOUSE_GRAB_TOGGLE),                                        \
        check("Swap joysticks", ACTION_SWAP_CONTROLPORT_TOGGLE),                              \
        check("Allow keyset joysticks", ACTION_KEYSET_JOYSTICK_TOGGLE), separator,            \
        item("Settings...", ACTION_SETTINGS_DIALOG, unlocked),                                \
        item("Load settings", ACTION_SETTINGS_LOAD),                                          \
        item("Load settings from...", ACTION_SETTINGS_LOAD_FROM, unlocked),                   \
        item("Load extra settings from...", ACTION_SETTINGS_LOAD_EXTRA, unlocked),            \
        item("Save settings", ACTION_SETTINGS_SAVE),                                          \
        item("Save settings to...", ACTION_SETTINGS_SAVE_TO, unlocked),                       \
        item("Restore default settings", ACTION_SETTINGS_DEFAULT, unlocked), end

// For the first window, whose items go in slot 0 of the action map.
const ui_menu_item_t ui_menu_preferences[] = {PREFERENCES_ROWS(ACTION_SHOW_STATUSBAR_TOGGLE)};
// For the second window, in slot 1. Every action but the status bar's is shared with the first
// table, so its map entry can hold an item for each window. The status bar needs its own action
// because each window shows or hides its bar separately.
const ui_menu_item_t ui_menu_preferences_secondary[] = {
    PREFERENCES_ROWS(ACTION_SHOW_STATUSBAR_SECONDARY_TOGGLE)};

// All rows are unlocked, so none of these handlers holds the main lock while it runs.
const ui_menu_item_t ui_menu_help[] = {
    item("Browse manual...", ACTION_HELP_MANUAL, unlocked),
    item("Command line options...", ACTION_HELP_COMMAND_LINE, unlocked),
    item("Compile time features...", ACTION_HELP_COMPILE_TIME, unlocked),
    item("Hotkeys...", ACTION_HELP_HOTKEYS, unlocked),
    item("About OKRA...", ACTION_HELP_ABOUT, unlocked),
    end};
