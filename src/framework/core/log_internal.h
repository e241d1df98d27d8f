// State shared by the log's writer and its settings and file handling.
#pragma once

#include <cstdio>
#include <mutex>

namespace okra_log {

// The module's recursive mutex (created on first use, never destroyed).
std::recursive_mutex &lock();

struct state_t {
    int level_limit = 255;
    int limit_override = -1;  // from the early scan, used by the next "LogLimit" set
    int colour_on = 1;        // "LogColorize"
    int file_on = 1;          // "LogToFile"
    int stdout_on = 1;        // "LogToStdout"
    int monitor_on = 0;       // "LogToMonitor"
    char *file_name = nullptr;  // "LogFileName"
    FILE *stream = nullptr;   // the open log file
    int file_state = 0;       // see file_state_t
    bool file_name_fixed = false;  // "-logfile" given: "LogFileName" is ignored
};

enum file_state_t {
    FILE_NONE = 0,     // no file, or the named file failed
    FILE_STDOUT = 1,   // standard output only
    FILE_DEFAULT = 2,  // the default log file
    FILE_NAMED = 3,    // a named file
};

state_t &state();

// Open/close the log file (caller holds the lock).
void log_open_file();
void log_close_file();

}  // namespace okra_log
