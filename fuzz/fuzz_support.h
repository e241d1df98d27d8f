// Shared set-up of the fuzz targets: the program's modules started in this
// process as "-console -default" starts them (no window, no emulation
// thread), and the inputs handed to file readers through scratch files.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/archdep.h"
#include "framework/log.h"
#include "framework/main.h"
#include "framework/resources.h"
#include "framework/signals.h"
#include "ui/uimainloop.h"

namespace okra_fuzz {

// A private directory for this process's scratch files.
inline const std::string &scratch_dir()
{
    static std::string dir = [] {
        const char *tmp = getenv("TMPDIR");
        std::string path = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/okra-fuzz.XXXXXX";
        if (mkdtemp(path.data()) == nullptr) {
            perror("mkdtemp");
            abort();
        }
        return path;
    }();
    return dir;
}

// Writes the input to the scratch file of that name and returns its path.
inline std::string write_input(const uint8_t *data, size_t size, const std::string &name)
{
    std::string path = scratch_dir() + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr || (size > 0 && fwrite(data, 1, size, f) != size) || fclose(f) != 0) {
        perror(path.c_str());
        abort();
    }
    return path;
}

// Starts the machine with the shared test ROMs and factory settings, once per
// process; the machine stands still between the calls of a target.
inline void start_machine(std::vector<std::string> extra_args = {})
{
    static bool started = false;
    if (started) {
        return;
    }
    started = true;
    std::vector<std::string> args{"okra", "-console", "-default", "-silent", "-seed", "1",
                                  "-directory", std::string(OKRA_TESTDATA) + "/roms:$$"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    archdep_thread_init();
    archdep_startup_gui();
    ui_main_loop_init();
    signals_exit_init();
    if (main_program_setup((int)args.size(), argv.data()) < 0) {
        fprintf(stderr, "fuzz: the machine did not start\n");
        abort();
    }
}

// Keeps the log off the terminal: the readers report every bad line.
inline void quiet_log()
{
    resources_set_int("LogToStdout", 0);
    resources_set_int("LogToFile", 0);
}

}  // namespace okra_fuzz
