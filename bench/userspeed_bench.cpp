// userspeed_bench [emulated seconds] [callgrind]: the set-ups users run, one
// after the other in one run, each for the same emulated time (default 50 s)
// from power-up, headless and in warp:
//   1 the machine alone: VIC-II drawing, virtual drive (none on unit 8), no
//     sound, the monitor's CPU history and memory map not recording;
//   2 the same recording (as whenever the monitor is closed);
//   3 row 2 with an idle true 1541-II (idle method 0) and a disk in it;
//   4 row 2 with one SID, CSID method 0, on the "dummy" sound device;
//   5 row 2 with CSID method 2;
//   6 the factory set-up: recording, the idle 1541-II and CSID method 2;
//   7 row 3 with the 1541-II loading a 150-block program the whole time;
//   8 row 1 with eight expanded multicolour sprites crossing the borders;
//   9 the factory set-up at normal speed (a fifth of the time): the share of
//     one core it takes;
//  10 row 7 with the program autostarted from the disk through the 1541-II
//     (autostart watching the screen before every instruction);
//  11 row 6 leaving warp every 2 emulated seconds for one frame (the sound
//     chips settling their analog part each time).
// Each row prints its speed as a multiple of real time and its cost relative
// to row 1 (the ratio is what holds on a busy machine). With "callgrind" each
// row runs under valgrind's callgrind twice, for the time and for twice the
// time, and the difference gives the host instructions per emulated second.
//
// Every row is a fresh process: this program runs itself with "-row N".
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "bench_support.h"
#include "framework/core/alarm.h"
#include "framework/host/archdep.h"
#include "framework/machine/main.h"
#include "framework/core/mainlock.h"
#include "framework/host/signals.h"
#include "framework/core/vsync.h"
#include "monitor/monitor.h"
#include "ui/core/uimainloop.h"

