// UI start-up, the UI's own settings and options, the window table and the
// UI's shutdown.
#include "ui/core/ui.h"

#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "c64/machine/c64model.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/main.h"
#include "framework/core/mainlock.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "ui/window/canvas_host.h"
#include "ui/widgets/machine_model_widget.h"
#include "ui/core/ui_windows.h"
#include "ui/core/uithread.h"
#include "ui/window/uiwindow.h"
#include "ui/actions/uiactions.h"
#include "ui/actions/uiactions_groups.h"
#include "ui/dialogs/uidialogs.h"
#include "ui/actions/uihotkeys.h"
#include "ui/monitor/uimon_window.h"
#include "ui/statusbar/uistatusbar.h"
#include "ui/core/uidata.h"
#include "ui/settings/uisettings.h"
#include "ui/settings/settings_input.h"
#include "ui/settings/settings_rom.h"
#include "ui/widgets/videowidgets.h"

namespace {

// One entry of the window table. The two pointers are set and cleared together, and null in both
// marks a free slot. The table only refers to the canvas and the widget; clearing a slot destroys
// neither.
struct ui_window_slot_t {
    video_canvas_t *canvas = nullptr;
    GtkWidget *window = nullptr;
};

// Read through the getters below, which answer null for an index out of range, so callers can pass
// on an index they have not checked.
ui_window_slot_t window_table[NUM_WINDOW_SLOTS];
// Index into window_table; -1 until a window is made active.
int ui_active_window_index = -1;
// Tells console mode from a running toolkit. It stays false until ui_init() has started GTK, and
// the functions here that touch windows return early while it is false.
bool gtk_active = false;

// The start values of these integers equal the defaults in resources_int below; keep the two in
// step when a default changes.
int save_resources_on_exit = 0;
int confirm_on_exit = 1;
int start_minimized = 0;
int start_maximized = 0;
int native_monitor = 0;
int fullscreen_decorations = 0;
int pause_on_settings = 0;
int autostart_on_doubleclick = 0;
// The three monitor strings are filled by the string setters and released in
// ui_resources_shutdown().
char *monitor_font = nullptr;
char *monitor_fg = nullptr;
char *monitor_bg = nullptr;
// Holds the argument of "-settings-node" until ui_take_settings_node() hands it out, or
// ui_dialogs_shutdown() frees it when nobody asked for it.
char *settings_node = nullptr;

// Each slot is spelled out because an element left out of the list would start as 0, which is a
// real position and would not count as unset. The same goes for the three arrays below.
int window_xpos[NUM_WINDOW_SLOTS] = {UI_GEOMETRY_UNSET, UI_GEOMETRY_UNSET, UI_GEOMETRY_UNSET};
int window_ypos[NUM_WINDOW_SLOTS] = {UI_GEOMETRY_UNSET, UI_GEOMETRY_UNSET, UI_GEOMETRY_UNSET};
int window_width[NUM_WINDOW_SLOTS] = {UI_GEOMETRY_UNSET, UI_GEOMETRY_UNSET, UI_GEOMETRY_UNSET};
int window_height[NUM_WINDOW_SLOTS] = {UI_GEOMETRY_UNSET, UI_GEOMETRY_UNSET, UI_GEOMETRY_UNSET};

// Setter for plain integers: param is the address of the variable itself, which is why the table
// entries name the same variable twice. The value is stored as given, with no range check.
int set_int(int value, void *param)
{
    *static_cast<int *>(param) = value;
    return 0;
}

// Minimized and maximized exclude each other. Setting 0 always succeeds; a non-zero value is
// refused while the other flag is set and leaves both as they were. With start_maximized at 1, a
// request for 1 here returns -1, so a switch from one to the other has to clear the old flag
// first.
int set_start_minimized(int value, void *param)
{
    if (value != 0 && start_maximized != 0) {
        log_error(LOG_DEFAULT, "cannot request both minimized and maximized window.");
        return -1;
    }
    start_minimized = value;
    return 0;
}

// Mirror of set_start_minimized(); the two checks together keep both flags from being non-zero at
// once.
int set_start_maximized(int value, void *param)
{
    if (value != 0 && start_minimized != 0) {
        log_error(LOG_DEFAULT, "cannot request both minimized and maximized window.");
        return -1;
    }
    start_maximized = value;
    return 0;
}

// The geometry setters get "array, slot" packed: slot in the low byte.
int *geometry_array(intptr_t which)
{
    // The numbers 0 to 3 are those given to geo(): x, y, width, height. Any other number falls to
    // the height array.
    switch (which) {
    case 0: return window_xpos;
    case 1: return window_ypos;
    case 2: return window_width;
    default: return window_height;
    }
}

// Unpacks what geo() packed. For the monitor's height, geo(3, 2) gives 0x302: the low byte is slot
// 2, and 0x302 >> 8 is 3, so the value lands in window_height[2].
int set_geometry(int value, void *param)
{
    intptr_t packed = reinterpret_cast<intptr_t>(param);
    intptr_t slot = packed & 0xff;
    // The mask leaves 0 to 255, so an upper bound is enough to keep the index inside the
    // three-element arrays.
    if (slot > 2) {
        return -1;
    }
    geometry_array(packed >> 8)[slot] = value;
    return 0;
}

// Packs two small numbers into a pointer-sized value so that one setter serves every geometry
// entry. The result is never dereferenced; it is only cast back to an integer.
void *geo(int which, int slot)
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(which << 8 | slot));
}

