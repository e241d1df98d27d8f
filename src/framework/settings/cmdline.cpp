// Command-line option registry: every module registers a table of options;
// the command line is parsed against all of them, accepting any abbreviation
// that names exactly one option.

#include "framework/settings/cmdline.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"

namespace {

// Reserved by cmdline_init. When the reserved room is full, registration doubles it, from 100 to
// 200 for example.
constexpr size_t INITIAL_OPTIONS = 100;

// Name and setting are copied, so the caller's strings for them may go away. Help text, parameter
// label and handler argument stay pointers and must outlive the registry.
struct option_entry {
    std::string name;
    std::string setting;  // empty when the row has none
    bool has_setting;
    cmdline_option_t row;  // the other fields, strings by reference
};

std::vector<option_entry> options;
// Owns the latest text made by a help_func; the next such call or cmdline_shutdown frees it.
char *cached_description = NULL;

bool takes_param(const option_entry &o)
{
    return (o.row.flags & CMDLINE_NEEDS_PARAM) != 0;
}

// For a help_func option the flag bits from bit 8 up are passed as its argument, and the returned
// text must be one lib_free can release. That text lives until the next generated description, so
// copy it to keep it.
const char *description_of(const option_entry &o)
{
    if ((o.row.flags & CMDLINE_HELP_FUNC) != 0) {
        lib_free(cached_description);
        cached_description = o.row.help_func != NULL ? o.row.help_func(o.row.flags >> 8) : NULL;
        return cached_description != NULL ? cached_description : "";
    }
    return o.row.help_text != NULL ? o.row.help_text : "";
}

// An exact name wins at once, even if it also begins a longer one. With "-sound" and "-sounddev"
// registered, "-sound" finds the first, "-soundd" the second, and "-soun" is ambiguous. NULL
// without `ambiguous` means unknown. The result points into `options` and dies when that vector is
// changed.
const option_entry *find_option(const char *arg, bool *ambiguous)
{
    *ambiguous = false;
    size_t len = strlen(arg);
    const option_entry *match = NULL;
    int count = 0;
    for (const option_entry &o : options) {
        if (o.name == arg) {
            return &o;
        }
        if (o.name.compare(0, len, arg) == 0) {
            match = &o;
            count++;
        }
    }
    if (count > 1) {
        *ambiguous = true;
        return NULL;
    }
    return match;
}

// Moves argv[from..argc-1] down to argv[1..] and terminates the vector.
void keep_remaining(int *argc, char **argv, int from)
{
    // Starts at 1 to keep the program name: {prog, -a, x, file} with from 3 becomes {prog, file}
    // and argc 2. If nothing was consumed, the terminator lands in argv[argc], so the vector needs
    // that extra entry.
    int n = 1;
    for (int i = from; i < *argc && argv[i] != NULL; i++) {
        argv[n++] = argv[i];
    }
    argv[n] = NULL;
    *argc = n;
}

// A parameter reaches the setting as text; without one the row's fixed setting_value is used. A
// negative result makes cmdline_parse stop.
int apply_option(const option_entry &o, const char *param)
{
    if (o.row.type == CMDLINE_CALL_HANDLER) {
        return o.row.handler != NULL ? o.row.handler(param, o.row.handler_arg) : -1;
    }
    if (!o.has_setting) {
        return -1;
    }
    if (param != NULL) {
        return resources_set_value_string(o.setting.c_str(), param);
    }
    return resources_set_value(o.setting.c_str(), o.row.setting_value);
}

}  // namespace

// Drops earlier registrations, so it has to run before the modules register their tables.
int cmdline_init(void)
{
    cmdline_shutdown();
    options.reserve(INITIAL_OPTIONS);
    return 0;
}

int cmdline_option_exists(const char *name)
{
    if (name == NULL) {
        return 0;
    }
    for (const option_entry &o : options) {
        if (o.name == name) {
            return 1;
        }
    }
    return 0;
}