namespace {

constexpr double PAL_CYCLES_PER_SECOND = 985248.0;
constexpr int ROWS = 11;

const char *const labels[ROWS + 1] = {
    "",
    "1 machine alone, recording off",
    "2 + monitor recording (factory)",
    "3 row 2 + idle true 1541-II, idle 0",
    "4 row 2 + SID, CSID method 0",
    "5 row 2 + SID, CSID method 2",
    "6 factory: recording, 1541-II, method 2",
    "7 row 3, 1541-II loading all the time",
    "8 row 1 + eight expanded mc sprites",
    "9 factory at normal speed",
    "10 row 7 loading by true-drive autostart",
    "11 row 6 leaving warp every 2 s",
};

// A filtered sawtooth on voice 1, as sound_bench plays it.
const char *const sound_keys =
    "poke54295,241:poke54294,40:poke54296,31:poke54278,240\\npoke54273,29:poke54276,33\\n";
// Eight expanded multicolour sprites, the first and last across the side
// borders, all of them on the lines from 61 to 82, the first across the top.
const char *const sprite_keys =
    "fori=0to62:poke832+i,(i*37)and255:next\\n"
    "fori=0to7:poke2040+i,13:poke53248+2*i,(i*48)and255:poke53249+2*i,40+i*3:next\\n"
    "poke53264,192:poke53276,255:poke53277,255:poke53271,255:poke53269,255\\n";

std::string quote(const std::string &s)
{
    return "'" + s + "'";
}

// --- the child: one row -------------------------------------------------

// Row 11: out of warp for one frame every 2 emulated seconds.
constexpr uint64_t WARP_BREAK_EVERY = 2 * 985248;
constexpr uint64_t PAL_CYCLES_PER_FRAME = 19656;
alarm_t *warp_break = nullptr;

void warp_break_fire(uint64_t offset, void *data)
{
    (void)offset;
    (void)data;
    bool leave = vsync_get_warp_mode() != 0;
    vsync_set_warp_mode(leave ? 0 : 1);
    alarm_set(warp_break, maincpu_clock + (leave ? PAL_CYCLES_PER_FRAME : WARP_BREAK_EVERY - PAL_CYCLES_PER_FRAME));
}

std::chrono::steady_clock::time_point started;
double cpu_at_start = 0.0;
std::string result_file;

void child_report(void)
{
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    double cpu = bench_cpu_seconds() - cpu_at_start;
    double emulated = (double)maincpu_clock / PAL_CYCLES_PER_SECOND;
    if (FILE *f = std::fopen(result_file.c_str(), "w")) {
        std::fprintf(f, "%.6f %.6f %.6f\n", emulated, wall, cpu);
        std::fclose(f);
    }
}

int child(int row, double seconds, const std::string &disk, const std::string &out)
{
    result_file = out;
    std::string limit = std::to_string((uint64_t)(seconds * PAL_CYCLES_PER_SECOND));
    std::vector<std::string> args = {"userspeed_bench", "-console", "-default", "-silent", "-seed", "1",
                                     "-directory", std::string(OKRA_BENCH_ROMS) + ":$$",
                                     "-limitcycles", limit};
    bool drive = row == 3 || row == 6 || row == 7 || row == 9 || row == 10 || row == 11;
    bool sound = row == 4 || row == 5 || row == 6 || row == 9 || row == 11;
    if (row == 10) {
        args.insert(args.end(), {"-drive8type", "1542", "-drive8idle", "0", "-autostart", disk});
    } else if (drive) {
        args.insert(args.end(), {"-drive8type", "1542", "-drive8idle", "0", "-8", disk});
    } else {
        args.insert(args.end(), {"-drive8type", "0"});
    }
    if (sound) {
        args.insert(args.end(), {"-sound", "-sounddev", "dummy", "-soundrate", "48000", "-soundwarpmode", "1",
                                 "-csidsamp", row == 4 ? "0" : "2"});
    } else {
        args.push_back("+sound");
    }
    std::string keys = row == 7 ? "load\"big\",8,1\\n" : row == 8 ? sprite_keys : sound_keys;
    if (row != 10) {
        args.insert(args.end(), {"-keybuf", keys});
    }

    atexit(child_report);
    started = std::chrono::steady_clock::now();
    cpu_at_start = bench_cpu_seconds();
    if (bench_start_program(args) != 0) {
        std::fprintf(stderr, "userspeed_bench: start-up failed\n");
        return 1;
    }
    mainlock_obtain();
    if (row != 9) {
        vsync_set_warp_mode(1);
    }
    if (row == 1 || row == 8) {
        monitor_memmap_set_enabled(0);
        monitor_cpuhistory_set_enabled(0);
    }
    if (row == 11) {
        warp_break = alarm_new(maincpu_alarm_context, "WarpBreak", warp_break_fire, nullptr);
        alarm_set(warp_break, WARP_BREAK_EVERY);
    }
    mainlock_release();
    ui_main_loop_run();
    return 0;
}

// --- the parent: every row ------------------------------------------------

struct measured {
    double emulated = 0, wall = 0, cpu = 0;
};

std::string self_path(void)
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, (size_t)n) : std::string("userspeed_bench");
}

bool run_row(const std::string &self, int row, double seconds, const std::string &dir, measured &m)
{
    std::string out = dir + "/row" + std::to_string(row);
    std::string cmd = quote(self) + " -row " + std::to_string(row) + " " + std::to_string(seconds) + " "
                      + quote(dir + "/bench.d64") + " " + quote(out) + " >/dev/null 2>&1";
    std::remove(out.c_str());
    (void)std::system(cmd.c_str());  // the cycle limit ends the program with status 1
    FILE *f = std::fopen(out.c_str(), "r");
    if (f == nullptr) {
        return false;
    }
    bool ok = std::fscanf(f, "%lf %lf %lf", &m.emulated, &m.wall, &m.cpu) == 3;
    std::fclose(f);
    return ok;
}