// Null is stored as an empty string, so the variable is given a string in either case.
int set_string(const char *value, void *param)
{
    util_string_set(static_cast<char **>(param), value != nullptr ? value : "");
    return 0;
}

// Accepts what gdk_rgba_parse() understands, such as "#cccccc" or "red". The parsed value is
// dropped: parsing serves as the check, and the text itself is stored. On refusal the old colour
// stays.
int set_colour(const char *value, void *param)
{
    GdkRGBA rgba;
    if (value == nullptr || !gdk_rgba_parse(&rgba, value)) {
        return -1;
    }
    util_string_set(static_cast<char **>(param), value);
    return 0;
}

// The monitor window takes a new colour at once, on the UI thread; the
// colours travel as copies (the setter may run on another thread).
std::mutex monitor_colour_lock;
// Both strings are guarded by monitor_colour_lock. An empty one means that colour has not been set
// yet.
std::string monitor_colour_fg, monitor_colour_bg;

// Runs on the UI thread through ui_post(). It takes no data but reads the latest colours, so after
// two quick changes both posted calls may apply the second one, which does no harm.
void apply_monitor_colours(void *)
{
    std::string fg, bg;
    {
        // The lock covers just the copying. The window calls below work on the local copies, so a
        // setter on another thread does not wait for them.
        std::lock_guard<std::mutex> guard(monitor_colour_lock);
        fg = monitor_colour_fg;
        bg = monitor_colour_bg;
    }
    if (!fg.empty()) {
        uimon_set_fg_color(fg.c_str());
    }
    if (!bg.empty()) {
        uimon_set_bg_color(bg.c_str());
    }
}

// Validates and stores first, then publishes a copy for the UI thread. A colour that does not
// parse returns -1 before anything is published or posted.
int set_monitor_colour(const char *value, void *param)
{
    if (set_colour(value, param) < 0) {
        return -1;
    }
    {
        // The address in param tells which of the two settings is being changed; anything but
        // &monitor_fg counts as the background. The lock is released before the call is posted.
        std::lock_guard<std::mutex> guard(monitor_colour_lock);
        (param == &monitor_fg ? monitor_colour_fg : monitor_colour_bg) = value;
    }
    ui_post(apply_monitor_colours, nullptr);
    return 0;
}

