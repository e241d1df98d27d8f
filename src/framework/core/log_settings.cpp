// Log: settings, options and the log file.
#include <cstdio>
#include <cstring>

#include "framework/host/archdep.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/core/log_internal.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"

using okra_log::lock;
using okra_log::state;

namespace {

using guard_t = std::lock_guard<std::recursive_mutex>;

// A null name counts as empty, because file_name is null until it is first set and again after
// log_resources_shutdown.
bool name_is_empty(const char *name)
{
    return name == nullptr || *name == '\0';
}

// After a change of the file name: close the old file, open the new one when
// logging to a file is on.
void reopen_file()
{
    // Closing comes first because log_open_file returns at once while a stream is open.
    okra_log::log_close_file();
    if (state().file_on) {
        okra_log::log_open_file();
    }
}

// A pending limit_override replaces the requested value once and is then cleared. With 255
// pending, a set to 159 stores 255, and a second set to 159 stores 159. A value outside 0 to 255
// returns -1 and leaves the level as it was.
int set_log_limit(int value, void *param)
{
    guard_t guard(lock());
    auto &s = state();
    if (s.limit_override != -1) {
        value = s.limit_override;
        s.limit_override = -1;
    }
    if (value < 0 || value > 255) {
        return -1;
    }
    s.level_limit = value;
    return 0;
}

// "LogColorize", "LogToFile", "LogToStdout", "LogToMonitor": param is the variable.
int set_switch(int value, void *param)
{
    // Just the flag changes: switching "LogToFile" here neither opens nor closes the log file.
    guard_t guard(lock());
    *static_cast<int *>(param) = value ? 1 : 0;
    return 0;
}

int set_log_file_name(const char *name, void *param)
{
    guard_t guard(lock());
    auto &s = state();
    if (s.file_name_fixed) {
        return 0;
    }
    // Going from empty to empty opens nothing, so setting the empty default leaves the default log
    // file to log_init.
    if (name_is_empty(s.file_name) && name_is_empty(name)) {
        util_string_set(&s.file_name, name);
        return 0;
    }
    // An unchanged name must not reach reopen_file, since opening the same file again with mode
    // "w" would truncate it.
    if (util_string_set(&s.file_name, name) < 0) {
        return 0;  // unchanged
    }
    reopen_file();
    return 0;
}

int log_option_logfile(const char *param, void *extra)
{
    guard_t guard(lock());
    auto &s = state();
    s.file_name_fixed = false;
    if (util_string_set(&s.file_name, param) < 0) {
        return 0;
    }
    reopen_file();
    s.file_name_fixed = true;
    return 0;
}

// extra carries the level itself as a pointer-sized number, not an address. The level is stored
// directly, so set_log_limit and its pending override are bypassed.
int option_limit(const char *param, void *extra)
{
    guard_t guard(lock());
    state().level_limit = static_cast<int>(reinterpret_cast<intptr_t>(extra));
    return 0;
}

}  // namespace

namespace okra_log {

namespace {

// The log goes to stdout instead of a file.
void log_to_stdout(state_t &s)
{
    // Switching the file off as well keeps log_init and later name changes from opening a file
    // until "LogToFile" is set again.
    s.stdout_on = 1;
    s.file_on = 0;
    s.file_state = FILE_STDOUT;
}

// Unbuffered, so that the file holds every line when the program dies.
void use_stream(state_t &s, FILE *f, int file_state)
{
    // setvbuf has to come before any other operation on the stream, so callers pass the file
    // straight after opening it.
    setvbuf(f, nullptr, _IONBF, 0);
    s.stream = f;
    s.file_state = file_state;
}

}  // namespace

void log_close_file()
{
    auto &s = state();
    if (s.stream == nullptr) {
        return;
    }
    fflush(s.stream);
    // Standard output belongs to the whole process, so it is flushed but not closed.
    if (s.stream != stdout) {
        fclose(s.stream);
    }
    s.stream = nullptr;
}

// Chooses the target from file_name: empty means the default log file, "-" means standard output,
// and anything else is a path to create or truncate. While a stream is open it changes nothing.
void log_open_file()
{
    auto &s = state();
    if (s.stream != nullptr) {
        return;
    }
    if (name_is_empty(s.file_name)) {
        FILE *f = archdep_open_default_log_file();
        if (f != nullptr) {
            use_stream(s, f, FILE_DEFAULT);
        } else {
            log_to_stdout(s);
        }
        return;
    }
    if (strcmp(s.file_name, "-") == 0) {
        log_to_stdout(s);
        // The name is emptied once "-" has been acted on, so a later set to the empty name counts
        // as no change and opens nothing.
        util_string_set(&s.file_name, "");
        return;
    }
    if (s.file_on) {
        FILE *f = fopen(s.file_name, "w");
        if (f != nullptr) {
            use_stream(s, f, FILE_NAMED);
        } else {
            // file_on stays set and the stream stays null, so the next log_init tries this name
            // again.
            s.file_state = FILE_NONE;
        }
    }
}

}  // namespace okra_log

