// Test helper for the settings and option tests: a fresh settings registry
// with the log's own settings, and the log's lines collected in memory (the
// log's monitor target) instead of written to standard output.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "framework/core/log.h"
#include "framework/settings/resources.h"

namespace settings_test {

inline std::string &log_lines()
{
    static std::string lines;
    return lines;
}

inline int collect_log_line(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char buf[4096];
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    log_lines() += buf;
    return 0;
}

// Starts a registry for "C64" holding only the log's settings, with the log
// going to memory whatever resources_set_defaults does.
inline void fresh_registry()
{
    resources_init("C64");
    log_resources_init();
    static const struct {
        const char *name;
        int value;
    } to_memory[] = {
        {"LogToMonitor", 1}, {"LogToStdout", 0}, {"LogToFile", 0},
        {"LogColorize", 0},  {"LogLimit", 255},
    };
    for (const auto &setting : to_memory) {
        resources_set_default_int(setting.name, setting.value);
    }
    for (const auto &setting : to_memory) {
        resources_set_int(setting.name, setting.value);
    }
    log_set_monitor_output(collect_log_line);
    log_lines().clear();
}

// Puts the log back to standard output and drops the registry.
inline void end_registry()
{
    resources_set_int("LogToMonitor", 0);
    resources_set_int("LogToStdout", 1);
    resources_set_int("LogLimit", 159);
    log_set_monitor_output(NULL);
    resources_shutdown();
}

inline bool logged(const std::string &text)
{
    return log_lines().find(text) != std::string::npos;
}

}  // namespace settings_test
