// Hotkeys: the setting and option that name a hotkeys file, the order in
// which the files are tried at start, and the hotkeys of the action map with
// their accelerators. The file format is read by uihotkeys_parse.cpp and
// written by uihotkeys_export.cpp.
#include "ui/actions/uihotkeys.h"

#include <cstdlib>
#include <cstring>

#include "framework/host/archdep.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/machine/main.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "ui/actions/uiactions.h"
#include "ui/actions/uihotkeys_bexpr.h"
#include "ui/actions/uihotkeys_internal.h"
#include "ui/actions/uihotkeys_keys.h"
#include "ui/actions/uihotkeys_parse.h"
#include "ui/actions/uimenu.h"

namespace {

// LOG_ERR stands for "not open": ui_hotkeys_init replaces it, and shutdown closes the log only if
// it holds something else.
log_t hotkeys_log = LOG_ERR;
char *prefix = nullptr;
char *hotkey_file = nullptr;  // "HotkeyFile"
// Tells where the current bindings came from; ui_hotkeys_get_current_path turns it back into a
// path.
int source = UI_HOTKEYS_SOURCE_NONE;
// Until this is true the "HotkeyFile" setter only stores the name and doesn't parse.
bool initialized = false;
// Set when a file name arrived before ui_hotkeys_init, which then has to parse it.
bool pending = false;
// Starts as true, so ui_hotkeys_last_error gives an empty text before the first parse.
bool last_parse_ok = true;

// The action's old accelerator goes first: an action bound again keeps one
// accelerator, the new one, however often a file binds it.
bool bind(int id, uint32_t keysym, uint32_t mask)
{
    ui_action_map_t *entry = ui_action_map_get(id);
    if (entry == nullptr) {
        return false;
    }
    // find returns the ID from the entry itself, so the entry must carry it before it gets a
    // hotkey.
    entry->action = id;
    ui_hotkeys_set_hotkey(entry, keysym, mask);
    return true;
}

int find(uint32_t keysym, uint32_t mask)
{
    ui_action_map_t *entry = ui_action_map_get_by_hotkey(keysym, mask);
    return entry != nullptr ? entry->action : -1;
}

// Runs the parser with the functions it needs to change the action map. It leaves the source
// alone: callers set that after a success, so a failed file never becomes the source.
bool parse(const char *path)
{
    const ui_hotkeys_parse_ops_t ops = {bind, ui_hotkeys_clear_all, find,
                                        ui_hotkeys_clear_hotkey, hotkeys_log};
    last_parse_ok = ui_hotkeys_parse(path, &ops);
    return last_parse_ok;
}

// Setter of "HotkeyFile". A new name is parsed first and stored only if that works; before
// ui_hotkeys_init it is stored and marked as pending instead.
int set_hotkey_file(const char *value, void *param)
{
    bool same = hotkey_file != nullptr && value != nullptr && strcmp(hotkey_file, value) == 0;
    // An unchanged or empty name is stored without parsing. ui_hotkeys_load_default relies on this
    // when it empties the setting, as the bindings it has just read stay untouched.
    bool nothing_to_parse = same || value == nullptr || *value == '\0' || help_requested;
    if (nothing_to_parse || !initialized) {
        util_string_set(&hotkey_file, value);
        if (!nothing_to_parse) {
            pending = true;
        }
        return 0;
    }
    if (!ui_hotkeys_parse_named(value)) {
        // Refused: the setting stays at the old file, so that a save does not
        // overwrite the faulty one (what was read of it stays bound).
        return -1;
    }
    // ui_hotkeys_parse_named stores the name only for a file other than the user and default ones,
    // so for those two this line is what sets it.
    util_string_set(&hotkey_file, value);
    return 0;
}

const resource_string_t resources_string[] = {
    {"HotkeyFile", "", RES_SHARING_LOCAL, nullptr, &hotkey_file, set_hotkey_file, nullptr},
    RESOURCE_STRING_LIST_END,
};

// The option goes through the setting, so set_hotkey_file handles its value like any other.
const cmdline_option_t cmdline_options[] = {
    {"-hotkeyfile", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "HotkeyFile",
     nullptr, "<name>", "Specify name of hotkey file", nullptr},
    CMDLINE_LIST_END,
};

// Equal strings settle it at once; otherwise two spellings of one path are compared as real paths.
bool same_path(const char *a, const char *b)
{
    return strcmp(a, b) == 0 || archdep_real_path_equal(a, b);
}

}  // namespace

log_t ui_hotkeys_log(void)
{
    return hotkeys_log;
}