// Each entry gives the name, the default, the variable and the setter with its param. The two
// start flags pass null because their setters write to fixed variables, and the monitor geometry
// uses slot 2 of the arrays.
const resource_int_t resources_int[] = {
    {"SaveResourcesOnExit", 0, RES_SHARING_LOCAL, 0, &save_resources_on_exit, set_int,
     &save_resources_on_exit},
    {"ConfirmOnExit", 1, RES_SHARING_LOCAL, 0, &confirm_on_exit, set_int, &confirm_on_exit},
    {"StartMinimized", 0, RES_SHARING_LOCAL, 0, &start_minimized, set_start_minimized, nullptr},
    {"StartMaximized", 0, RES_SHARING_LOCAL, 0, &start_maximized, set_start_maximized, nullptr},
    {"NativeMonitor", 0, RES_SHARING_LOCAL, 0, &native_monitor, set_int, &native_monitor},
    {"FullscreenDecorations", 0, RES_SHARING_LOCAL, 0, &fullscreen_decorations, set_int,
     &fullscreen_decorations},
    {"PauseOnSettings", 0, RES_SHARING_LOCAL, 0, &pause_on_settings, set_int,
     &pause_on_settings},
    {"AutostartOnDoubleClick", 0, RES_SHARING_LOCAL, 0, &autostart_on_doubleclick, set_int,
     &autostart_on_doubleclick},
    {"MonitorXPos", UI_GEOMETRY_UNSET, RES_SHARING_LOCAL, 0, &window_xpos[2], set_geometry,
     geo(0, 2)},
    {"MonitorYPos", UI_GEOMETRY_UNSET, RES_SHARING_LOCAL, 0, &window_ypos[2], set_geometry,
     geo(1, 2)},
    {"MonitorWidth", UI_GEOMETRY_UNSET, RES_SHARING_LOCAL, 0, &window_width[2], set_geometry,
     geo(2, 2)},
    {"MonitorHeight", UI_GEOMETRY_UNSET, RES_SHARING_LOCAL, 0, &window_height[2], set_geometry,
     geo(3, 2)},
    RESOURCE_INT_LIST_END};

// The main window's geometry, slot 0 of the arrays. It is a table of its own, registered last in
// ui_resources_init().
const resource_int_t resources_window0[] = {
    {"Window0Xpos", UI_GEOMETRY_UNSET, RES_SHARING_LOCAL, 0, &window_xpos[0], set_geometry,
     geo(0, 0)},
    {"Window0Ypos", UI_GEOMETRY_UNSET, RES_SHARING_LOCAL, 0, &window_ypos[0], set_geometry,
     geo(1, 0)},
    {"Window0Width", UI_GEOMETRY_UNSET, RES_SHARING_LOCAL, 0, &window_width[0], set_geometry,
     geo(2, 0)},
    {"Window0Height", UI_GEOMETRY_UNSET, RES_SHARING_LOCAL, 0, &window_height[0], set_geometry,
     geo(3, 0)},
    RESOURCE_INT_LIST_END};

// The colour entries must pass the addresses of monitor_fg and monitor_bg as param, since
// set_monitor_colour() compares against them.
const resource_string_t resources_string[] = {
    {"MonitorFont", "C64 Pro Mono Regular 9", RES_SHARING_LOCAL, nullptr, &monitor_font,
     set_string, &monitor_font},
    {"MonitorFG", "#cccccc", RES_SHARING_LOCAL, nullptr, &monitor_fg, set_monitor_colour,
     &monitor_fg},
    {"MonitorBG", "#000000", RES_SHARING_LOCAL, nullptr, &monitor_bg, set_monitor_colour,
     &monitor_bg},
    RESOURCE_STRING_LIST_END};

// "-windowxpos" and friends: an integer of automatic base straight into the
// entry; trailing text and a number beyond an int are refused.
int geometry_option(const char *param, void *extra)
{
    // The same packing as in set_geometry(), but the value goes into the array without passing
    // through the setter.
    intptr_t packed = reinterpret_cast<intptr_t>(extra);
    if ((packed & 0xff) > 2 || param == nullptr || *param == '\0') {
        return -1;
    }
    char *end = nullptr;
    // strtol() sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    // Base 0 reads "0x10" as 16, "010" as 8 and "-20" as -20. For "12px" end stops at the "p", and
    // for "abc" at the first letter, so both are refused below. The INT limits matter where long
    // is wider than int: 3000000000 fits a 64-bit long but not an int.
    long v = strtol(param, &end, 0);
    if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) {
        return -1;
    }
    geometry_array(packed >> 8)[packed & 0xff] = static_cast<int>(v);
    return 0;
}

