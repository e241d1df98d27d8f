// Helpers shared by every test program: an isolated home per process, temporary
// directories, whole-file I/O and running the real okra binary.
#pragma once

#include <string>
#include <vector>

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
};

// Runs the okra program with the given arguments (no shell), with the test
// process's isolated environment plus `extra_env` ("NAME=value" entries).
// The run is killed after `timeout_seconds`.
RunResult run_okra(const std::vector<std::string> &args,
                   const std::vector<std::string> &extra_env = {},
                   int timeout_seconds = 120);

// Shared test data: ROM directories and the like.
std::string testdata(const std::string &relative);
// Fixtures assembled at build time (see tests/CMakeLists.txt).
std::string fixture(const std::string &folder, const std::string &name);

}  // namespace okra_test
