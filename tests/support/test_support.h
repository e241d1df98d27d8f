// Helpers shared by every test program: an isolated home per process, temporary
// directories, whole-file I/O and running the real okra binary.
#pragma once

#include <functional>
#include <cstdint>
#include <string>
#include <vector>

typedef struct snapshot_s snapshot_t;

namespace okra_test {

// The private home of this test process ($HOME, with the XDG directories below it).
const std::string &home_dir();

// A fresh empty directory below the process's home; removed at process exit.
std::string make_temp_dir(const std::string &tag = "t");

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &contents);
bool file_exists(const std::string &path);

struct RunResult {
    int status = -1;      // exit status, or 128 + signal number
    std::string out;      // standard output
    std::string err;      // standard error
    bool timed_out = false;  // killed after the time limit
};

// Runs the okra program with the given arguments (no shell), with the test
// process's isolated environment plus `extra_env` ("NAME=value" entries).
// The run is killed after `timeout_seconds`.
RunResult run_okra(const std::vector<std::string> &args,
                   const std::vector<std::string> &extra_env = {},
                   int timeout_seconds = 120);
// The same for any program (the test program itself: "/proc/self/exe").
RunResult run_program(const std::string &program, const std::vector<std::string> &args,
                      const std::vector<std::string> &extra_env = {},
                      int timeout_seconds = 120);

// In a child process: the host set-up okra's main makes, then the program's
// start-up (main_program_setup) with `args`, the first naming the program; the
// emulation thread is not launched. 0, or -1 when the start-up fails.
int setup_program(std::vector<std::string> args);

// A snapshot file (machine "C64", version 1.0) holding what `write` puts into it,
// and the reading of one through `read`: the callback's result, or -1 when the
// file cannot be made or opened.
int write_snapshot(const std::string &path, const std::function<int(snapshot_t *)> &write);
int read_snapshot(const std::string &path, const std::function<int(snapshot_t *)> &read);

// What `f` writes to standard output and standard error, in order: what a
// terminal shows of the log (its error lines go to standard error).
std::string captured_stdout(const std::function<void()> &f);

// A loopback TCP port that nothing uses now, for a program under test to
// listen on. Drawn at random below the kernel's ephemeral range, so that test
// programs running side by side do not draw the same one (the kernel hands a
// just-freed ephemeral port out again) and no outgoing connection takes it.
int free_port();

// Shared test data: ROM directories and the like.
std::string testdata(const std::string &relative);
// Fixtures assembled at build time (see tests/CMakeLists.txt).
std::string fixture(const std::string &folder, const std::string &name);

// A 64-bit FNV-1a hash of the bytes: a recorded run's output in one number.
uint64_t fnv1a(const std::string &bytes);

// What the monitor printed from the first "command: <from>" up to the next
// "command: <to>" (or the end); empty when <from> never ran.
std::string monitor_section(const std::string &out, const std::string &from, const std::string &to);

// The messages of one log channel in a program's output, in order ("NAME: "
// taken off), with every occurrence of dir (when not empty) shown as "DIR".
std::vector<std::string> log_channel_lines(const std::string &out, const std::string &channel,
                                           const std::string &dir = "");

}  // namespace okra_test