// Keeps the text as it is, without checking that such a page exists. Given twice, the last one
// counts.
int settings_node_option(const char *param, void *extra)
{
    util_string_set(&settings_node, param != nullptr ? param : "");
    return 0;
}

// An option without an argument that stores a fixed value in a setting. In the table "-name"
// stores 1 and "+name" stores 0.
#define SET_OPT(name, setting, value, help)                                                  \
    {name, CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, setting,            \
     (resource_value_t)(value), nullptr, help, nullptr}
// An option whose argument becomes the setting's value, so the fixed value stays null. The
// setting's own setter still judges the text: "-monitorfg" goes through the colour check.
#define ARG_OPT(name, setting, param, help)                                                  \
    {name, CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, setting, nullptr,     \
     param, help, nullptr}
// Calls geometry_option() with the packed array and slot. These two numbers decide where the value
// goes, so they must agree with the option's name.
#define GEO_OPT(name, setting, which, slot, param, help)                                     \
    {name, CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM, geometry_option, geo(which, slot),     \
     setting, nullptr, param, help, nullptr}

// The table ends with CMDLINE_LIST_END, so new options go before it.
const cmdline_option_t cmdline_options[] = {
    SET_OPT("-confirmonexit", "ConfirmOnExit", 1, "Confirm quitting OKRA"),
    SET_OPT("+confirmonexit", "ConfirmOnExit", 0, "Do not confirm quitting OKRA"),
    SET_OPT("-pauseonsettings", "PauseOnSettings", 1,
            "Pause emulation when activating settings dialog"),
    SET_OPT("+pauseonsettings", "PauseOnSettings", 0,
            "Do not pause emulation when activating settings dialog"),
    SET_OPT("-saveres", "SaveResourcesOnExit", 1, "Save settings on exit"),
    SET_OPT("+saveres", "SaveResourcesOnExit", 0, "Do not save settings on exit"),
    SET_OPT("-minimized", "StartMinimized", 1, "Start OKRA minimized"),
    SET_OPT("+minimized", "StartMinimized", 0, "Do not start OKRA minimized"),
    SET_OPT("-maximized", "StartMaximized", 1, "Start OKRA maximized"),
    SET_OPT("+maximized", "StartMaximized", 0, "Do not start OKRA maximized"),
    SET_OPT("-nativemonitor", "NativeMonitor", 1, "Use native monitor on OS terminal"),
    SET_OPT("+nativemonitor", "NativeMonitor", 0, "Use OKRA Gtk3 monitor terminal"),
    SET_OPT("-fullscreen-decorations", "FullscreenDecorations", 1,
            "Enable fullscreen decorations"),
    SET_OPT("+fullscreen-decorations", "FullscreenDecorations", 0,
            "Disable fullscreen decorations"),
    ARG_OPT("-monitorfont", "MonitorFont", "font-description",
            "Set monitor font for the Gtk3 monitor"),
    ARG_OPT("-monitorbg", "MonitorBG", "font-background", "Set monitor font background color"),
    ARG_OPT("-monitorfg", "MonitorFG", "font-foreground", "Set monitor font foreround color"),
    SET_OPT("-autostart-on-doubleclick", "AutostartOnDoubleClick", 1,
            "Autostart files on doubleclick"),
    SET_OPT("+autostart-on-doubleclick", "AutostartOnDoubleClick", 0,
            "Open files on doubleclick"),
    {"-settings-node", CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM, settings_node_option, nullptr,
     nullptr, nullptr, "settings-node", "Open settings dialog at <settings-node>", nullptr},
    GEO_OPT("-monitorxpos", "MonitorXPos", 0, 2, "X", "Set monitor window X position"),
    GEO_OPT("-monitorypos", "MonitorYPos", 1, 2, "Y", "Set monitor window Y position"),
    GEO_OPT("-monitorwidth", "MonitorWidth", 2, 2, "width", "Set monitor window width"),
    GEO_OPT("-monitorheight", "MonitorHeight", 3, 2, "height", "Set monitor window height"),
    GEO_OPT("-windowxpos", "Window0XPos", 0, 0, "X", "Set window X position"),
    GEO_OPT("-windowypos", "Window0YPos", 1, 0, "Y", "Set window Y position"),
    GEO_OPT("-windowwidth", "Window0Width", 2, 0, "width", "Set window width"),
    GEO_OPT("-windowheight", "Window0Height", 3, 0, "height", "Set window height"),
    GEO_OPT("-windowxpos1", "Window1XPos", 0, 1, "X", "Set secondary window X position"),
    GEO_OPT("-windowypos1", "Window1YPos", 1, 1, "Y", "Set secondary window Y position"),
    GEO_OPT("-windowwidth1", "Window1Width", 2, 1, "width", "Set secondary window width"),
    GEO_OPT("-windowheight1", "Window1Height", 3, 1, "height", "Set secondary window height"),
    CMDLINE_LIST_END};

}  // namespace

