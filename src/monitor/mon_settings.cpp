// The monitor's named settings and command-line options, and the log
// commands that work through them.
#include <cstdint>

#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "monitor/mon_internal.h"
#include "monitor/mon_memmap.h"

int keep_monitor_open = 1;
int refresh_on_break = 1;
static int log_enabled = 0;
static int chis_lines = 8192;
static int scrollback_lines = 8192;
// Heap string owned by this module: set_log_name replaces it and monitor_resources_shutdown frees
// it. It is null until a name is first set, so readers must allow for that.
static char *log_file_name = nullptr;

static int set_keep_open(int v, void *p)
{
    (void)p;
    keep_monitor_open = v ? 1 : 0;
    return 0;
}

static int set_refresh(int v, void *p)
{
    (void)p;
    refresh_on_break = v ? 1 : 0;
    return 0;
}

// Acts only on a change of state: turning on opens the log under the current name, turning off
// closes it, and repeating the present state does neither. For example, 1 while log_enabled is
// already 1 leaves the open file alone.
static int set_log_enabled(int v, void *p)
{
    (void)p;
    int on = v ? 1 : 0;
    if (on && !log_enabled) {
        monitor_log_open(log_file_name);
    } else if (!on && log_enabled) {
        monitor_log_close();
    }
    log_enabled = on;
    return 0;
}

static int set_chis_lines(int v, void *p)
{
    (void)p;
    // Ten lines is the least history kept: 0, -5 and 10 all give 10, while 11 stays 11. The result
    // is what gets allocated, and a failed allocation is passed on as -1.
    chis_lines = v <= 10 ? 10 : v;
    return monitor_cpuhistory_allocate(chis_lines) < 0 ? -1 : 0;
}

static int set_scrollback(int v, void *p)
{
    (void)p;
    // Zero is kept as given, and a negative count is folded to -1, so -200 is stored as -1.
    scrollback_lines = v < 0 ? -1 : v;
    return 0;
}

static int set_log_name(const char *v, void *p)
{
    (void)p;
    lib_free(log_file_name);
    // The setting keeps its own copy, with an empty string for null, so the old name has to be
    // freed first. If logging is on, the new name is opened at once instead of waiting for the
    // next enable.
    log_file_name = lib_strdup(v ? v : "");
    if (log_enabled) {
        monitor_log_open(log_file_name);
    }
    return 0;
}

static const resource_string_t resources_string[] = {
    {"MonitorLogFileName", "monitor.log", RES_SHARING_LOCAL, nullptr, &log_file_name, set_log_name, nullptr},
    RESOURCE_STRING_LIST_END};

static const resource_int_t resources_int[] = {
    {"KeepMonitorOpen", 1, RES_SHARING_LOCAL, 0, &keep_monitor_open, set_keep_open, nullptr},
    {"RefreshOnBreak", 1, RES_SHARING_LOCAL, 0, &refresh_on_break, set_refresh, nullptr},
    {"MonitorLogEnabled", 0, RES_SHARING_LOCAL, 0, &log_enabled, set_log_enabled, nullptr},
    {"MonitorChisLines", 8192, RES_SHARING_LOCAL, 0, &chis_lines, set_chis_lines, nullptr},
    {"MonitorScrollbackLines", 8192, RES_SHARING_LOCAL, 0, &scrollback_lines, set_scrollback, nullptr},
    RESOURCE_INT_LIST_END};

int monitor_resources_init(void)
{
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int) < 0 ? -1 : 0;
}

void monitor_resources_shutdown(void)
{
    lib_free(log_file_name);
    // Cleared after the free so that a later set_log_name or log query does not meet a dangling
    // pointer.
    log_file_name = nullptr;
}

static int moncommands_option(const char *param, void *extra)
{
    (void)extra;
    return monitor_set_playback_commands(param);
}

static int initbreak_option(const char *param, void *extra)
{
    (void)extra;
    return monitor_set_initbreak(param);
}

// The fixed value stands in the table itself, so a pair such as -monlog and +monlog is two rows
// naming the same setting with 1 and 0.
#define SET_OPT(name, setting, value, help) \
    {name, CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, setting, (resource_value_t)(value), \
     nullptr, help, nullptr}
#define PARAM_SET_OPT(name, setting, label, help) \
    {name, CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, setting, nullptr, label, help, nullptr}

static const cmdline_option_t cmdline_options[] = {
    {"-moncommands", CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM, moncommands_option, nullptr, nullptr, nullptr,
     "<Name>", "Execute monitor commands from file", nullptr},
    PARAM_SET_OPT("-monlogname", "MonitorLogFileName", "<Name>", "Set name of monitor log file"),
    SET_OPT("-monlog", "MonitorLogEnabled", 1, "Enable logging monitor output to a file"),
    SET_OPT("+monlog", "MonitorLogEnabled", 0, "Disable logging monitor output to a file"),
    {"-initbreak", CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM, initbreak_option, nullptr, nullptr, nullptr,
     "<value>", "Set an initial breakpoint for the monitor: <address>, ready, or reset", nullptr},
    SET_OPT("-keepmonopen", "KeepMonitorOpen", 1, "Keep the monitor open"),
    SET_OPT("+keepmonopen", "KeepMonitorOpen", 0, "Do not keep the monitor open"),
    SET_OPT("-refreshonbreak", "RefreshOnBreak", 1, "Refresh display after monitor command"),
    SET_OPT("+refreshonbreak", "RefreshOnBreak", 0, "Do not refresh display after monitor command"),
    PARAM_SET_OPT("-monscrollbacklines", "MonitorScrollbackLines", "<value>",
                  "Set number of lines to keep in the monitor scrollback buffer"),
    PARAM_SET_OPT("-monchislines", "MonitorChisLines", "<value>", "Set number of lines to keep in the cpu history"),
    CMDLINE_LIST_END};

monitor_cartridge_commands_t monitor_cartridge_commands;

int monitor_cmdline_options_init(void)
{
    // Wipes the whole command table, so entries have to be filled in after this call to survive.
    monitor_cartridge_commands = {};
    return cmdline_register_options(cmdline_options);
}

void monitor_log_command(int mode)
{
    if (mode < 0) {
        if (log_enabled) {
            monitor_out("Logging to '%s' is enabled.\n", log_file_name ? log_file_name : "");
        } else {
            monitor_out("Logging is disabled.\n");
        }
        return;
    }
    // Goes through the setting rather than the variable, so that set_log_enabled opens or closes
    // the file. Mode 2 toggles: with logging on, !1 gives 0 and the log is closed; 0 and 1 are
    // passed as they are.
    resources_set_int("MonitorLogEnabled", mode == 2 ? !log_enabled : mode);
}

void monitor_logname_command(const char *name)
{
    resources_set_string("MonitorLogFileName", name);
}
