// Keymap settings and options, the default file names per host layout and
// the loading of the selected keymap.
#include <cstdint>
#include <cstring>
#include <string>

#include "c64/keyboard/keyboard_internal.h"
#include "framework/host/archdep.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "framework/files/sysfile.h"
#include "framework/core/util.h"

// Holds LOG_ERR until keyboard_keymap_resources_init() opens the log; the reader writes its
// messages to it too.
log_t keymap_log = LOG_ERR;

namespace {

// The number is the value of the KeyboardMapping setting and not the position in the list: Belgian
// comes second but is 12. The code becomes the file name suffix, and its empty string for the
// American layout means no suffix. The entry with a null name ends the searches.
const keyboard_mapping_info_t mapping_info[] = {
    {"American (us)", 0, ""},
    {"Belgian (dutch) (be)", 12, "be"},
    {"British (uk)", 1, "uk"},
    {"Danish (da)", 2, "da"},
    {"Dutch (nl)", 3, "nl"},
    {"Finnish (fi)", 4, "fi"},
    {"French (fr)", 5, "fr"},
    {"German (de)", 6, "de"},
    {"Italian (it)", 7, "it"},
    {"Norwegian (no)", 8, "no"},
    {"Spanish (es)", 9, "es"},
    {"Swedish (se)", 10, "se"},
    {"Swiss (ch)", 11, "ch"},
    {"Turkish (tr)", 13, "tr"},
    {nullptr, 0, nullptr},
};
// Entries without the closing one; it has to be changed together with the list above.
constexpr int NUM_MAPPINGS = 14;

// The order is that of the keymap index: 0 symbolic, 1 positional, 2 and 3 the user's own.
// keymap_file_list, default_names and the index given in resources_string follow the same order.
const char *const file_setting_names[KBD_INDEX_NUM] = {
    "KeymapSymFile", "KeymapPosFile", "KeymapUserSymFile", "KeymapUserPosFile",
};

char *keymap_file_list[KBD_INDEX_NUM];
char *default_names[KBD_INDEX_NUM];  // copies handed to the registry as factory values
int keymap_index = 0;
int keyboard_mapping = 0;
int keyboard_type = 0;
// While false, keyboard_keymap_load() reports success without reading anything, so settings can be
// given before keyboard_keymap_init() makes the first real load.
bool load_enabled = false;

// Looks the number up in the list, so 12 gives "be". A number that is not listed gets the code of
// the first entry, the American one.
const char *mapping_code(int mapping)
{
    for (int i = 0; mapping_info[i].name != nullptr; i++) {
        if (mapping_info[i].mapping == mapping) {
            return mapping_info[i].code;
        }
    }
    return mapping_info[0].code;
}

// Stores the name before testing whether the file exists, so a failed try still leaves its name in
// the setting until another try replaces it.
bool try_name(int store_index, int kind, int mapping, int type)
{
    char *name = keyboard_keymap_file_name(kind, mapping, type);
    util_string_set(&keymap_file_list[store_index], name);
    lib_free(name);
    return sysfile_locate(keymap_file_list[store_index], "C64", nullptr) == 0;
}

// Finds an existing default file for the index (0 symbolic, 1 positional),
// layout and type; mode 0 start, 1 layout change, 2 index change, 3 type change.
// A name found for the other kind is stored under that kind's setting, whose
// index is returned.
int find_default(int mode, int *index, int *mapping, int *type)
{
    if (try_name(*index, *index & 1, *mapping, *type)) {
        return 0;
    }
    // When layout or type changes, keeping the layout matters more than keeping the kind. For
    // German (6) with a positional map, gtk3_pos_de.okm is tried first, then gtk3_sym_de.okm, and
    // the index changes to 0 if the second is found.
    if (mode == 1 || mode == 3) {
        if (*index == 1 && try_name(0, 0, *mapping, *type)) {
            *index = 0;
            return 0;
        }
        if (*index == 0 && try_name(1, 1, *mapping, *type)) {
            *index = 1;
            return 0;
        }
    }
    // For a start or an index change, a positional map that is not found gives way to the symbolic
    // one of the same layout; there is no step from symbolic to positional in these modes.
    if (*index != 0 && try_name(0, 0, *mapping, *type)) {
        *index = 0;
        return 0;
    }
    // Last resort is the American symbolic map. Index, layout and type are all set to 0, so the
    // caller learns that its wishes were not met.
    if (try_name(0, 0, 0, 0)) {
        *index = 0;
        *mapping = 0;
        *type = 0;
        return 0;
    }
    return -1;
}

void log_default_missing(void)
{
    log_error(keymap_log, "Default keymap not found, this should be fixed. Going on anyway...");
}

int set_keymap_file(const char *name, void *param)
{
    // The registry passes back the parameter from resources_string, which is the index itself
    // carried in a pointer.
    int n = (int)(intptr_t)param;
    if (n < 0 || n >= KBD_INDEX_NUM) {
        return -1;
    }
    // A copy is needed because the string in the list is replaced below. Whether there was a name
    // at all is kept apart, as a null name and an empty one both give an empty copy.
    std::string old = keymap_file_list[n] != nullptr ? keymap_file_list[n] : "";
    bool had_name = keymap_file_list[n] != nullptr;
    // A new name causes a reload only for the index in use and once loading is enabled; for the
    // others it is just stored.
    if (util_string_set(&keymap_file_list[n], name) == 0 && n == keymap_index && load_enabled) {
        if (resources_set_int("KeymapIndex", n) < 0) {
            // the old map stays loaded: keep the name that belongs to it
            util_string_set(&keymap_file_list[n], had_name ? old.c_str() : nullptr);
            return -1;
        }
    }
    return 0;
}

// Chooses the map by index and loads it. The index is stored only after the load worked, and it
// may differ from the requested one when find_default() had to turn to the other kind.
int set_keymap_index(int value, void *param)
{
    (void)param;
    if (value < 0 || value >= KBD_INDEX_NUM) {
        return -1;
    }
    int index = value;
    // User maps (2 and 3) take the name in their setting as it is; the default file search applies
    // to 0 and 1.
    if (index <= KBD_INDEX_POS) {
        int mapping = keyboard_mapping;
        int type = keyboard_type;
        if (find_default(2, &index, &mapping, &type) < 0) {
            // Finding no default file counts as success, but the index and the loaded map stay as
            // they are.
            log_default_missing();
            return 0;
        }
        keyboard_mapping = mapping;
        keyboard_type = type;
    }
    if (keyboard_keymap_load(index) < 0) {
        return -1;
    }
    keymap_index = index;
    return 0;
}

// Layout (is_type 0) or keyboard type (1) change.
int change_layout_or_type(int value, bool is_type)
{
    // Works on local copies because find_default() may change all three values, for instance back
    // to 0, 0, 0 for the American symbolic map.
    int index = keymap_index;
    int mapping = is_type ? keyboard_mapping : value;
    int type = is_type ? value : keyboard_type;
    // With a user map active no file search is made: the same user file is read again and the new
    // value is stored.
    if (index <= KBD_INDEX_POS) {
        if (find_default(is_type ? 3 : 1, &index, &mapping, &type) < 0) {
            log_default_missing();
            return 0;
        }
        keymap_index = index;
        if (is_type) {
            keyboard_mapping = mapping;
        } else {
            keyboard_type = type;
        }
    }
    if (keyboard_keymap_load(index) < 0) {
        return -1;
    }
    // The value stored is the one find_default() ended with, not always the one asked for: if
    // Turkish (13) has no file of either kind but gtk3_sym.okm exists, the layout becomes 0. A
    // failed load returns before this point.
    if (is_type) {
        keyboard_type = type;
    } else {
        keyboard_mapping = mapping;
    }
    return 0;
}

int set_keyboard_mapping(int value, void *param)
{
    (void)param;
    return change_layout_or_type(value, false);
}

int set_keyboard_type(int value, void *param)
{
    (void)param;
    return change_layout_or_type(value, true);
}

// The last field of each row is handed to set_keymap_file() as the index and must match the list
// slot in the same row. The empty factory values are replaced by keep_default() once the host's
// layout is known.
const resource_string_t resources_string[] = {
    {"KeymapSymFile", "", RES_SHARING_LOCAL, nullptr, &keymap_file_list[0], set_keymap_file, (void *)0},
    {"KeymapPosFile", "", RES_SHARING_LOCAL, nullptr, &keymap_file_list[1], set_keymap_file, (void *)1},
    {"KeymapUserSymFile", "", RES_SHARING_LOCAL, nullptr, &keymap_file_list[2], set_keymap_file, (void *)2},
    {"KeymapUserPosFile", "", RES_SHARING_LOCAL, nullptr, &keymap_file_list[3], set_keymap_file, (void *)3},
    RESOURCE_STRING_LIST_END,
};

const resource_int_t resources_int[] = {
    {"KeyboardMapping", 0, RES_SHARING_LOCAL, 0, &keyboard_mapping, set_keyboard_mapping, nullptr},
    {"KeymapIndex", 0, RES_SHARING_LOCAL, 0, &keymap_index, set_keymap_index, nullptr},
    {"KeyboardType", 0, RES_SHARING_LOCAL, 0, &keyboard_type, set_keyboard_type, nullptr},
    RESOURCE_INT_LIST_END,
};

// The two file name options set the user files, which are used when KeymapIndex is 2 or 3; the
// default files at 0 and 1 have no option.
const cmdline_option_t cmdline_options[] = {
    {"-keymap", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "KeymapIndex", nullptr,
     "<number>", "Specify index of keymap file (0=symbolic, 1=positional, 2=symbolic (user), 3=positional (user))", nullptr},
    {"-keyboardmapping", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "KeyboardMapping",
     nullptr, "<number>", "Specify host keyboard layout", nullptr},
    {"-keyboardtype", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "KeyboardType",
     nullptr, "<number>", "Specify emulated keyboard type", nullptr},
    {"-symkeymap", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "KeymapUserSymFile",
     nullptr, "<Name>", "Specify name of symbolic keymap file", nullptr},
    {"-poskeymap", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "KeymapUserPosFile",
     nullptr, "<Name>", "Specify name of positional keymap file", nullptr},
    CMDLINE_LIST_END,
};

// Makes the name now in the list the factory value of both the default setting and the matching
// user setting. The registry gets its own copies, as the strings in keymap_file_list are replaced
// whenever a setting changes.
void keep_default(int index, int user_index, const char *label)
{
    const char *name = keymap_file_list[index] != nullptr ? keymap_file_list[index] : "";
    log_verbose(keymap_log, "%s%s", label, name);
    util_string_set(&default_names[index], name);
    util_string_set(&default_names[user_index], name);
    resources_set_default_string(file_setting_names[index], default_names[index]);
    resources_set_default_string(file_setting_names[user_index], default_names[user_index]);
}

}  // namespace