// False before ui_init(), and also after a help request on a system without a display.
bool ui_gtk_active(void)
{
    return gtk_active;
}

// Must run before other code here relies on gtk_active. XInitThreads() comes first because Xlib
// requires it ahead of any other Xlib call in a program that uses it from several threads.
int ui_init(int *argc, char **argv)
{
    // The renderer's thread talks to the X server too.
    XInitThreads();
    // gtk_init_check() reports a missing display instead of ending the program, so the option list
    // can be printed on a bare terminal. Either outcome counts as success; gtk_active records
    // which one it was.
    if (help_requested) {
        // The option list needs no display.
        gtk_active = gtk_init_check(argc, &argv) != FALSE;
        return 0;
    }
    gtk_init(argc, &argv);  // ends the program when there is no display
    gtk_active = true;
    okra_gtk3_fit_dialogs_to_screen();
    okra_gtk3_guard_defunct_accessibles();
    return 0;
}

// Registration stops at the first table that fails and returns -1; the window table is then left
// untouched. On success every slot is emptied.
int ui_resources_init(void)
{
    if (resources_register_int(resources_int) < 0 || resources_register_string(resources_string) < 0
        || resources_register_int(resources_window0) < 0) {
        return -1;
    }
    for (auto &slot : window_table) {
        slot = ui_window_slot_t{};
    }
    return 0;
}

int ui_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

// The pointers are nulled after the release so that no later read reaches freed memory. The
// integer settings need no release.
void ui_resources_shutdown(void)
{
    lib_free(monitor_font);
    monitor_font = nullptr;
    lib_free(monitor_fg);
    monitor_fg = nullptr;
    lib_free(monitor_bg);
    monitor_bg = nullptr;
}

// Lets the dialogs and settings pages release what they hold, and last the settings node if it was
// never taken.
void ui_dialogs_shutdown(void)
{
    uidata_resource_free();
    ui_settings_actions_shutdown();
    ui_settings_shutdown();
    keyboard_page_shutdown();
    crt_control_widget_shutdown();
    ui_media_dialogs_shutdown();
    settings_rom_page_shutdown();
    lib_free(settings_node);
    settings_node = nullptr;
}

