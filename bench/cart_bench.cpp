// cart_bench [ROM directory] [emulated seconds] [name part]: the machine
// headless in warp running a loop from a generic 16 KiB cartridge and the same loop from an
// EasyFlash bank (its direct window), then from an Ocean cartridge that
// switches banks every frame, and without a cartridge; REU
// transfers; an IDE64 reading 256-sector runs from a sparse image; a loop
// from the Retro Replay's flash (no fetch window: every byte through the
// flash chip); StarDOS with its charge moving (an alarm at every
// instruction) while its $E000 ROM runs the loop; prints
// each speed as a multiple of real time (985248 cycles per second being 1x).
// Each run is a child process of this program, ended by the cycle limit;
// with a name, only the runs whose label contains it.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "framework/host/archdep.h"
#include "framework/machine/main.h"
#include "framework/core/mainlock.h"
#include "framework/host/signals.h"
#include "framework/core/vsync.h"
#include "ui/core/uimainloop.h"

namespace {

constexpr double PAL_CYCLES_PER_SECOND = 985248.0;

// Only the runs whose label contains it (all when empty).
std::string only;

std::string read_file(const char *path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void be(std::string &s, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--) {
        s += (char)(v >> (8 * i));
    }
}

// An Ocean .crt of eight banks: bank 0 is the program, the others filler.
std::string ocean_crt(const std::string &bank0)
{
    std::string c = "C64 CARTRIDGE   ";
    be(c, 0x40, 4);
    be(c, 0x0100, 2);
    be(c, 5, 2);
    c += std::string("\0\0", 2);
    c.resize(0x40, '\0');
    for (uint32_t b = 0; b < 8; b++) {
        c += "CHIP";
        be(c, 0x2010, 4);
        be(c, 0, 2);
        be(c, b, 2);
        be(c, 0x8000, 2);
        be(c, 0x2000, 2);
        c += b == 0 ? bank0.substr(0, 0x2000) : std::string(0x2000, (char)b);
    }
    return c;
}

// An EasyFlash .crt (type 32, Ultimax at power-on) of one 16 KiB bank.
std::string easyflash_crt(const std::string &bank0)
{
    std::string c = "C64 CARTRIDGE   ";
    be(c, 0x40, 4);
    be(c, 0x0100, 2);
    be(c, 32, 2);
    c += std::string("\1\0", 2);
    c.resize(0x40, '\0');
    c += "CHIP";
    be(c, 0x4010, 4);
    be(c, 2, 2);
    be(c, 0, 2);
    be(c, 0x8000, 2);
    be(c, 0x4000, 2);
    c += bank0.substr(0, 0x4000);
    return c;
}

// Runs the machine in this (child) process with the given cart options.
[[noreturn]] void run_machine(const std::string &roms, uint64_t cycles,
                              std::vector<std::string> extra)
{
    std::vector<std::string> args = {"cart_bench", "-console", "-default", "-silent", "-seed",
                                     "1", "-directory", roms + ":$$", "-limitcycles",
                                     std::to_string(cycles)};
    args.insert(args.end(), extra.begin(), extra.end());
    if (bench_start_program(args) != 0) {
        _exit(2);
    }
    mainlock_obtain();
    vsync_set_warp_mode(1);
    mainlock_release();
    ui_main_loop_run();
    _exit(0);
}

struct Timing {
    double wall = 0.0;  // seconds
    double cpu = 0.0;   // the child's processor seconds
};

Timing measure(const char *what, const std::string &roms, double seconds, const std::vector<std::string> &extra)
{
    if (!only.empty() && std::string(what).find(only) == std::string::npos) {
        return {};
    }
    auto started = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        run_machine(roms, (uint64_t)(seconds * PAL_CYCLES_PER_SECOND), extra);
    }
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The processor time of the run as well: on a loaded machine it moves
    // less than the wall clock.
    double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                 + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::fprintf(stderr,
                 "cart_bench: %-14s %.1f emulated seconds in %.3f s: %.1fx real time (%.1fx per CPU second)\n",
                 what, seconds, wall, wall > 0.0 ? seconds / wall : 0.0, cpu > 0.0 ? seconds / cpu : 0.0);
    return {wall, cpu};
}

}  // namespace

