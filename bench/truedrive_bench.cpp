// truedrive_bench [emulated seconds]: the okra program headless and in warp
// (VIC-II drawing, no sound), timed for the given emulated seconds (default
// 60) in four set-ups: the machine alone (no drive on unit 8), an idle
// 1541-II with idle method 1 (skip cycles) and with method 0, and a 1541-II
// (method 0, its 6502 running every cycle) loading a 150-block program of a
// cc1541-made D64 through the serial lines the whole time. Prints each speed
// as a multiple of real time (985248 cycles per second being 1x).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double PAL_CYCLES_PER_SECOND = 985248.0;

std::string quote(const std::string &s)
{
    return "'" + s + "'";
}

double run(const std::string &options, double seconds)
{
    std::string limit = std::to_string((uint64_t)(seconds * PAL_CYCLES_PER_SECOND));
    std::string cmd = quote(OKRA_BINARY) + " -console -default -silent -seed 1 +sound -warp -directory "
                      + quote(OKRA_BENCH_ROMS) + " -limitcycles " + limit + " " + options
                      + " >/dev/null 2>&1";
    auto start = std::chrono::steady_clock::now();
    int rc = std::system(cmd.c_str());
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    (void)rc;  // the cycle limit ends the program with status 1
    return wall > 0.0 ? seconds / wall : 0.0;
}

}  // namespace

int main(int argc, char **argv)
{
    double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    char dir_template[] = "/tmp/truedrive_bench.XXXXXX";
    char *dir = mkdtemp(dir_template);
    if (dir == nullptr) {
        return 1;
    }
    std::string d = dir;
    // 150 blocks: 150 * 254 bytes of program behind a load address.
    std::string make = "head -c 38098 /dev/urandom > " + quote(d + "/big.bin")
                       + " && (printf '\\001\\010'; cat " + quote(d + "/big.bin") + ") > "
                       + quote(d + "/big.prg") + " && cc1541 -q -n bench -i bn -f big -w "
                       + quote(d + "/big.prg") + " " + quote(d + "/bench.d64") + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "truedrive_bench: cc1541 did not make the disk\n");
        return 1;
    }
    std::string disk = "-8 " + quote(d + "/bench.d64");
    struct setup_t {
        const char *label;
        std::string options;
    };
    const setup_t setups[] = {
        {"machine alone (no drive)", "-drive8type 0"},
        {"idle 1541-II, -drive8idle 1", "-drive8idle 1 " + disk},
        {"idle 1541-II, -drive8idle 0", "-drive8idle 0 " + disk},
        {"1541-II loading 150 blocks, -drive8idle 0", "-drive8idle 0 " + disk
                                                         + " -keybuf 'load\"big\",8,1\\n'"},
    };
    for (const setup_t &s : setups) {
        std::fprintf(stderr, "truedrive_bench: %-44s %.1fx real time\n", s.label, run(s.options, seconds));
    }
    std::system(("rm -rf " + quote(d)).c_str());
    return 0;
}
