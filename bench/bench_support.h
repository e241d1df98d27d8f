// What the benchmarks that run the whole program share: the process's CPU
// time, and starting the program in this process as okra's own main does.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

#include "framework/host/archdep.h"
#include "framework/machine/main.h"
#include "framework/host/signals.h"
#include "ui/core/uimainloop.h"

// User and system time of this process so far, in seconds.
inline double bench_cpu_seconds(void)
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
           (double)usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// The host set-up okra's main makes, then the program's start-up with ARGS
// (the first names the program); 0 once the emulation thread runs.
inline int bench_start_program(std::vector<std::string> &args)
{
    std::vector<char *> av;
    for (std::string &a : args) {
        av.push_back(a.data());
    }
    av.push_back(nullptr);
    archdep_thread_init();
    archdep_startup_gui();
    ui_main_loop_init();
    signals_exit_init();
    return main_program((int)args.size(), av.data());
}