// The table ends at a row whose name is NULL. Rows ahead of a refused one stay registered, so
// offering the same table again fails on its first row as a duplicate.
int cmdline_register_options(const cmdline_option_t *c)
{
    for (; c->name != NULL; c++) {
        unsigned int n = (unsigned int)options.size();
        if (cmdline_option_exists(c->name)) {
            archdep_startup_log_error("CMDLINE: (%u) Duplicated option '%s'.\n", n, c->name);
            return -1;
        }
        bool has_help = (c->flags & CMDLINE_HELP_FUNC) != 0 ? c->help_func != NULL
                                                            : c->help_text != NULL;
        if (!has_help) {
            archdep_startup_log_error(
                "CMDLINE: (%u) description id not used and description NULL for '%s'.\n", n,
                c->name);
            return -1;
        }
        // Flag and label must agree in both directions, because the help output uses param_label
        // without a NULL test whenever the flag is set.
        if ((c->flags & CMDLINE_NEEDS_PARAM) != 0 && c->param_label == NULL) {
            archdep_startup_log_error("CMDLINE: (%u) Parameter description missing for '%s'.\n",
                                      n, c->name);
            return -1;
        }
        if ((c->flags & CMDLINE_NEEDS_PARAM) == 0 && c->param_label != NULL) {
            archdep_startup_log_error(
                "CMDLINE: (%u) Parameter description used, but attribute is missing for '%s'.\n",
                n, c->name);
            return -1;
        }
        if (options.size() == options.capacity()) {
            options.reserve(options.capacity() * 2);
        }
        option_entry e;
        e.name = c->name;
        e.has_setting = c->setting != NULL;
        e.setting = c->setting != NULL ? c->setting : "";
        e.row = *c;
        // The copies in `e` are the ones to use; clearing these keeps anyone from following the
        // caller's pointers.
        e.row.name = NULL;
        e.row.setting = NULL;
        options.push_back(std::move(e));
    }
    return 0;
}

// Applies options from left to right as they are read, so those before a faulty one have already
// taken effect when -1 is returned. argv is rewritten on success only, then holding the program
// name and what follows the options.
int cmdline_parse(int *argc, char **argv)
{
    int i = 1;
    while (i < *argc) {
        const char *arg = argv[i];
        if (arg == NULL || (arg[0] != '-' && arg[0] != '+')) {
            break;
        }
        // Tested before the key is formed: "--" would shrink to "-" and be refused as an empty
        // option.
        if (strcmp(arg, "--") == 0) {
            i++;
            break;
        }
        // "--help" is looked up as "-help", so registered names carry a single sign, which is part
        // of the comparison.
        const char *key = (arg[0] == '-' && arg[1] == '-') ? arg + 1 : arg;
        if (key[1] == 0) {
            archdep_startup_log_error("Invalid option '%s'.\n", arg);
            return -1;
        }
        bool ambiguous;
        const option_entry *o = find_option(key, &ambiguous);
        if (o == NULL) {
            if (ambiguous) {
                archdep_startup_log_error("Option '%s' is ambiguous.\n", arg);
            } else {
                archdep_startup_log_error("Unknown option '%s'.\n", arg);
            }
            return -1;
        }
        const char *param = NULL;
        if (takes_param(*o)) {
            if (i + 1 >= *argc || argv[i + 1] == NULL) {
                archdep_startup_log_error("Option '%s' requires a parameter.\n", o->name.c_str());
                return -1;
            }
            // Taken as it stands, even with a leading dash, so a negative number can be a
            // parameter.
            param = argv[i + 1];
        }
        if (o->row.type != CMDLINE_CALL_HANDLER && o->row.type != CMDLINE_SET_SETTING) {
            archdep_startup_log_error("Invalid type for option '%s'.\n", o->name.c_str());
            return -1;
        }
        // A handler may end the program and free the registry ("-help").
        const std::string name = o->name;
        int result = apply_option(*o, param);
        i += param != NULL ? 2 : 1;
        if (result < 0) {
            if (param != NULL) {
                archdep_startup_log_error("Argument '%s' not valid for option `%s'.\n", param,
                                          name.c_str());
            } else {
                archdep_startup_log_error("Option '%s' not valid.\n", name.c_str());
            }
            return -1;
        }
    }
    keep_remaining(argc, argv, i);
    return 0;
}