// Builds the default name from kind and layout: kind 1 with layout 6 gives "gtk3_pos_de.okm", kind
// 0 with layout 0 gives "gtk3_sym.okm". Only the lowest bit of the kind counts, so index 3 is
// positional too. The caller frees the result with lib_free().
char *keyboard_keymap_file_name(int kind, int mapping, int type)
{
    (void)type;  // this machine has no named keyboard types
    const char *code = mapping_code(mapping);
    std::string name = std::string("gtk3_") + ((kind & 1) ? "pos" : "sym");
    if (code[0] != '\0') {
        name += std::string("_") + code;
    }
    name += ".okm";
    return lib_strdup(name.c_str());
}

// Tests for a default file without storing its name in a setting, unlike try_name(). 0 means
// found.
int keyboard_keymap_lookup(int kind, int mapping, int type)
{
    char *name = keyboard_keymap_file_name(kind, mapping, type);
    int result = sysfile_locate(name, "C64", nullptr);
    lib_free(name);
    return result;
}

// One file of either kind is enough. The result is 0 when available and -1 when not, so it must
// not be used as a truth value.
int keyboard_is_mapping_available(int mapping)
{
    if (keyboard_keymap_lookup(KBD_INDEX_SYM, mapping, 0) == 0
        || keyboard_keymap_lookup(KBD_INDEX_POS, mapping, 0) == 0) {
        return 0;
    }
    return -1;
}