// With no name given, this is where the default file is first opened: file_state starts as
// FILE_NONE and the setters have opened nothing.
int log_init(void)
{
    guard_t guard(lock());
    auto &s = state();
    // A named file that is already open stays open: opening it again would
    // truncate the lines logged since the settings file named it.
    if (s.file_on && s.stream == nullptr &&
        (s.file_state == okra_log::FILE_NAMED || s.file_state == okra_log::FILE_NONE)) {
        okra_log::log_open_file();
    }
    return 0;
}

// The tables keep addresses of fields in state(), so that object must stay in place while the
// settings are in use. The default limit of 159 lets messages (128) through and holds back verbose
// lines (160).
int log_resources_init(void)
{
    auto &s = state();
    static const resource_string_t string_resources[] = {
        {"LogFileName", "", RES_SHARING_LOCAL, nullptr, &s.file_name, set_log_file_name, nullptr},
        RESOURCE_STRING_LIST_END,
    };
    static const resource_int_t int_resources[] = {
        {"LogLimit", 159, RES_SHARING_LOCAL, 0, &s.level_limit, set_log_limit, nullptr},
        {"LogColorize", 1, RES_SHARING_LOCAL, 0, &s.colour_on, set_switch, &s.colour_on},
        {"LogToFile", 1, RES_SHARING_LOCAL, 0, &s.file_on, set_switch, &s.file_on},
        {"LogToStdout", 1, RES_SHARING_LOCAL, 0, &s.stdout_on, set_switch, &s.stdout_on},
        {"LogToMonitor", 0, RES_SHARING_LOCAL, 0, &s.monitor_on, set_switch, &s.monitor_on},
        RESOURCE_INT_LIST_END,
    };
    if (resources_register_string(string_resources) < 0) {
        return -1;
    }
    return resources_register_int(int_resources);
}

// The three level options pass a number just below the first level they hold back: 95 keeps errors
// (64) but drops warnings (96), and 191 keeps verbose lines (160) but drops debug lines (192).
int log_cmdline_options_init(void)
{
    auto limit = [](int n) { return reinterpret_cast<void *>(static_cast<intptr_t>(n)); };
    auto on = reinterpret_cast<resource_value_t>(static_cast<intptr_t>(1));
    resource_value_t off = nullptr;
    const cmdline_option_t options[] = {
        {"-logfile", CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM, log_option_logfile, nullptr,
         nullptr, nullptr, "<Name>", "Specify log file name", nullptr},
        {"-loglimit", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "LogLimit", nullptr, "<Type>", "Set log level: (0: None, 255: All)", nullptr},
        {"-silent", CMDLINE_CALL_HANDLER, CMDLINE_ATTRIB_NONE, option_limit, limit(95),
         nullptr, nullptr, nullptr, "Disable all log output, except errors.", nullptr},
        {"-verbose", CMDLINE_CALL_HANDLER, CMDLINE_ATTRIB_NONE, option_limit, limit(191),
         nullptr, nullptr, nullptr, "Enable verbose log output.", nullptr},
        {"-debug", CMDLINE_CALL_HANDLER, CMDLINE_ATTRIB_NONE, option_limit, limit(255),
         nullptr, nullptr, nullptr, "Enable verbose debug log output.", nullptr},
        {"-logtofile", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
         "LogToFile", on, nullptr, "Log to the log file.", nullptr},
        {"+logtofile", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
         "LogToFile", off, nullptr, "Do not log to the log file.", nullptr},
        {"-logtostdout", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
         "LogToStdout", on, nullptr, "Log to stdout.", nullptr},
        {"+logtostdout", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
         "LogToStdout", off, nullptr, "Do not log to stdout.", nullptr},
        {"-logtomonitor", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
         "LogToMonitor", on, nullptr, "Log to the monitor.", nullptr},
        {"+logtomonitor", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
         "LogToMonitor", off, nullptr, "Do not log to the monitor.", nullptr},
        {"-logcolorize", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
         "LogColorize", on, nullptr, "Colorize the log output.", nullptr},
        {"+logcolorize", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
         "LogColorize", off, nullptr, "Do not colorize the log output.", nullptr},
        CMDLINE_LIST_END,
    };
    return cmdline_register_options(options);
}

// An open stream is left alone; the null pointer then reads as an empty name.
void log_resources_shutdown(void)
{
    guard_t guard(lock());
    lib_free(state().file_name);
    state().file_name = nullptr;
}