// Second half of the start, run once the main window can exist: it connects the UI actions, loads
// the hotkeys, brings the display, input and speed actions in line, and then fits the window.
void ui_init_finalize(void)
{
    if (!gtk_active || help_requested) {
        return;  // console mode: no action has a handler
    }
    ui_actions_set_dispatch_hook(ui_action_dispatch);
    for (void (*group)(void) :
         {ui_actions_register_cartridge, ui_actions_register_edit, ui_actions_register_datasette,
          ui_actions_register_display, ui_actions_register_drive, ui_actions_register_hotkeys,
          ui_actions_register_input, ui_actions_register_machine, ui_actions_register_media,
          ui_actions_register_printer, ui_actions_register_settings,
          ui_actions_register_snapshot, ui_actions_register_speed}) {
        group();
    }
    ui_hotkeys_init("gtk3");
    ui_actions_register_help();
    ui_display_actions_sync();
    ui_input_actions_sync();
    ui_speed_actions_sync();
    ui_update_window_titles();

    GtkWidget *window = ui_get_window_by_index(0);
    video_canvas_t *canvas = ui_get_canvas_by_index(0);
    if (window != nullptr && canvas != nullptr) {
        // The setting's name is built from the canvas's chip name followed by "ShowStatusbar". If
        // it cannot be read, the bar counts as hidden.
        int show = 0;
        if (resources_get_int_sprintf("%sShowStatusbar", &show,
                                      canvas->render_config->chip_name) < 0) {
            show = 0;
        }
        // One missing value out of the four is enough: with x and y given but no width, the window
        // still counts as having no geometry of its own.
        bool unset = window_xpos[0] == UI_GEOMETRY_UNSET || window_ypos[0] == UI_GEOMETRY_UNSET
                     || window_width[0] == UI_GEOMETRY_UNSET
                     || window_height[0] == UI_GEOMETRY_UNSET;
        if (!show && unset) {
            // GTK does not shrink a window below what its content needs, so 1 by 1 asks for the
            // smallest size that fits and removes the room left over from the hidden status bar. A
            // fully set geometry is left alone.
            gtk_window_resize(GTK_WINDOW(window), 1, 1);
        }
    }
}

// Does nothing in console mode. The main lock is held both while the windows are closed and while
// the remaining events run, because handlers triggered here may touch the machine's state.
void ui_shutdown(void)
{
    if (!gtk_active) {
        return;
    }
    mainlock_obtain();
    ui_window_shutdown();
    // gtk_main_iteration() blocks when nothing is queued, hence the test before each call. The
    // loop lets GTK finish the work that closing the windows left behind.
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
    mainlock_release();
}

char *ui_get_file(const char *format, ...)
{
    // No file chooser for event playback: the playback goes on without the image.
    return nullptr;
}

void ui_display_reset(int device, int mode)
{
}

void ui_machine_model_widget_init(void)
{
    // Static, so the array outlives this call. A null pointer ends the list in place of a count.
    static const char *const model_names[] = {
        "C64 PAL",     "C64C PAL",    "C64 old PAL", "C64 NTSC", "C64C NTSC",
        "C64 old NTSC", "Drean",      "C64 SX PAL",  "C64 SX NTSC", "Japanese",
        "C64 GS",      "PET64 PAL",   "PET64 NTSC",  "MAX Machine", nullptr};
    machine_model_widget_set_getter(c64model_get);
    machine_model_widget_set_setter(c64model_set);
    machine_model_widget_set_names(model_names);
}

void ui_machine_shutdown(void)
{
}

// Returns null for an index out of range as well as for an empty slot, so -1 from
// ui_active_window_index can be passed straight in.
GtkWidget *ui_get_window_by_index(int index)
{
    return index >= 0 && index < NUM_WINDOW_SLOTS ? window_table[index].window : nullptr;
}

// Covers slots 0 and 1; index 2 gives null here, although ui_get_window_by_index() accepts it.
video_canvas_t *ui_get_canvas_by_index(int index)
{
    return index >= 0 && index < 2 ? window_table[index].canvas : nullptr;
}

int ui_get_main_window_index(void)
{
    return ui_active_window_index;
}

// Stores any number, including -1 for none; the functions that use the index check its range
// themselves.
void ui_set_active_window_index(int index)
{
    ui_active_window_index = index;
}

// No active window is a normal state and gives null silently. An active index whose slot has no
// canvas is logged, and null is returned as well.
video_canvas_t *ui_get_active_canvas(void)
{
    if (ui_active_window_index < 0 || ui_active_window_index >= NUM_WINDOW_SLOTS) {
        return nullptr;
    }
    video_canvas_t *canvas = window_table[ui_active_window_index].canvas;
    if (canvas == nullptr) {
        log_error(LOG_DEFAULT, "No canvas for window %d!", ui_active_window_index);
    }
    return canvas;
}

