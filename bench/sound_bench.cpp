// sound_bench [method] [emulated seconds] [realtime]: the booted machine with
// one SID on the "dummy" device at 48000 Hz, playing a filtered sawtooth
// typed in at READY, with the VIC-II drawing. In warp (the default) the chips
// still run and the speed is printed as a multiple of real time; with
// "realtime" the share of one core used at normal speed is printed. The SID
// filter tables are built first and their build time printed on its own.
// The method is "SidCsidSampling": 0 fast, 1 interpolating, 2 resampling
// (factory), 3 fast resampling.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "c64/maincpu.h"
#include "framework/archdep.h"
#include "framework/main.h"
#include "framework/mainlock.h"
#include "framework/signals.h"
#include "framework/vsync.h"
#include "sound/csid.h"
#include "ui/uimainloop.h"

namespace {

constexpr double PAL_CYCLES_PER_SECOND = 985248.0;

std::chrono::steady_clock::time_point started;
bool realtime = false;
std::string method = "2";

double cpu_seconds(void)
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
           (double)usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

double cpu_at_start = 0.0;

void report(void)
{
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    double emulated = (double)maincpu_clock / PAL_CYCLES_PER_SECOND;
    if (realtime) {
        double cpu = cpu_seconds() - cpu_at_start;
        std::fprintf(stderr,
                     "sound_bench: method %s, %.2f emulated seconds at normal speed in %.3f s: "
                     "%.1f%% of one core\n",
                     method.c_str(), emulated, wall, wall > 0.0 ? 100.0 * cpu / wall : 0.0);
        return;
    }
    std::fprintf(stderr, "sound_bench: method %s, %.2f emulated seconds in %.3f s: %.1fx real time\n",
                 method.c_str(), emulated, wall, wall > 0.0 ? emulated / wall : 0.0);
}

}  // namespace

int main(int argc, char **argv)
{
    method = argc > 1 ? argv[1] : "2";
    double seconds = argc > 2 ? std::atof(argv[2]) : 100.0;
    realtime = argc > 3 && std::string(argv[3]) == "realtime";
    std::string limit = std::to_string((uint64_t)(seconds * PAL_CYCLES_PER_SECOND));

    auto t0 = std::chrono::steady_clock::now();
    csid::model_tables(csid::MODEL_6581);
    csid::wave_table(csid::MODEL_6581, 3);
    double build = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(stderr, "sound_bench: SID filter and waveform tables built in %.3f s\n", build);

    std::vector<std::string> args = {
        "sound_bench", "-console", "-default", "-silent", "-seed", "1", "-directory",
        std::string(OKRA_BENCH_ROMS) + ":$$", "-limitcycles", limit, "-sounddev", "dummy",
        "-soundrate", "48000", "-csidsamp", method, "-keybuf",
        "poke54295,241:poke54294,40:poke54296,31:poke54278,240\\npoke54273,29:poke54276,33\\n"};
    std::vector<char *> av;
    for (std::string &a : args) {
        av.push_back(a.data());
    }
    av.push_back(nullptr);

    setvbuf(stdout, nullptr, _IOLBF, 0);
    archdep_thread_init();
    archdep_startup_gui();
    ui_main_loop_init();
    signals_exit_init();
    atexit(report);
    started = std::chrono::steady_clock::now();
    cpu_at_start = cpu_seconds();
    if (main_program((int)args.size(), av.data()) != 0) {
        std::fprintf(stderr, "sound_bench: start-up failed\n");
        return 1;
    }
    if (!realtime) {
        mainlock_obtain();
        vsync_set_warp_mode(1);
        mainlock_release();
    }
    ui_main_loop_run();
    return 0;
}
