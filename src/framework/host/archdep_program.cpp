// Host layer: the program's own path, directory and file name.

#include "framework/host/archdep.h"

#include <unistd.h>

#include <string>

#include "framework/core/log.h"

namespace {

// argv0_set keeps a missing argv[0] apart from an empty one, as both leave this string empty;
// path_from_argv0 reports the two cases differently.
std::string argv0;
bool argv0_set = false;

std::string program_path;
std::string program_dir;
std::string program_name;
// Turns true only at the end of fill_program_path, so a lookup that gave up is tried again by the
// next getter.
bool program_path_valid = false;

// argv[0] made absolute against the working directory; exits when that fails.
bool path_from_argv0(std::string &out)
{
    if (!argv0_set) {
        log_error(LOG_DEFAULT, "argv[0] is NULL, giving up.");
        archdep_okra_exit(1);
        return false;
    }
    if (argv0.empty()) {
        log_error(LOG_DEFAULT, "argv[0] is empty, giving up.");
        archdep_okra_exit(1);
        return false;
    }
    if (argv0[0] == '/') {
        out = argv0;
        return true;
    }
    char cwd[1024];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        log_error(LOG_DEFAULT, "failed to get cwd, giving up.");
        archdep_okra_exit(1);
        return false;
    }
    if (argv0.size() >= 1024) {
        log_error(LOG_DEFAULT, "insufficient space for path, giving up.");
        archdep_okra_exit(1);
        return false;
    }
    // The parts are joined as they stand: cwd "/home/u" and argv[0] "./okra" give
    // "/home/u/./okra".
    out = std::string(cwd) + "/" + argv0;
    return true;
}

void fill_program_path(void)
{
    // readlink adds no terminating zero, so the returned length n, at most 1023 here, marks where
    // the path ends.
    char buf[1024];
    // The kernel's link to the running executable.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        program_path.assign(buf, static_cast<size_t>(n));
    } else {
        log_error(LOG_DEFAULT, "failed to retrieve executable path, falling back to getcwd() + argv[0]");
        if (!path_from_argv0(program_path)) {
            return;
        }
    }
    // "/usr/bin/okra" splits at its last slash into directory "/usr/bin" and name "okra".
    size_t slash = program_path.rfind('/');
    if (slash == std::string::npos) {
        program_dir = ".";
        program_name = program_path;
    } else {
        program_dir = program_path.substr(0, slash);
        program_name = program_path.substr(slash + 1);
    }
    program_path_valid = true;
}

}  // namespace

void archdep_set_argv0(char *argv0_in)
{
    // A path already worked out is kept; the new value counts only when fill_program_path next
    // runs and the /proc link cannot be read.
    argv0_set = argv0_in != nullptr;
    argv0 = argv0_in != nullptr ? argv0_in : "";
}

const char *archdep_program_path(void)
{
    if (!program_path_valid) {
        fill_program_path();
    }
    // The pointer belongs to the cached string and must not be used after archdep_program_shutdown
    // clears it.
    return program_path.c_str();
}

const char *archdep_program_dir(void)
{
    if (!program_path_valid) {
        fill_program_path();
    }
    return program_dir.c_str();
}

const char *archdep_program_name(void)
{
    if (!program_path_valid) {
        fill_program_path();
    }
    return program_name.c_str();
}

void archdep_program_shutdown(void)
{
    program_path.clear();
    program_dir.clear();
    program_name.clear();
    program_path_valid = false;
}