int main(int argc, char **argv)
{
    std::string roms = argc > 1 ? argv[1] : OKRA_BENCH_ROMS;
    double seconds = argc > 2 ? std::atof(argv[2]) : 100.0;
    only = argc > 3 ? argv[3] : "";
    char dir[] = "/tmp/cart_bench.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        return 1;
    }
    std::string generic = std::string(dir) + "/generic16.bin";
    std::string ocean = std::string(dir) + "/ocean.crt";
    std::ofstream(generic, std::ios::binary) << read_file(CART_BENCH_GENERIC);
    std::ofstream(ocean, std::ios::binary) << ocean_crt(read_file(CART_BENCH_OCEAN));
    std::string easyflash = std::string(dir) + "/easyflash.crt";
    std::ofstream(easyflash, std::ios::binary) << easyflash_crt(read_file(CART_BENCH_EASYFLASH));

    measure("no cartridge", roms, seconds, {});
    Timing generic_run = measure("generic 16K", roms, seconds, {"-cart16", generic});
    Timing ef_run = measure("EasyFlash", roms, seconds, {"+easyflashjumper", "-cartcrt", easyflash});
    if (generic_run.cpu > 0.0 && ef_run.cpu > 0.0) {
        std::fprintf(stderr, "cart_bench: EasyFlash at %.0f%% of the generic cartridge's speed (CPU time)\n",
                     100.0 * generic_run.cpu / ef_run.cpu);
    }
    measure("Ocean", roms, seconds, {"-cartcrt", ocean});
    // REU transfers of 65536 bytes (131072 cycles for a swap) back to back.
    std::string reu = std::string(dir) + "/reu.bin";
    const struct {
        const char *what;
        uint8_t command;
        double cycles;
    } types[] = {{"REU C64->REU", 0xb0, 65536.0}, {"REU REU->C64", 0xb1, 65536.0},
                 {"REU swap", 0xb2, 131072.0}, {"REU verify", 0xb3, 65536.0}};
    for (const auto &t : types) {
        std::string image = read_file(CART_BENCH_REU);
        image[0xf0] = (char)t.command;
        std::ofstream(reu, std::ios::binary) << image;
        double wall = measure(t.what, roms, seconds, {"-reu", "-cart8", reu}).wall;
        double transfers = seconds * PAL_CYCLES_PER_SECOND / t.cycles;
        if (wall <= 0.0) {
            continue;
        }
        std::fprintf(stderr, "cart_bench: %-14s %.1f us per transfer\n", t.what,
                     transfers > 0.0 ? wall / transfers * 1e6 : 0.0);
    }
    unlink(reu.c_str());
    // IDE64 V4: READ SECTORS of 256 sectors over and over.
    std::string ide_rom = std::string(dir) + "/ide64.bin";
    std::string ide_disk = std::string(dir) + "/ide64.hdd";
    std::string rom = read_file(CART_BENCH_IDE64);
    rom.resize(0x20000, '\xff');
    std::ofstream(ide_rom, std::ios::binary) << rom;
    std::ofstream(ide_disk, std::ios::binary).close();
    if (truncate(ide_disk.c_str(), 40960 * 512) == 0) {
        measure("IDE64 reads", roms, seconds, {"-cartide64", ide_rom, "-IDE64image1", ide_disk});
    }
    unlink(ide_rom.c_str());
    unlink(ide_disk.c_str());
    std::string rr = std::string(dir) + "/rr.bin";
    std::ofstream(rr, std::ios::binary) << read_file(CART_BENCH_RR);
    measure("Retro Replay", roms, seconds, {"-cartrr", rr});
    unlink(rr.c_str());
    // StarDOS: the KERNAL's reset, once the CPU port is set, jumps to the
    // loop at $E000 of the cartridge's copy.
    std::string kernal = read_file((roms + "/C64/kernal-901227-03.bin").c_str());
    std::string loop = read_file(CART_BENCH_STARDOS);
    if (kernal.size() == 0x2000 && kernal.compare(0x1cf2, 3, std::string("\x20\xa3\xfd", 3)) == 0) {
        kernal.replace(0, loop.size(), loop);
        kernal.replace(0x1cf5, 3, std::string("\x4c\x00\xe0", 3));
        std::string stardos = std::string(dir) + "/stardos.bin";
        std::ofstream(stardos, std::ios::binary) << std::string(0x2000, '\xff') + kernal;
        measure("StarDOS", roms, seconds, {"-cartstar", stardos});
        unlink(stardos.c_str());
    } else {
        std::fprintf(stderr, "cart_bench: StarDOS skipped, no KERNAL rev. 3 in %s\n", roms.c_str());
    }
    unlink(generic.c_str());
    unlink(ocean.c_str());
    unlink(easyflash.c_str());
    rmdir(dir);
    return 0;
}