bool ui_hotkeys_parse_named(const char *path)
{
    log_message(hotkeys_log, "Parsing '%s':", path);
    if (!parse(path)) {
        return false;
    }
    ui_hotkeys_set_source(path);
    return true;
}

const char *ui_hotkeys_last_error(void)
{
    return last_parse_ok ? "" : ui_hotkeys_parse_last_error();
}

int ui_hotkeys_resources_init(void)
{
    return resources_register_string(resources_string);
}

int ui_hotkeys_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

// Picks the first source that applies: the default file if default settings were requested, then
// the file named in "HotkeyFile", then the user's file, then the default. An empty prefix ends the
// program, since the user's file name is built from it.
void ui_hotkeys_init(const char *name)
{
    hotkeys_log = log_open("Hotkeys");
    log_verbose(hotkeys_log, "Initializing hotkeys.");
    if (name == nullptr || *name == '\0') {
        log_error(hotkeys_log, "%s(): `prefix` cannot be empty or NULL.", "ui_hotkeys_init");
        archdep_okra_exit(1);
    }
    util_string_set(&prefix, name);
    source = UI_HOTKEYS_SOURCE_NONE;
    ui_hotkeys_bexpr_symbols_init();
    // From here on a new "HotkeyFile" is parsed as soon as it is set.
    initialized = true;

    if (default_settings_requested) {
        ui_hotkeys_load_default();
        return;
    }
    if (hotkey_file != nullptr && *hotkey_file != '\0') {
        // A name that isn't pending is accepted without a parse. The source becomes OTHER even if
        // the name leads to the user or default file, so ui_hotkeys_get_current_path returns the
        // name as it was given.
        if (!pending || ui_hotkeys_parse_named(hotkey_file)) {
            source = UI_HOTKEYS_SOURCE_OTHER;
        } else {
            // Refused as the setter refuses it later: what was read of it
            // stays bound, the setting goes back to none, so that a save
            // neither names it again nor overwrites it.
            util_string_set(&hotkey_file, "");
        }
        pending = false;
        return;
    }
    // The result says whether the user's file exists, not whether it parsed, so a faulty user file
    // doesn't bring in the default one.
    if (!ui_hotkeys_load_user()) {
        ui_hotkeys_load_default();
    }
}

// Puts the state back to what it was before ui_hotkeys_init. The freed pointers are cleared
// because later calls test them for null.
void ui_hotkeys_shutdown(void)
{
    log_verbose(hotkeys_log, "shutting down.");
    ui_accel_shutdown();
    ui_hotkeys_bexpr_symbols_shutdown();
    lib_free(prefix);
    prefix = nullptr;
    lib_free(hotkey_file);
    hotkey_file = nullptr;
    if (hotkeys_log != LOG_ERR) {
        log_close(hotkeys_log);
        hotkeys_log = LOG_ERR;
    }
    initialized = false;
    pending = false;
    source = UI_HOTKEYS_SOURCE_NONE;
}

void ui_hotkeys_load_default(void)
{
    char *path = ui_hotkeys_get_default_path();
    log_message(hotkeys_log, "parsing default file '%s' for machine %s", path, machine_get_name());
    // The parser gets the bare file name; the full path serves the log message and the source.
    if (parse("hotkeys.ohk")) {
        ui_hotkeys_set_source(path);
        log_verbose(hotkeys_log, "OK.");
        // No file is named any more, so a later save goes to the user's file. After a failed parse
        // both the setting and the source stay as they were.
        resources_set_string("HotkeyFile", "");
        source = UI_HOTKEYS_SOURCE_DEFAULT;
    } else {
        log_error(hotkeys_log, "failed, continuing anyway.");
    }
    lib_free(path);
}

bool ui_hotkeys_load_user(void)
{
    char *path = ui_hotkeys_get_user_path();
    bool exists = archdep_file_exists(path) != 0;
    if (exists) {
        log_message(hotkeys_log, "parsing user-defined hotkeys in '%s'", path);
        if (parse(path)) {
            ui_hotkeys_set_source(path);
            log_verbose(hotkeys_log, "OK.");
            source = UI_HOTKEYS_SOURCE_USER;
        } else {
            log_error(hotkeys_log, "failed, continuing anyway.");
        }
    }
    lib_free(path);
    return exists;
}

// Reads the file in use again: the named one if there is one, otherwise the user's or the default.
// If the named file fails, the source stays and no other file is tried.
void ui_hotkeys_reload(void)
{
    if (hotkey_file != nullptr && *hotkey_file != '\0') {
        if (parse(hotkey_file)) {
            ui_hotkeys_set_source(hotkey_file);
        }
    } else if (!ui_hotkeys_load_user()) {
        ui_hotkeys_load_default();
    }
}