// Host instructions of one row under callgrind ("Collected : N").
double callgrind_count(const std::string &self, int row, double seconds, const std::string &dir)
{
    std::string log = dir + "/cg.log";
    std::string cmd = "valgrind --tool=callgrind --callgrind-out-file=/dev/null " + quote(self) + " -row "
                      + std::to_string(row) + " " + std::to_string(seconds) + " " + quote(dir + "/bench.d64")
                      + " " + quote(dir + "/cg.row") + " >/dev/null 2>" + quote(log);
    (void)std::system(cmd.c_str());
    FILE *f = std::fopen(log.c_str(), "r");
    if (f == nullptr) {
        return 0.0;
    }
    char line[512];
    double n = 0.0;
    while (std::fgets(line, sizeof line, f)) {
        const char *p = std::strstr(line, "Collected : ");
        if (p) {
            n = std::atof(p + 12);
        }
    }
    std::fclose(f);
    return n;
}

bool make_disk(const std::string &d)
{
    // 150 blocks: 150 * 254 bytes of program behind a load address.
    std::string make = "head -c 38098 /dev/urandom > " + quote(d + "/big.bin")
                       + " && (printf '\\001\\010'; cat " + quote(d + "/big.bin") + ") > "
                       + quote(d + "/big.prg") + " && cc1541 -q -n bench -i bn -f big -w "
                       + quote(d + "/big.prg") + " " + quote(d + "/bench.d64") + " >/dev/null 2>&1";
    return std::system(make.c_str()) == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 6 && std::string(argv[1]) == "-row") {
        return child(std::atoi(argv[2]), std::atof(argv[3]), argv[4], argv[5]);
    }
    double seconds = argc > 1 ? std::atof(argv[1]) : 50.0;
    bool callgrind = argc > 2 && std::string(argv[2]) == "callgrind";
    char dir_template[] = "/tmp/userspeed_bench.XXXXXX";
    char *dir = mkdtemp(dir_template);
    if (dir == nullptr || !make_disk(dir)) {
        std::fprintf(stderr, "userspeed_bench: cc1541 did not make the disk\n");
        return 1;
    }
    std::string self = self_path();
    double base = 0.0, recording = 0.0;
    for (int row = 1; row <= ROWS; row++) {
        if (callgrind) {
            if (row == 9) {
                continue;  // the share at normal speed is a wall-clock figure
            }
            double once = callgrind_count(self, row, seconds, dir);
            double twice = callgrind_count(self, row, 2 * seconds, dir);
            double per_second = (twice - once) / seconds;
            if (row == 1) {
                base = per_second;
            } else if (row == 2) {
                recording = per_second;
            }
            std::fprintf(stderr,
                         "userspeed_bench: %-42s %8.1f M instructions per emulated second, cost %.2f "
                         "(%.2f over row 2)\n",
                         labels[row], per_second / 1e6, base > 0 ? per_second / base : 0.0,
                         recording > 0 ? per_second / recording : 0.0);
            continue;
        }
        measured m;
        double t = row == 9 ? seconds / 5 : seconds;
        if (!run_row(self, row, t, dir, m) || m.wall <= 0.0) {
            std::fprintf(stderr, "userspeed_bench: %-42s failed\n", labels[row]);
            continue;
        }
        if (row == 9) {
            std::fprintf(stderr, "userspeed_bench: %-42s %.2f%% of one core (%.1f s)\n", labels[row],
                         100.0 * m.cpu / m.wall, m.emulated);
            continue;
        }
        double speed = m.emulated / m.wall;
        double cost = m.cpu / m.emulated;
        if (row == 1) {
            base = cost;
        } else if (row == 2) {
            recording = cost;
        }
        std::fprintf(stderr, "userspeed_bench: %-42s %7.1fx real time, cost %.2f (%.2f over row 2)\n",
                     labels[row], speed, base > 0 ? cost / base : 0.0,
                     recording > 0 ? cost / recording : 0.0);
    }
    std::system(("rm -rf " + quote(dir)).c_str());
    return 0;
}
