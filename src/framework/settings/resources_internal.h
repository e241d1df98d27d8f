// Private interface between the settings registry and the settings file code.
#pragma once

#include "framework/settings/resources.h"

// The machine's section name ("C64").
const char *resources_machine_name(void);
// Number of registered settings; entries are numbered in registration order.
int resources_count(void);
// What the registry keeps of setting num (registration order): name, type
// (RES_INTEGER or RES_STRING), sharing rule and the factory and event-safe
// values of its type (a string's event-safe value may be NULL).
typedef struct resources_item_info_s {
    const char *name;
    int type;
    int sharing;
    int factory_int;
    intptr_t safe_int;
    const char *factory_string;
    const char *safe_string;
} resources_item_info_t;
// 0, or -1 when num is out of range.
int resources_item_info(int num, resources_item_info_t *info);
// True when the current value differs from the factory value (strings as
// text, NULL counting as empty).
bool resources_item_is_changed(int num);
// The same, and the "name=value" line, for what the settings file records:
// the value set with resources_set_saved_int in place of the current one.
bool resources_item_is_changed_in_file(int num);
char *resources_write_item_for_file(int num, const char *delim);
// Calls the setter directly, without the network-play rules: int settings get
// the text converted with atoi.  Returns the setter's result.
int resources_apply_text(resource_ram_t *r, const char *text);

// The network-play services the registry consults (a table, so that the
// sharing rules can be exercised without a network peer).
typedef struct resources_netplay_ops_s {
    int (*get_mode)(void);
    bool (*connected)(void);
    void (*event_record)(unsigned int type, void *data, unsigned int size);
    void (*record_in_list)(event_list_t *list, unsigned int type, void *data, unsigned int size);
} resources_netplay_ops_t;

// NULL restores the network-play module's own services.
void resources_set_netplay_ops(const resources_netplay_ops_t *ops);
