// Command-line options: modules register tables of options that either set a
// setting or call a handler; the registry parses the command line against them
// (unique abbreviations accepted), prints the help and rebuilds a command line
// from the changed settings.
#pragma once

#include <cstdint>

#include "framework/settings/resources.h"

// Option types (the `type` field).
#define CMDLINE_SET_SETTING  0  // set `setting` to the parameter or to `setting_value`
#define CMDLINE_CALL_HANDLER 1  // call `handler`

// Option flags (the `flags` field).
#define CMDLINE_ATTRIB_NONE      0
#define CMDLINE_NEEDS_PARAM      1  // takes a parameter
#define CMDLINE_PARAM_BRACKETS   2  // parameter name shown as "<name>"
#define CMDLINE_HELP_FUNC        4  // the help comes from `help_func`
#define CMDLINE_HELP_ARG(n)      ((n) << 8)  // value passed to `help_func`

// Handler of a type-1 option: parameter (or NULL) and `handler_arg`; negative
// means the value is not valid.
typedef int (*cmdline_handler_t)(const char *param, void *extra_param);
// Builds a help text (a new string, lib_malloc'd) from the value in flags >> 8.
typedef char *(*cmdline_help_func_t)(int value);

// One row of a module's option table; a table ends with a NULL name.
typedef struct cmdline_option_s {
    const char *name;              // with its sign: "-warp", "+warp"
    int32_t type;
    int32_t flags;
    cmdline_handler_t handler;
    void *handler_arg;
    const char *setting;
    resource_value_t setting_value;
    const char *param_label;       // "<Name>", NULL when there is no parameter
    const char *help_text;
    cmdline_help_func_t help_func; // used instead of help_text with CMDLINE_HELP_FUNC
} cmdline_option_t;

#define CMDLINE_LIST_END { NULL, 0, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL }

int cmdline_init(void);
int cmdline_option_exists(const char *name);
int cmdline_register_options(const cmdline_option_t *c);
int cmdline_parse(int *argc, char **argv);
void cmdline_show_help(void *userparam);
int cmdline_get_num_options(void);
const char *cmdline_options_get_name(int i);
const char *cmdline_options_get_param(int i);
const char *cmdline_options_get_description(int i);
char *cmdline_options_string(void);
void cmdline_log_reconstructed(void);
void cmdline_shutdown(void);