// With no file named, the bindings go to the user's file even if they were read from the default
// one.
bool ui_hotkeys_save(void)
{
    if (hotkey_file != nullptr && *hotkey_file != '\0') {
        return ui_hotkeys_export(hotkey_file);
    }
    char *path = ui_hotkeys_get_user_path();
    bool ok = ui_hotkeys_export(path);
    lib_free(path);
    return ok;
}

// With the prefix "gtk3" and a machine called "C64" this gives "gtk3-hotkeys-C64.ohk". The caller
// frees the result with lib_free, as with the path functions below.
char *ui_hotkeys_user_filename(void)
{
    return util_concat(prefix != nullptr ? prefix : "gtk3", "-hotkeys-", machine_get_name(),
                       ".ohk", nullptr);
}

char *ui_hotkeys_get_user_path(void)
{
    char *name = ui_hotkeys_user_filename();
    char *path = util_join_paths(archdep_user_config_path(), name, nullptr);
    lib_free(name);
    return path;
}

char *ui_hotkeys_get_default_path(void)
{
    char *datadir = archdep_get_okra_datadir();
    char *path = util_join_paths(datadir, "hotkeys", "hotkeys.ohk", nullptr);
    lib_free(datadir);
    return path;
}

// Sorts a parsed file by its path. Only a file that is neither the user's nor the default is
// written to the setting.
void ui_hotkeys_set_source(const char *path)
{
    char *user = ui_hotkeys_get_user_path();
    char *fallback = ui_hotkeys_get_default_path();
    if (same_path(path, user)) {
        source = UI_HOTKEYS_SOURCE_USER;
    } else if (same_path(path, fallback)) {
        source = UI_HOTKEYS_SOURCE_DEFAULT;
    } else {
        source = UI_HOTKEYS_SOURCE_OTHER;
        // ui_hotkeys_reload passes hotkey_file itself, and a string must not be replaced from its
        // own memory.
        if (hotkey_file != path) {
            util_string_set(&hotkey_file, path);
        }
    }
    lib_free(user);
    lib_free(fallback);
}

int ui_hotkeys_get_source(void)
{
    return source;
}

// Returns a new string for the caller to free, or null while no source has been set.
char *ui_hotkeys_get_current_path(void)
{
    switch (source) {
        case UI_HOTKEYS_SOURCE_DEFAULT:
            return ui_hotkeys_get_default_path();
        case UI_HOTKEYS_SOURCE_USER:
            return ui_hotkeys_get_user_path();
        case UI_HOTKEYS_SOURCE_OTHER:
            return lib_strdup(hotkey_file != nullptr ? hotkey_file : "");
        default:
            return nullptr;
    }
}

const char *ui_hotkeys_get_hotkey_file(void)
{
    return hotkey_file != nullptr ? hotkey_file : "";
}

// Puts a name back directly, past the setter, so nothing is parsed and the source doesn't change.
void ui_hotkeys_restore_hotkey_file(const char *value)
{
    util_string_set(&hotkey_file, value);
}

// The order matters: the old accelerator is disconnected while the entry still holds its keys, and
// the new one is connected once the new keys are in. The entry keeps the hotkey's own key codes
// along with their GDK forms.
void ui_hotkeys_set_hotkey(ui_action_map_t *entry, uint32_t keysym, uint32_t mask)
{
    ui_action_map_disconnect_hotkey(entry);
    ui_action_map_set_hotkey(entry, keysym, mask, ui_hotkeys_keysym_to_gdk(keysym),
                             ui_hotkeys_modmask_to_gdk_state(mask));
    ui_action_map_connect_hotkey(entry);
}

// A keysym of 0 means that the action has no hotkey. Such an action, or an unknown ID, is left
// alone.
void ui_hotkeys_clear_hotkey(int action_id)
{
    ui_action_map_t *entry = ui_action_map_get(action_id);
    if (entry != nullptr && entry->keysym != 0) {
        ui_action_map_disconnect_hotkey(entry);
        ui_action_map_clear_hotkey(entry);
    }
}

void ui_hotkeys_clear_all(void)
{
    // The range includes UI_ACTION_ID_MAX itself. Each hotkey is disconnected before its keys are
    // cleared, as in ui_hotkeys_clear_hotkey.
    for (int id = 0; id <= UI_ACTION_ID_MAX; ++id) {
        ui_action_map_t *entry = ui_action_map_get(id);
        if (entry->keysym != 0) {
            ui_action_map_disconnect_hotkey(entry);
            ui_action_map_clear_hotkey(entry);
        }
    }
}