void cmdline_show_help(void *userparam)
{
    (void)userparam;
    printf("\nAvailable command-line options:\n\n");
    for (const option_entry &o : options) {
        fputs(o.name.c_str(), stdout);
        if (takes_param(o)) {
            printf(" %s", o.row.param_label);
        }
        printf("\n\t%s\n", description_of(o));
    }
    printf("\n");
    fflush(stdout);
}

int cmdline_get_num_options(void)
{
    return (int)options.size();
}

// The pointer belongs to the registry and is valid until options are added or cleared.
const char *cmdline_options_get_name(int i)
{
    if (i < 0 || (size_t)i >= options.size()) {
        return NULL;
    }
    return options[(size_t)i].name.c_str();
}

// NULL for a bad index, but also for an option that takes no parameter.
const char *cmdline_options_get_param(int i)
{
    if (i < 0 || (size_t)i >= options.size()) {
        return NULL;
    }
    return options[(size_t)i].row.param_label;
}

// May return the shared cached text, which the next generated description replaces.
const char *cmdline_options_get_description(int i)
{
    if (i < 0 || (size_t)i >= options.size()) {
        return NULL;
    }
    return description_of(options[(size_t)i]);
}

// The caller owns the returned copy. A label "name" appears as "<name>" if the row has
// CMDLINE_PARAM_BRACKETS, otherwise bare.
char *cmdline_options_string(void)
{
    std::string text = "\n";
    for (const option_entry &o : options) {
        text += o.name;
        if (takes_param(o)) {
            text += (o.row.flags & CMDLINE_PARAM_BRACKETS) != 0
                        ? std::string(" <") + o.row.param_label + ">"
                        : std::string(" ") + o.row.param_label;
        }
        text += "\n\t";
        text += description_of(o);
        text += "\n";
    }
    return lib_strdup(text.c_str());
}

// Begins with "-default" and then adds options just for settings that differ from their factory
// value, since the rest follow from it.
void cmdline_log_reconstructed(void)
{
    std::string line = "-default";
    for (const option_entry &o : options) {
        if (o.row.type != CMDLINE_SET_SETTING || !o.has_setting
            || !resources_exists(o.setting.c_str())) {
            continue;
        }
        const char *setting = o.setting.c_str();
        if (resources_query_type(setting) == RES_INTEGER) {
            int value = 0, factory = 0;
            resources_get_int(setting, &value);
            // The type of the target depends on the setting: an int here, a string pointer in the
            // other branch. Hence the type query first.
            resources_get_default_value(setting, &factory);
            if (value == factory) {
                continue;
            }
            if (!takes_param(o)) {
                // Several options may set one setting to different values. If "-x" stores 1 and
                // "+x" stores 0, a current 1 with factory 0 lists "-x" alone. The integer travels
                // inside the pointer-sized setting_value.
                if (value == (int)(intptr_t)o.row.setting_value) {
                    line += " " + o.name;
                }
            } else {
                line += " " + o.name + " \"" + std::to_string(value) + "\"";
            }
        } else {
            const char *value = NULL, *factory = NULL;
            resources_get_string(setting, &value);
            resources_get_default_value(setting, &factory);
            if (value == NULL || factory == NULL || strcmp(value, factory) == 0) {
                continue;
            }
            if (!takes_param(o)) {
                const char *wanted = (const char *)o.row.setting_value;
                if (wanted != NULL && strcmp(value, wanted) == 0) {
                    line += " " + o.name;
                }
            } else {
                line += " " + o.name + " \"" + value + "\"";
            }
        }
    }
    log_message(LOG_DEFAULT,
                "\n\033[97;40mreconstructed commandline options (might be incomplete)\033[0m:");
    log_message(LOG_DEFAULT, "%s\n", line.c_str());
}

// Can be called repeatedly, as cmdline_init does before any registration; clearing the cached
// pointer prevents a second free. Names and descriptions handed out earlier become invalid.
void cmdline_shutdown(void)
{
    options.clear();
    options.shrink_to_fit();
    lib_free(cached_description);
    cached_description = NULL;
}
