// window_bench [emulated seconds] [realtime seconds]: runs the program in warp
// for the emulated seconds (default 300) and twice as long, headless
// ("-console") and then with its window, and prints both speeds as multiples of real time; then runs the
// window at normal speed for the realtime seconds (default 10) and prints the
// share of one core used by the emulation and UI threads, by the render
// thread and by Mesa's rasteriser threads ("llvmpipe-*"), read from /proc.
// Needs DISPLAY (for example a private Xvfb).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double PAL_CYCLES_PER_SECOND = 985248.0;

pid_t spawn(const std::vector<std::string> &args)
{
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        setenv("GSETTINGS_BACKEND", "memory", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        std::vector<char *> argv;
        static std::string binary = OKRA_BINARY;
        argv.push_back(binary.data());
        std::vector<std::string> copy = args;
        for (auto &a : copy) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        freopen("/dev/null", "w", stdout);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

std::vector<std::string> base_args()
{
    return {"-default", "-directory", OKRA_BENCH_ROMS, "+confirmonexit"};
}

double run_warp(bool window, double seconds)
{
    std::vector<std::string> args = base_args();
    if (!window) {
        args.insert(args.begin(), "-console");
    }
    args.insert(args.end(), {"-warp", "-limitcycles",
                             std::to_string((long long)(seconds * PAL_CYCLES_PER_SECOND))});
    auto start = std::chrono::steady_clock::now();
    pid_t pid = spawn(args);
    int status = 0;
    waitpid(pid, &status, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Speed without the start-up and exit (GTK, GLX, fonts and shader
// compilation take a fixed part of a second, more on a loaded machine): the
// difference of the median time of runs of twice the emulated seconds and
// that of runs of the emulated seconds, five each, taken in turn.
double warp_speed(bool window, double seconds)
{
    std::vector<double> once, twice;
    for (int i = 0; i < 5; i++) {
        once.push_back(run_warp(window, seconds));
        twice.push_back(run_warp(window, 2 * seconds));
    }
    double diff = median(twice) - median(once);
    return seconds / (diff > 1e-3 ? diff : 1e-3);
}

// CPU seconds of the process's threads.
struct thread_seconds {
    double own = 0;     // emulation, UI and the rest of the program's threads
    double render = 0;  // the render thread (a GLib pool worker, "pool-*")
    double raster = 0;  // Mesa's rasteriser threads ("llvmpipe-*")
};

thread_seconds thread_cpu(pid_t pid)
{
    thread_seconds t;
    long ticks = sysconf(_SC_CLK_TCK);
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        return t;
    }
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        std::ifstream f(dir + "/" + e->d_name + "/stat");
        std::string line;
        std::getline(f, line);
        size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        std::string comm = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; i++) {
            if (i == 14) {
                utime = std::stod(field);
            } else if (i == 15) {
                stime = std::stod(field);
            }
        }
        double secs = (utime + stime) / (double)ticks;
        if (comm.rfind("llvmpipe", 0) == 0) {
            t.raster += secs;
        } else if (comm.rfind("pool-", 0) == 0) {
            t.render += secs;
        } else {
            t.own += secs;
        }
    }
    closedir(d);
    return t;
}

}  // namespace

int main(int argc, char **argv)
{
    if (getenv("DISPLAY") == nullptr) {
        fprintf(stderr, "window_bench needs an X display (DISPLAY)\n");
        return 1;
    }
    double emulated = argc > 1 ? atof(argv[1]) : 300.0;
    double realtime = argc > 2 ? atof(argv[2]) : 10.0;
    double headless = warp_speed(false, emulated);
    double window = warp_speed(true, emulated);
    printf("warp headless: %.1fx real time\n", headless);
    printf("warp window:   %.1fx real time (%.0f%% of headless)\n", window,
           100.0 * window / headless);

    // At READY (a still picture but for the cursor), then with a BASIC loop
    // that changes the border colour all the time, so that nearly every
    // frame is converted and drawn.
    const char *modes[][2] = {{"READY", nullptr},
                              {"changing border", "10 poke53280,(peek(53280)+1)and15:goto10\\nrun\\n"}};
    for (auto &mode : modes) {
        std::vector<std::string> args = base_args();
        if (mode[1] != nullptr) {
            args.insert(args.end(), {"-keybuf", mode[1]});
        }
        pid_t pid = spawn(args);
        std::this_thread::sleep_for(std::chrono::seconds(4));  // boot and first frames
        auto before = thread_cpu(pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(realtime));
        auto after = thread_cpu(pid);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        printf("speed 100, window, %s: emulation and UI threads %.1f%% of one core, render "
               "thread %.1f%%, rasteriser threads %.1f%%\n",
               mode[0], 100.0 * (after.own - before.own) / realtime,
               100.0 * (after.render - before.render) / realtime,
               100.0 * (after.raster - before.raster) / realtime);
    }
    return 0;
}
