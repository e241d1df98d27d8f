// Settings ("resources"): named int and string values that live in the variables of
// the modules owning them, registered from static tables, found by name without
// regard to case, and changed only through each setting's setter.  Also the
// settings file (load, save, dump) in the same text form.
#pragma once

#include <cstdint>
#include <cstdio>

// Pointer-sized value: an int (cast) or a string pointer, by the setting's type.
typedef void *resource_value_t;

// Setting types as answered by resources_query_type.
#define RES_INTEGER 0
#define RES_STRING  1

// Recording and network-play rule of a setting (the `sharing` field).
#define RES_SHARING_LOCAL  0  // concerns this instance only
#define RES_SHARING_SHARED 1  // changed on both sides through the network peer
#define RES_SHARING_FIXED  2  // forced to safe_value and locked during network play

// Setters check and apply a value, store it into the module's variable (strings
// keep their own copy) and return 0, or a negative number to refuse it.
typedef int (*resource_set_func_int_t)(int value, void *param);
typedef int (*resource_set_func_string_t)(const char *value, void *param);

// One row of a module's table of int settings; a table ends with a NULL name.
typedef struct resource_int_s {
    const char *name;
    int32_t factory;
    int32_t sharing;
    intptr_t safe_value;
    int *variable;
    resource_set_func_int_t setter;
    void *setter_arg;
} resource_int_t;

// One row of a module's table of string settings; a table ends with a NULL name.
typedef struct resource_string_s {
    const char *name;
    const char *factory;
    int32_t sharing;
    const char *safe_value;
    char **variable;
    resource_set_func_string_t setter;
    void *setter_arg;
} resource_string_t;

#define RESOURCE_INT_LIST_END    { NULL, 0, 0, 0, NULL, NULL, NULL }
#define RESOURCE_STRING_LIST_END { NULL, NULL, 0, NULL, NULL, NULL, NULL }

// The registry's own entry per setting (opaque outside the registry).
typedef struct resource_ram_s resource_ram_t;

// Event list of the recording and network-play layer.
typedef struct event_list_s event_list_t;

// Registration and lookup.
int resources_init(const char *machine);
int resources_register_int(const resource_int_t *r);
int resources_register_string(const resource_string_t *r);
resource_ram_t *resources_lookup(const char *name);
bool resources_exists(const char *name);
int resources_query_type(const char *name);  // RES_INTEGER, RES_STRING or -1
// The sharing rule (RES_SHARING_*) of a setting, or -1 for an unknown name.
int resources_query_sharing(const char *name);
void resources_shutdown(void);

// Setting values: 0 done, -1 unknown name or other type, -2 refused during
// network play, otherwise the setter's result.
int resources_set_int(const char *name, int value);
int resources_set_string(const char *name, const char *value);
int resources_set_value(const char *name, resource_value_t value);
int resources_set_int_sprintf(const char *name_fmt, int value, ...)
    __attribute__((format(printf, 1, 3)));
int resources_set_string_sprintf(const char *name_fmt, const char *value, ...)
    __attribute__((format(printf, 1, 3)));
// Text value, parsed as a number (base 0) for int settings; no network-play rules.
int resources_set_value_string(const char *name, const char *value);
int resources_toggle(const char *name, int *new_value_return);
int resources_reapply(const char *name);
// Applies a change that arrived as a settings event (name, NUL, value).
void resources_set_value_event(const void *data, int size);

// Reading values: 0, or -1 for an unknown name or the other type.  Strings
// returned are the module's own.
int resources_get_int(const char *name, int *value_return);
int resources_get_string(const char *name, const char **value_return);
int resources_get_int_sprintf(const char *name_fmt, int *value_return, ...)
    __attribute__((format(printf, 1, 3)));
int resources_get_string_sprintf(const char *name_fmt, const char **value_return, ...)
    __attribute__((format(printf, 1, 3)));
// Writes an int (to an int) or a string pointer (to a const char *) by type.
int resources_get_value(const char *name, void *value_return);

// Factory values.
int resources_set_default_int(const char *name, int value);
int resources_set_default_string(const char *name, const char *value);
int resources_get_default_value(const char *name, void *value_return);
int resources_set_defaults(void);
// For an int setting whose current value holds for this run only (a drive
// type that a snapshot brought with a ROM the machine has no file of): the
// settings file records `value` in its place until the owner clears it.
// -1 for an unknown or string setting.
int resources_set_saved_int(const char *name, int value);
void resources_clear_saved_int(const char *name);

// Network play and recording.
int resources_set_event_safe(void);
void resources_record_event_list(event_list_t *list);

// Text forms ("Name=12", "Name=\"text\"") and listings.
char *resources_write_item_to_string(int num, const char *delim);
char *resources_write_item_by_name(const char *name, const char *delim);
int resources_write_item_to_file(FILE *f, const char *name);
void resources_log_changed(void);

// Settings file.
int resources_load(const char *fname);
int resources_read_item_from_file(FILE *f);
void resources_check_config_version(const char *fname);
int resources_reset_and_load(const char *fname);
int resources_save(const char *fname);
int resources_dump(const char *fname);

// Results of the settings file operations.
#define RESERR_FILE_NOT_FOUND      -2
#define RESERR_UNKNOWN_RESOURCE    -5
#define RESERR_FILE_INVALID        -6   // load: no section for this machine
#define RESERR_READ_ERROR          -6   // save: the old file cannot be read
#define RESERR_CANNOT_CREATE_FILE  -7
#define RESERR_CANNOT_REMOVE_BACKUP -8
#define RESERR_WRITE_PROTECTED     -9
#define RESERR_CANNOT_RENAME_FILE  -10
