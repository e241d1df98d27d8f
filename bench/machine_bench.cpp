// machine_bench [ROM directory] [emulated seconds] [mode]: boots the whole
// machine headless (console mode, no settings file), switches frame pacing off
// (warp) and runs it for the given emulated seconds (default 100) past
// power-up; prints the speed as a multiple of real time, 985248 cycles per
// second being 1x. With "realtime" the machine is paced at normal speed and
// the share of one core that it used is printed instead. The monitor's CPU
// history and memory map record throughout, as they do whenever the monitor
// is closed; mode "norecord" switches both off, "checkpoints" sets an exec
// breakpoint and a store watchpoint at addresses the run never reaches. The
// run ends through the program's own cycle limit.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "bench_support.h"
#include "framework/host/archdep.h"
#include "framework/machine/main.h"
#include "framework/core/mainlock.h"
#include "framework/host/signals.h"
#include "framework/core/vsync.h"
#include "monitor/monitor.h"
#include "ui/core/uimainloop.h"

namespace {

constexpr double PAL_CYCLES_PER_SECOND = 985248.0;

std::chrono::steady_clock::time_point started;
uint64_t start_clock = 0;
bool realtime = false;

void report(void)
{
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    double emulated = (double)(maincpu_clock - start_clock) / PAL_CYCLES_PER_SECOND;
    if (realtime) {
        double cpu = bench_cpu_seconds();
        std::fprintf(stderr,
                     "machine_bench: %.2f emulated seconds at normal speed in %.3f s: "
                     "%.3f s of CPU, %.1f%% of one core\n",
                     emulated, wall, cpu, wall > 0.0 ? 100.0 * cpu / wall : 0.0);
        return;
    }
    std::fprintf(stderr, "machine_bench: %.2f emulated seconds in %.3f s: %.1fx real time\n",
                 emulated, wall, wall > 0.0 ? emulated / wall : 0.0);
}

}  // namespace

int main(int argc, char **argv)
{
    std::string roms = argc > 1 ? argv[1] : OKRA_BENCH_ROMS;
    double seconds = argc > 2 ? std::atof(argv[2]) : 100.0;
    std::string mode = argc > 3 ? argv[3] : "";
    realtime = mode == "realtime";
    std::string limit = std::to_string((uint64_t)(seconds * PAL_CYCLES_PER_SECOND));

    std::vector<std::string> args = {"machine_bench", "-console", "-default", "-silent",
                                     "-seed", "1", "-directory", roms + ":$$", "-limitcycles", limit};

    setvbuf(stdout, nullptr, _IOLBF, 0);
    atexit(report);
    started = std::chrono::steady_clock::now();
    if (bench_start_program(args) != 0) {
        std::fprintf(stderr, "machine_bench: start-up failed\n");
        return 1;
    }
    mainlock_obtain();
    if (!realtime) {
        vsync_set_warp_mode(1);
    }
    if (mode == "norecord") {
        monitor_memmap_set_enabled(0);
        monitor_cpuhistory_set_enabled(0);
    } else if (mode == "checkpoints") {
        parse_and_execute_line("break exec fff0");
        parse_and_execute_line("watch store 0340");
    }
    std::fprintf(stderr, "machine_bench: mode %s\n", mode.empty() ? "recording" : mode.c_str());
    mainlock_release();
    ui_main_loop_run();
    return 0;
}
