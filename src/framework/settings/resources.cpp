// Settings registry: every setting lives in its module's variable; the registry
// keeps one entry per setting (name, type, factory value, sharing rule, setter)
// in registration order and finds it through a case-insensitive hash.

#include "framework/settings/resources.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/main.h"
#include "framework/settings/resources_internal.h"
#include "storage/autostart/attach.h"
#include "storage/tape/tape.h"

// Services of other modules used here; their headers are used once they exist.
#include "framework/events/network.h"
#include "framework/events/event.h"
#include "cart/core/cartridge.h"

namespace {

// Holds the registered settings in one vector, found through a chained hash of the lower-cased
// name, while the live values stay in the modules' own variables. resources_init must run first,
// since it fills the hash table that registration writes to. Changes by name mostly pass through
// set_with_rules, which can refuse them or turn them into a network event; text input, defaults
// and incoming events go straight to the module's setter. Reads follow the stored variable
// pointer. Output walks the entries by index, and for the settings file a saved number can replace
// the live one.
constexpr int HASH_SIZE = 1024;
constexpr size_t INITIAL_ENTRIES = 512;
constexpr unsigned int EVENT_RESOURCE = 16;
constexpr unsigned int EVENT_LIST_END = 0;

}  // namespace

// type decides which members count: the int ones for RES_INTEGER, the string ones for RES_STRING.
// The registry reads the module's variable but changes it only through the setter. hash_next is
// the index of the next entry in the same bucket, or -1. safe_string is a borrowed pointer, while
// name and factory_string are copies.
struct resource_ram_s {
    std::string name;
    int type;
    int factory_int;
    std::string factory_string;
    int sharing;
    intptr_t safe_int;
    const char *safe_string;
    int *int_variable;
    char **string_variable;
    resource_set_func_int_t set_int;
    resource_set_func_string_t set_string;
    void *param;
    int hash_next;
    // The value the settings file records in place of the current one.
    bool has_saved_int = false;
    int saved_int = 0;
};