int keyboard_get_num_mappings(void)
{
    return NUM_MAPPINGS;
}

// The list ends with an entry whose name is null; keyboard_get_num_mappings() gives the number of
// entries before it.
const keyboard_mapping_info_t *keyboard_get_info_list(void)
{
    return mapping_info;
}

const char *keyboard_keymap_setting_name(int index)
{
    return (index >= 0 && index < KBD_INDEX_NUM) ? file_setting_names[index] : nullptr;
}

int keyboard_keymap_file_count(void)
{
    return KBD_INDEX_NUM;
}

// Reads the file named in the setting for this index and, if that works, puts it in place of the
// current map. It does not store the index, which is left to the callers.
int keyboard_keymap_load(int index)
{
    if (index < 0 || index >= KBD_INDEX_NUM) {
        return -1;
    }
    if (!load_enabled) {
        return 0;
    }
    const char *name = keymap_file_list[index];
    // Parse into a fresh table with the current definitions; the old table
    // stays in use when the file cannot be read.
    keymap_state_t fresh = keymap;
    // The copied state still points to the table in use, so it needs its own table before parsing
    // or the new keys would go into the old one. The modifier definitions stay copied, so a file
    // that does not define them inherits the present ones.
    fresh.table = keymap_table_new(&fresh.size);
    fresh.count = 0;
    fresh.shiftlock_defined = 0;
    // Only a file that cannot be read ends here. Refused lines do not, so a map with bad lines
    // still replaces the old one.
    if (name == nullptr || *name == '\0' || keymap_parse_into(&fresh, name, 0, 0) < 0) {
        log_error(keymap_log, "Cannot load keymap `%s'.",
                  (name != nullptr && *name != '\0') ? name : "<none/null>");
        lib_free(fresh.table);
        return -1;
    }
    // Has to come before the assignment, which overwrites the only pointer to the old table;
    // afterwards the fresh table belongs to the keymap.
    lib_free(keymap.table);
    keymap = fresh;
    // Called after the exchange, when the keymap already holds the new table.
    keyboard_keymap_changed();
    return 0;
}

