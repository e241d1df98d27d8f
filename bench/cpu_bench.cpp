// cpu_bench [million cycles]: runs the 6510 loop alone on a loop program
// (fixtures/cpu_bench.a) through the real memory map of the 64 (RAM up to
// $9FFF, BASIC and KERNAL images filled with a constant) and prints the
// speed as cycles per second and as a multiple of the 985248 cycles per
// second of a PAL machine.  Nothing else runs: no chips, no alarms set.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "c64/cpu/maincpu.h"
#include "c64/cpu/maincpu_internal.h"
#include "c64/memory/mem.h"
#include "framework/core/alarm.h"
#include "framework/core/interrupt.h"

static bool load_program(const char *path, uint16_t at)
{
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "cpu_bench: cannot open %s\n", path);
        return false;
    }
    size_t n = std::fread(mem_ram + at, 1, 0x10000u - at, f);
    std::fclose(f);
    if (n == 0) {
        std::fprintf(stderr, "cpu_bench: %s is empty\n", path);
        return false;
    }
    return true;
}

int main(int argc, char **argv)
{
    double millions = argc > 1 ? std::atof(argv[1]) : 200.0;
    if (!(millions > 0)) {
        std::fprintf(stderr, "usage: cpu_bench [million cycles]\n");
        return 2;
    }

    maincpu_int_status = interrupt_status_new();
    interrupt_status_init(maincpu_int_status, &maincpu_opcode_info);
    interrupt_status_reset(maincpu_int_status);
    maincpu_alarm_context = alarm_context_new("MainCPU");

    std::memset(mem_ram, 0, sizeof mem_ram);
    std::memset(c64memrom_basic64_rom, 0xea, sizeof c64memrom_basic64_rom);
    std::memset(c64memrom_kernal64_rom, 0xea, sizeof c64memrom_kernal64_rom);
    std::memset(c64memrom_kernal64_trap_rom, 0xea, sizeof c64memrom_kernal64_trap_rom);
    mem_set_vbank(0);
    mem_initialize_memory();
    mem_toggle_watchpoints(0, nullptr);
    mem_store(0x0000, 0x07);
    mem_store(0x0001, 0x07);
    mem_pla_config_changed();

    if (!load_program(CPU_BENCH_PROGRAM, 0x1000)) {
        return 1;
    }
    maincpu_regs = mos6510_regs_t{};
    maincpu_regs.pc = 0x1000;
    maincpu_regs.sp = 0xff;
    maincpu_clock = 6;
    maincpu_loop_running = 1;
    maincpu_fetch_start = 0;
    maincpu_fetch_limit = 0;

    const uint64_t target = (uint64_t)(millions * 1e6);
    const uint64_t chunk = 100000;
    uint64_t instructions = 0;
    uint64_t c0 = maincpu_clock;
    auto t0 = std::chrono::steady_clock::now();
    while (maincpu_clock - c0 < target) {
        maincpu_run_instructions(chunk);
        instructions += chunk;
    }
    auto t1 = std::chrono::steady_clock::now();

    double seconds = std::chrono::duration<double>(t1 - t0).count();
    uint64_t cycles = maincpu_clock - c0;
    double rate = seconds > 0 ? (double)cycles / seconds : 0.0;
    std::printf("cycles: %llu\ninstructions: %llu (%.3f cycles each)\n",
                (unsigned long long)cycles, (unsigned long long)instructions,
                (double)cycles / (double)instructions);
    std::printf("time: %.3f s\ncycles/s: %.0f\nx real time: %.1f\n", seconds, rate,
                rate / 985248.0);
    std::printf("passes: %u\n", (unsigned)(mem_ram[0x12] | (mem_ram[0x13] << 8)));
    return 0;
}