namespace {

const resources_netplay_ops_t default_netplay = { network_get_mode, network_connected,
                                                  network_event_record, event_record_in_list };
const resources_netplay_ops_t *netplay = &default_netplay;

// The index here is the item number of the write and info functions. Registration can move the
// entries, so a resource_ram_t pointer must not be kept across it.
std::vector<resource_ram_t> entries;
std::vector<int> hash_table;
std::string machine_id;

// Folds only A to Z, whatever the locale. Hash and comparison must share this folding, or a name
// could be searched for in the wrong bucket.
int to_lower(int c)
{
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

// The loop ends at the first difference or at the end of a. A shorter b ends it too, as its
// terminator differs, so the last comparison is true only when both strings ended together.
bool names_equal(const char *a, const char *b)
{
    while (*a != 0 && to_lower((unsigned char)*a) == to_lower((unsigned char)*b)) {
        a++;
        b++;
    }
    return to_lower((unsigned char)*a) == to_lower((unsigned char)*b);
}

// Rotates each character left by its position modulo 10 within ten bits and joins them with XOR.
// For "ab", 97 XOR 196 gives bucket 165, and "AB" gives the same. The final mask works as a modulo
// only because HASH_SIZE is a power of two.
unsigned int resources_hash(const char *name)
{
    uint16_t h = 0;
    for (int k = 0; name[k] != 0; k++) {
        unsigned int c = (unsigned int)to_lower((unsigned char)name[k]);
        int i = k % 10;
        // Bits pushed beyond bit 9 come back at the bottom. An 8-bit character shifted by 2 still
        // fits in ten bits, so the wrap starts at 3.
        unsigned int hi = (i >= 3) ? (c >> (10 - i)) : 0;
        h = (uint16_t)(h ^ (c << i) ^ hi);
    }
    return h & (HASH_SIZE - 1);
}

// A NULL name, or a registry before resources_init or after resources_shutdown, gives NULL without
// a message.
resource_ram_t *lookup(const char *name)
{
    if (name == NULL || hash_table.empty()) {
        return NULL;
    }
    for (int i = hash_table[resources_hash(name)]; i >= 0; i = entries[(size_t)i].hash_next) {
        if (names_equal(entries[(size_t)i].name.c_str(), name)) {
            return &entries[(size_t)i];
        }
    }
    return NULL;
}

// The entry of name; an unknown name is logged as "Trying to <action> unknown
// resource `name'.".
resource_ram_t *lookup_or_warn(const char *name, const char *action)
{
    resource_ram_t *r = lookup(name);
    if (r == NULL) {
        log_warning(LOG_DEFAULT, "Trying to %s unknown resource `%s'.", action, name);
    }
    return r;
}

// The entry of name when it exists and has the given type; NULL (logged) otherwise.
resource_ram_t *lookup_to_read(const char *name, int type)
{
    resource_ram_t *r = lookup_or_warn(name, "read value from");
    if (r != NULL && r->type != type) {
        log_warning(LOG_DEFAULT, "Unknown resource type for `%s'", name);
        return NULL;
    }
    return r;
}

// Puts the new entry at the head of its bucket's chain. Chains hold indexes, so they survive the
// move of the entries when a full vector doubles. The bucket is worked out first because push_back
// moves the name out of r.
void add_entry(resource_ram_t &&r)
{
    if (entries.size() == entries.capacity()) {
        entries.reserve(entries.capacity() * 2);
    }
    unsigned int bucket = resources_hash(r.name.c_str());
    r.hash_next = hash_table[bucket];
    entries.push_back(std::move(r));
    hash_table[bucket] = (int)entries.size() - 1;
}

std::string vformat(const char *fmt, va_list ap)
{
    char *s = lib_mvsprintf(fmt, ap);
    std::string out = s != NULL ? s : "";
    lib_free(s);
    return out;
}

// A text value goes to its setter only without a line break: the settings
// file holds one setting a line, and a saved value must never read back as
// a setting of its own.
int set_string_checked(resource_ram_t *r, const char *value)
{
    // Without this test, a value of x, a line feed and Foo=1 would put Foo=1 at the start of a
    // line in the file. NULL passes on to the setter.
    if (value != NULL && strpbrk(value, "\r\n") != NULL) {
        log_error(LOG_DEFAULT, "Value of resource `%s' refused: it holds a line break.",
                  r->name.c_str());
        return -1;
    }
    return r->set_string(value, r->param);
}

// A number as text: decimal within int, or with a base prefix ("0x", "0")
// any 32-bit pattern (masks are given in hex); false for anything else,
// the empty text included.
bool parse_int_text(const char *text, int *value)
{
    if (text == NULL || *text == 0) {
        return false;
    }
    char *end = NULL;
    errno = 0;
    long long v = strtoll(text, &end, 0);
    if (errno != 0 || *end != 0 || end == text) {
        return false;
    }
    const char *digits = text + strspn(text, " \t+-");
    bool prefixed = digits[0] == '0' && digits[1] != 0;
    // The wider limit lets "0xffffffff" through, and the casts turn its bit pattern into -1. The
    // decimal "4294967295" is the same number but is refused.
    if (v < INT32_MIN || v > (prefixed ? (long long)UINT32_MAX : (long long)INT32_MAX)) {
        return false;
    }
    *value = (int)(int32_t)(uint32_t)v;
    return true;
}

int call_setter(resource_ram_t *r, resource_value_t value)
{
    if (r->type == RES_INTEGER) {
        return r->set_int((int)(intptr_t)value, r->param);
    }
    return set_string_checked(r, (const char *)value);
}

// Event data of a settings change: the name, a NUL, then the int in host order
// or the text and its NUL.
std::vector<uint8_t> event_data(const resource_ram_t *r, resource_value_t value)
{
    // A setting named Foo with an int takes 3 name bytes, a NUL and sizeof(int) value bytes, 8 in
    // all where int has 4. resources_set_value_event reads this layout, so both have to change
    // together.
    std::vector<uint8_t> data(r->name.begin(), r->name.end());
    data.push_back(0);
    if (r->type == RES_INTEGER) {
        int v = (int)(intptr_t)value;
        const uint8_t *p = (const uint8_t *)&v;
        data.insert(data.end(), p, p + sizeof v);
    } else {
        const char *text = value != NULL ? (const char *)value : "";
        data.insert(data.end(), text, text + strlen(text) + 1);
    }
    return data;
}

// Setting under the network-play rules (steps S1 to S4).
int set_with_rules(const char *name, resource_value_t value)
{
    resource_ram_t *r = lookup_or_warn(name, "assign value to");
    if (r == NULL) {
        return -1;
    }
    if (r->sharing == RES_SHARING_FIXED && netplay->get_mode() != 0) {
        return -2;
    }
    // While connected, a shared setting is recorded as an event and its setter is not called here,
    // so 0 does not yet mean that the variable has changed.
    if (r->sharing == RES_SHARING_SHARED && netplay->connected()) {
        std::vector<uint8_t> data = event_data(r, value);
        netplay->event_record(EVENT_RESOURCE, data.data(), (unsigned int)data.size());
        return 0;
    }
    return call_setter(r, value);
}

const char *current_string(const resource_ram_t &r)
{
    return *r.string_variable;
}

// A declaration is taken when it is complete and its name is new.
bool can_register(const char *name, bool complete)
{
    if (!complete) {
        archdep_startup_log_error("Inconsistent resource declaration '%s'.\n", name);
        return false;
    }
    if (lookup(name) != NULL) {
        archdep_startup_log_error("Duplicated resource declaration '%s'.\n", name);
        return false;
    }
    return true;
}

}  // namespace

// Drops earlier entries and sets each bucket to -1, the end mark at which lookup stops. A NULL
// machine name is stored as an empty one.
int resources_init(const char *machine)
{
    entries.clear();
    entries.shrink_to_fit();
    entries.reserve(INITIAL_ENTRIES);
    hash_table.assign(HASH_SIZE, -1);
    machine_id = machine != NULL ? machine : "";
    return 0;
}

// Stops at the first bad row with the rows before it already registered. The factory value is only
// stored; neither the variable nor the setter is touched here.
int resources_register_int(const resource_int_t *r)
{
    for (; r->name != NULL; r++) {
        if (!can_register(r->name, r->variable != NULL && r->setter != NULL)) {
            return -1;
        }
        resource_ram_t e{};
        e.name = r->name;
        e.type = RES_INTEGER;
        e.factory_int = r->factory;
        e.sharing = r->sharing;
        e.safe_int = r->safe_value;
        e.int_variable = r->variable;
        e.set_int = r->setter;
        e.param = r->setter_arg;
        add_entry(std::move(e));
    }
    return 0;
}

int resources_register_string(const resource_string_t *r)
{
    for (; r->name != NULL; r++) {
        // factory is copied into a std::string and so must not be NULL. safe_value may be NULL and
        // is kept as a pointer, so its text has to outlive the registry.
        bool complete = r->variable != NULL && r->setter != NULL && r->factory != NULL;
        if (!can_register(r->name, complete)) {
            return -1;
        }
        resource_ram_t e{};
        e.name = r->name;
        e.type = RES_STRING;
        e.factory_string = r->factory;
        e.sharing = r->sharing;
        e.safe_string = r->safe_value;
        e.string_variable = r->variable;
        e.set_string = r->setter;
        e.param = r->setter_arg;
        add_entry(std::move(e));
    }
    return 0;
}

resource_ram_t *resources_lookup(const char *name)
{
    return lookup(name);
}

bool resources_exists(const char *name)
{
    return lookup(name) != NULL;
}

int resources_query_type(const char *name)
{
    resource_ram_t *r = lookup(name);
    return r != NULL ? r->type : -1;
}

// Leaves the modules' variables alone. config_file_path is set to NULL so that a second call does
// not free the same string again.
void resources_shutdown(void)
{
    entries.clear();
    entries.shrink_to_fit();
    hash_table.clear();
    hash_table.shrink_to_fit();
    machine_id.clear();
    lib_free(config_file_path);
    config_file_path = NULL;
}

// A type mismatch gives -1 without a message, while an unknown name is let through so that
// set_with_rules logs it.
int resources_set_int(const char *name, int value)
{
    resource_ram_t *r = lookup(name);
    if (r != NULL && r->type != RES_INTEGER) {
        return -1;
    }
    return set_with_rules(name, (resource_value_t)(intptr_t)value);
}

int resources_set_string(const char *name, const char *value)
{
    resource_ram_t *r = lookup(name);
    if (r != NULL && r->type != RES_STRING) {
        return -1;
    }
    return set_with_rules(name, (resource_value_t)value);
}

// Does no type check: the caller must pass a number or a text pointer to match the entry, because
// call_setter casts by the entry's type.
int resources_set_value(const char *name, resource_value_t value)
{
    return set_with_rules(name, value);
}

// The arguments for name_fmt come after value, so "Unit%d", 1, 8 asks for Unit8 to be set to 1.
int resources_set_int_sprintf(const char *name_fmt, int value, ...)
{
    va_list ap;
    va_start(ap, value);
    std::string name = vformat(name_fmt, ap);
    va_end(ap);
    return resources_set_int(name.c_str(), value);
}

int resources_set_string_sprintf(const char *name_fmt, const char *value, ...)
{
    va_list ap;
    va_start(ap, value);
    std::string name = vformat(name_fmt, ap);
    va_end(ap);
    return resources_set_string(name.c_str(), value);
}

// Converts the text by the entry's type and calls the setter directly, so the network-play rules
// of set_with_rules do not apply. An invalid number returns -1 before the setter runs.
int resources_set_value_string(const char *name, const char *value)
{
    resource_ram_t *r = lookup_or_warn(name, "assign value to");
    if (r == NULL) {
        return -1;
    }
    if (r->type == RES_STRING) {
        return set_string_checked(r, value);
    }
    if (r->type != RES_INTEGER) {
        log_warning(LOG_DEFAULT, "Unknown resource type for `%s'", name);
        return -1;
    }
    int v = 0;
    if (!parse_int_text(value, &v)) {
        return -1;
    }
    return r->set_int(v, r->param);
}

int resources_toggle(const char *name, int *new_value_return)
{
    resource_ram_t *r = lookup_or_warn(name, "toggle boolean value of");
    if (r == NULL) {
        return -1;
    }
    if (r->type != RES_INTEGER) {
        return -1;
    }
    int value = *r->int_variable == 0 ? 1 : 0;
    // The caller gets the requested value before the change is tried, so only the result tells
    // whether it was accepted.
    if (new_value_return != NULL) {
        *new_value_return = value;
    }
    return set_with_rules(name, (resource_value_t)(intptr_t)value);
}

int resources_reapply(const char *name)
{
    resource_ram_t *r = lookup_or_warn(name, "assign value to");
    if (r == NULL) {
        return -1;
    }
    if (r->type == RES_INTEGER) {
        return set_with_rules(name, (resource_value_t)(intptr_t)*r->int_variable);
    }
    // The setter replaces the module's string: hand it a copy of the value.
    const char *cur = current_string(*r);
    if (cur == NULL) {
        return set_with_rules(name, NULL);
    }
    std::string copy = cur;
    return set_with_rules(name, (resource_value_t)copy.c_str());
}

int resources_query_sharing(const char *name)
{
    const resource_ram_t *r = name != NULL ? lookup(name) : NULL;
    return r != NULL ? r->sharing : -1;
}

// Applies a change packed by event_data. It calls the setters directly, since set_with_rules would
// record a shared setting as a new event while connected.
void resources_set_value_event(const void *data, int size)
{
    if (data == NULL || size <= 0) {
        return;
    }
    const char *bytes = (const char *)data;
    // Finding the terminator within size first lets lookup read the name without leaving the
    // buffer.
    const char *name_end = (const char *)memchr(bytes, 0, (size_t)size);
    if (name_end == NULL) {
        log_error(LOG_DEFAULT, "resources_set_value_event: malformed event data.");
        return;
    }
    resource_ram_t *r = lookup(bytes);
    if (r == NULL) {
        log_error(LOG_DEFAULT, "resources_set_value_event: resource '%s' does not exist.", bytes);
        return;
    }
    const char *value = name_end + 1;
    size_t left = (size_t)size - (size_t)(value - bytes);
    if (r->type == RES_INTEGER) {
        int v;
        if (left < sizeof v) {
            log_error(LOG_DEFAULT, "resources_set_value_event: malformed event data.");
            return;
        }
        // The value follows a name of varying length and may not be aligned for an int, hence the
        // byte copy.
        memcpy(&v, value, sizeof v);
        r->set_int(v, r->param);
    } else {
        if (memchr(value, 0, left) == NULL) {
            log_error(LOG_DEFAULT, "resources_set_value_event: malformed event data.");
            return;
        }
        set_string_checked(r, value);
    }
}

int resources_get_int(const char *name, int *value_return)
{
    *value_return = 0;
    resource_ram_t *r = lookup_to_read(name, RES_INTEGER);
    if (r == NULL) {
        return -1;
    }
    *value_return = *r->int_variable;
    return 0;
}

// Hands out the module's own pointer, which may be NULL and can go stale once the setter replaces
// the string.
int resources_get_string(const char *name, const char **value_return)
{
    *value_return = NULL;
    resource_ram_t *r = lookup_to_read(name, RES_STRING);
    if (r == NULL) {
        return -1;
    }
    *value_return = *r->string_variable;
    return 0;
}

int resources_get_int_sprintf(const char *name_fmt, int *value_return, ...)
{
    va_list ap;
    va_start(ap, value_return);
    std::string name = vformat(name_fmt, ap);
    va_end(ap);
    return resources_get_int(name.c_str(), value_return);
}

int resources_get_string_sprintf(const char *name_fmt, const char **value_return, ...)
{
    va_list ap;
    va_start(ap, value_return);
    std::string name = vformat(name_fmt, ap);
    va_end(ap);
    return resources_get_string(name.c_str(), value_return);
}

// value_return must point to an int or a const char pointer according to the entry's type. On -1
// it is left unwritten, unlike in resources_get_int.
int resources_get_value(const char *name, void *value_return)
{
    resource_ram_t *r = lookup_or_warn(name, "read value from");
    if (r == NULL) {
        return -1;
    }
    if (r->type == RES_INTEGER) {
        *(int *)value_return = *r->int_variable;
    } else {
        *(const char **)value_return = *r->string_variable;
    }
    return 0;
}

// Changes only the factory value. The live one stays as it is, but resources_item_is_changed
// compares against the new default at once.
int resources_set_default_int(const char *name, int value)
{
    resource_ram_t *r = lookup_or_warn(name, "assign default to");
    if (r == NULL) {
        return -1;
    }
    if (r->type != RES_INTEGER) {
        return -1;
    }
    r->factory_int = value;
    return 0;
}

int resources_set_default_string(const char *name, const char *value)
{
    resource_ram_t *r = lookup_or_warn(name, "assign default to");
    if (r == NULL) {
        return -1;
    }
    if (r->type != RES_STRING || value == NULL) {
        return -1;
    }
    // The registry keeps its own copy: callers often pass a temporary.
    r->factory_string = value;
    return 0;
}

// A string result points into the entry's factory_string, so it holds only until that default is
// replaced or the entries move.
int resources_get_default_value(const char *name, void *value_return)
{
    resource_ram_t *r = lookup_or_warn(name, "read value from");
    if (r == NULL) {
        return -1;
    }
    if (r->type == RES_INTEGER) {
        *(int *)value_return = r->factory_int;
    } else {
        *(const char **)value_return = r->factory_string.c_str();
    }
    return 0;
}

// Detaches the media first, then resets the settings in registration order without the
// network-play rules. A setter that refuses is logged and passed over, and the result is still 0.
int resources_set_defaults(void)
{
    log_verbose(LOG_DEFAULT, "%s", "");
    log_verbose(LOG_DEFAULT, "Setting resources to default...");

    cartridge_unset_default();
    cartridge_detach_image(-1);
    file_system_detach_disk_all();
    tape_image_detach_all();

    // The loop holds references into entries, so no setter may register a setting while it runs.
    for (resource_ram_t &r : entries) {
        if (r.type == RES_INTEGER) {
            if (r.set_int(r.factory_int, r.param) < 0) {
                log_verbose(LOG_DEFAULT, "Cannot set int resource '%s' to default '%d'",
                            r.name.c_str(), r.factory_int);
            }
        } else {
            // A copy: a setter may change the factory value of another setting.
            std::string factory = r.factory_string;
            if (r.set_string(factory.c_str(), r.param) < 0) {
                log_verbose(LOG_DEFAULT, "Cannot set string resource '%s' to default '%s'",
                            r.name.c_str(), factory.c_str());
            }
        }
    }

    log_verbose(LOG_DEFAULT, "Done setting resources to default.");
    return 0;
}

// Touches only fixed settings. The first failure ends the loop, with the settings before it
// already changed.
int resources_set_event_safe(void)
{
    for (resource_ram_t &r : entries) {
        if (r.sharing != RES_SHARING_FIXED) {
            continue;
        }
        int result = r.type == RES_INTEGER ? r.set_int((int)r.safe_int, r.param)
                                           : r.set_string(r.safe_string, r.param);
        if (result < 0) {
            log_error(LOG_DEFAULT, "failed to set event-safe resource value for '%s'",
                      r.name.c_str());
            return -1;
        }
    }
    return 0;
}

// Adds one event per shared setting in registration order and closes the list with an
// EVENT_LIST_END record without data.
void resources_record_event_list(event_list_t *list)
{
    for (resource_ram_t &r : entries) {
        if (r.sharing != RES_SHARING_SHARED) {
            continue;
        }
        resource_value_t value = r.type == RES_INTEGER
                                     ? (resource_value_t)(intptr_t)*r.int_variable
                                     : (resource_value_t)*r.string_variable;
        std::vector<uint8_t> data = event_data(&r, value);
        netplay->record_in_list(list, EVENT_RESOURCE, data.data(), (unsigned int)data.size());
    }
    netplay->record_in_list(list, EVENT_LIST_END, NULL, 0);
}

// Returns a new string for the caller to release with lib_free, or NULL for a number out of range.
// An integer gives Foo=1 and a string Foo="bar". A NULL string gives Foo= without quotes, which
// keeps it apart from the empty text, Foo="".
char *resources_write_item_to_string(int num, const char *delim)
{
    if (num < 0 || (size_t)num >= entries.size()) {
        return NULL;
    }
    const resource_ram_t &r = entries[(size_t)num];
    if (r.type == RES_INTEGER) {
        return lib_msprintf("%s=%d%s", r.name.c_str(), *r.int_variable, delim);
    }
    if (r.type == RES_STRING) {
        const char *s = current_string(r);
        if (s != NULL) {
            return lib_msprintf("%s=\"%s\"%s", r.name.c_str(), s, delim);
        }
        return lib_msprintf("%s=%s", r.name.c_str(), delim);
    }
    log_error(LOG_DEFAULT, "Unknown value type for resource `%s'.", r.name.c_str());
    return NULL;
}

char *resources_write_item_by_name(const char *name, const char *delim)
{
    resource_ram_t *r = lookup(name);
    if (r == NULL) {
        log_warning(LOG_DEFAULT, "Trying to save unknown resource '%s'", name);
        return NULL;
    }
    return resources_write_item_to_string((int)(r - entries.data()), delim);
}

int resources_write_item_to_file(FILE *f, const char *name)
{
    char *line = resources_write_item_by_name(name, "\n");
    if (line == NULL) {
        return -1;
    }
    int result = fputs(line, f) < 0 ? -1 : 0;
    lib_free(line);
    return result;
}

void resources_log_changed(void)
{
    bool first = true;
    for (size_t i = 0; i < entries.size(); i++) {
        if (!resources_item_is_changed((int)i)) {
            continue;
        }
        // The heading waits for the first changed setting, so nothing is logged when there is
        // none.
        if (first) {
            log_message(LOG_DEFAULT, "\n\033[97;40mResources with non default values\033[0m:");
            first = false;
        }
        char *line = resources_write_item_to_string((int)i, "");
        if (line != NULL) {
            log_message(LOG_DEFAULT, "%s", line);
            lib_free(line);
        }
    }
}

// Private interface for the settings file.

const char *resources_machine_name(void)
{
    return machine_id.c_str();
}

int resources_count(void)
{
    return (int)entries.size();
}

// The strings in info are borrowed from the entry, and info stays unwritten when num is out of
// range.
int resources_item_info(int num, resources_item_info_t *info)
{
    if (num < 0 || (size_t)num >= entries.size()) {
        return -1;
    }
    const resource_ram_t &r = entries[(size_t)num];
    info->name = r.name.c_str();
    info->type = r.type;
    info->sharing = r.sharing;
    info->factory_int = r.factory_int;
    info->safe_int = r.safe_int;
    info->factory_string = r.factory_string.c_str();
    info->safe_string = r.safe_string;
    return 0;
}

// Keeps a number for the settings file apart from the live value, which does not change. It stays
// in force until resources_clear_saved_int.
int resources_set_saved_int(const char *name, int value)
{
    resource_ram_t *r = lookup(name);
    if (r == NULL || r->type != RES_INTEGER) {
        return -1;
    }
    r->has_saved_int = true;
    r->saved_int = value;
    return 0;
}

void resources_clear_saved_int(const char *name)
{
    resource_ram_t *r = lookup(name);
    if (r != NULL) {
        r->has_saved_int = false;
    }
}

// With factory 0, live 1 and saved 0 the setting counts as unchanged for the file, although
// resources_item_is_changed says otherwise. num is not checked and must lie below
// resources_count().
bool resources_item_is_changed_in_file(int num)
{
    const resource_ram_t &r = entries[(size_t)num];
    return r.has_saved_int ? r.saved_int != r.factory_int : resources_item_is_changed(num);
}

char *resources_write_item_for_file(int num, const char *delim)
{
    const resource_ram_t &r = entries[(size_t)num];
    if (r.has_saved_int) {
        return lib_msprintf("%s=%d%s", r.name.c_str(), r.saved_int, delim);
    }
    return resources_write_item_to_string(num, delim);
}

bool resources_item_is_changed(int num)
{
    const resource_ram_t &r = entries[(size_t)num];
    if (r.type == RES_INTEGER) {
        return *r.int_variable != r.factory_int;
    }
    const char *cur = current_string(r);
    // A NULL string counts as empty, so it is unchanged when the factory text is "".
    return r.factory_string != (cur != NULL ? cur : "");
}

// Only the pointer is kept, so the table must stay alive while in use; NULL brings the default
// back.
void resources_set_netplay_ops(const resources_netplay_ops_t *ops)
{
    netplay = ops != NULL ? ops : &default_netplay;
}

// Does the work of resources_set_value_string for an entry already looked up, likewise without the
// network-play rules.
int resources_apply_text(resource_ram_t *r, const char *text)
{
    if (r->type == RES_INTEGER) {
        int v = 0;
        if (!parse_int_text(text, &v)) {
            return -1;
        }
        return r->set_int(v, r->param);
    }
    return set_string_checked(r, text);
}