// Opens the log, registers the settings and works out defaults from the host's layout. No map is
// read here; that waits for keyboard_keymap_init().
int keyboard_keymap_resources_init(void)
{
    keymap_log = log_open("Keymap");
    if (resources_register_string(resources_string) < 0 || resources_register_int(resources_int) < 0) {
        return -1;
    }
    if (util_check_null_string(keymap_file_list[KBD_INDEX_SYM]) == 0
        || util_check_null_string(keymap_file_list[KBD_INDEX_POS]) == 0) {
        return 0;
    }
    int host = archdep_kbd_get_host_mapping();
    log_verbose(keymap_log, "Setting up default keyboard mapping for host type %d (%s)", host,
                mapping_code(host));
    keymap_index = 0;
    keyboard_mapping = host;

    int index = KBD_INDEX_POS;
    int mapping = host;
    int type = keyboard_type;
    if (find_default(0, &index, &mapping, &type) == 0) {
        keyboard_mapping = mapping;
        keyboard_type = type;
    }
    // Run directly after the positional search, it keeps whatever name that search left in the
    // positional slot.
    keep_default(KBD_INDEX_POS, KBD_INDEX_USERPOS, "Default positional map is: ");

    index = KBD_INDEX_SYM;
    // The symbolic search starts from the layout the positional one ended with. If German had no
    // file at all and the first search fell back to layout 0, this one looks for gtk3_sym.okm
    // straight away.
    mapping = keyboard_mapping;
    type = keyboard_type;
    if (find_default(0, &index, &mapping, &type) == 0) {
        keyboard_mapping = mapping;
        keyboard_type = type;
    }
    keep_default(KBD_INDEX_SYM, KBD_INDEX_USERSYM, "Default symbolic map is: ");

    // Set last, so that the factory values are the layout and type the two searches settled on.
    resources_set_default_int("KeymapIndex", keymap_index);
    resources_set_default_int("KeyboardType", keyboard_type);
    resources_set_default_int("KeyboardMapping", keyboard_mapping);
    return 0;
}

int keyboard_keymap_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

// Makes the first real load, with the settings as they stand by then. If it fails the index is not
// changed, but loading stays enabled, so a later change of a setting can still bring in a map.
void keyboard_keymap_init(void)
{
    // Must come first, or the load below would return 0 without having read a file.
    load_enabled = true;
    int index = keymap_index;
    if (index < 0 || index >= KBD_INDEX_NUM) {
        return;
    }
    if (index <= KBD_INDEX_POS) {
        int mapping = keyboard_mapping;
        int type = keyboard_type;
        if (find_default(2, &index, &mapping, &type) < 0) {
            log_default_missing();
            return;
        }
        keyboard_mapping = mapping;
        keyboard_type = type;
    }
    if (keyboard_keymap_load(index) == 0) {
        keymap_index = index;
    }
}

// Releases the key table and the names. The pointers are cleared because the registry was given
// the addresses of the list slots, and loading is switched off so that a later change of a setting
// reads no file.
void keyboard_keymap_shutdown(void)
{
    keymap_table_free();
    for (int i = 0; i < KBD_INDEX_NUM; i++) {
        lib_free(keymap_file_list[i]);
        keymap_file_list[i] = nullptr;
        lib_free(default_names[i]);
        default_names[i] = nullptr;
    }
    load_enabled = false;
}