// Prefers whichever toplevel has the focus, dialogs included, and falls back to the active main
// window when none of the program's windows has it. Null in console mode or when that slot is
// empty.
GtkWindow *ui_get_active_window(void)
{
    if (!gtk_active) {
        return nullptr;
    }
    GList *list = gtk_window_list_toplevels();
    GtkWindow *found = nullptr;
    for (GList *l = list; l != nullptr; l = l->next) {
        if (gtk_window_has_toplevel_focus(GTK_WINDOW(l->data))) {
            found = GTK_WINDOW(l->data);
            break;
        }
    }
    // GTK hands over the list but not the windows in it, so freeing the list leaves found valid.
    g_list_free(list);
    if (found != nullptr) {
        return found;
    }
    GtkWidget *w = ui_get_window_by_index(ui_active_window_index);
    return w != nullptr ? GTK_WINDOW(w) : nullptr;
}

// The index is used unchecked and must be 0 to 2.
void ui_set_window_slot(int index, video_canvas_t *canvas, GtkWidget *window)
{
    window_table[index].canvas = canvas;
    window_table[index].window = window;
}

void ui_clear_window_slot(int index)
{
    window_table[index] = ui_window_slot_t{};
}

// Searches the two main window slots. The null test is needed because an empty slot holds null
// too, and a null window would otherwise match it.
int ui_window_slot_of(GtkWidget *window)
{
    for (int i = 0; i < 2; i++) {
        if (window != nullptr && window_table[i].window == window) {
            return i;
        }
    }
    return -1;
}

// The slot must be 0 to 2 and the four pointers must not be null. Values are handed out raw, so
// callers have to test each for UI_GEOMETRY_UNSET before using it.
void ui_get_window_geometry(int slot, int *x, int *y, int *w, int *h)
{
    *x = window_xpos[slot];
    *y = window_ypos[slot];
    *w = window_width[slot];
    *h = window_height[slot];
}

bool ui_start_minimized(void)
{
    return start_minimized != 0;
}

bool ui_start_maximized(void)
{
    return start_maximized != 0;
}

bool ui_get_fullscreen_decorations(void)
{
    return fullscreen_decorations != 0;
}

// Passes ownership to the caller. Since the pointer is cleared, a second call returns null and
// ui_dialogs_shutdown() will not free the string the caller now holds.
char *ui_take_settings_node(void)
{
    char *node = settings_node;
    settings_node = nullptr;
    return node;
}

void ui_display_drive_current_image(unsigned int unit_index, unsigned int drive, const char *path)
{
    (void)unit_index;
    (void)drive;
    (void)path;
}

namespace {

// Record of the last reported drive state, read through ui_drive_status(). Static storage starts
// it at zero.
ui_drive_status_t drive_status;

}  // namespace

// Records the colours and forwards the call. A null led_colors is recorded as 0 for the four
// units; otherwise it must point to at least four values.
void ui_enable_drive_status(unsigned int enabled_mask, const unsigned int *led_colors)
{
    drive_status.enabled_mask = enabled_mask;
    for (unsigned int i = 0; i < 4; ++i) {
        drive_status.led_color[i] = led_colors != nullptr ? led_colors[i] : 0;
    }
    statusbar_report_drive_status(enabled_mask, led_colors);
}

void ui_display_drive_led(unsigned int unit_index, unsigned int drive, unsigned int pwm1,
                          unsigned int pwm2)
{
    // The check protects the 4 by 2 arrays of the record. A report outside that range is not
    // recorded but is still passed on to the status bar.
    if (unit_index < 4 && drive < 2) {
        drive_status.led_pwm[unit_index][drive] = pwm1;
        drive_status.led2_pwm[unit_index][drive] = pwm2;
    }
    statusbar_report_drive_led(unit_index, drive, pwm1, pwm2);
}

// Same pattern as the LED report: record if in range, then forward. The position is kept in half
// tracks as received, not converted to whole tracks.
void ui_display_drive_track(unsigned int unit_index, unsigned int drive, unsigned int half_track,
                            unsigned int side)
{
    if (unit_index < 4 && drive < 2) {
        drive_status.half_track[unit_index][drive] = half_track;
        drive_status.side[unit_index][drive] = side;
    }
    statusbar_report_drive_track(unit_index, drive, half_track, side);
}

// Returns the live record, not a copy, so its contents change with later reports.
const ui_drive_status_t *ui_drive_status(void)
{
    return &drive_status;
}
