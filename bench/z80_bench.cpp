// z80_bench [emulated seconds]: the booted machine with the CP/M cartridge,
// the Z80 running a mixed loop (bench/fixtures/z80_loop.z80) and the VIC-II
// drawing, sound off, in warp; prints the speed as a multiple of real time (985248
// cycles per second being 1x).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double PAL_CYCLES_PER_SECOND = 985248.0;

std::string slurp(const char *path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

double run(const std::string &prg, double seconds)
{
    std::vector<std::string> args = {OKRA_BINARY, "-console", "-default", "-directory", OKRA_BENCH_ROMS,
                                     "+sound", "-warp", "-cpmcart", "-limitcycles",
                                     std::to_string((long long)(seconds * PAL_CYCLES_PER_SECOND)), prg};
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        for (std::string &a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (freopen("/dev/null", "w", stdout) == nullptr || freopen("/dev/null", "w", stderr) == nullptr) {
            _exit(127);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char **argv)
{
    double seconds = argc > 1 ? atof(argv[1]) : 100;
    char dir[] = "/tmp/z80bench.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        return 1;
    }
    std::string prg = std::string(dir) + "/z80loop.prg";
    std::ofstream(prg, std::ios::binary) << slurp(Z80_BENCH_LOADER) << slurp(Z80_BENCH_CODE);
    double fixed = run(prg, 3.5);  // start-up and the autostart up to the hand-over
    double wall = run(prg, 3.5 + seconds);
    printf("Z80 loop on the CP/M cartridge: %.1fx real time (%.0f emulated s in %.2f s)\n",
           seconds / (wall - fixed), seconds, wall - fixed);
    unlink(prg.c_str());
    rmdir(dir);
    return 0;
}
