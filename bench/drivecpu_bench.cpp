// drivecpu_bench [million cycles]: the drive 6502 alone on the loop program
// of cpu_bench (fixtures/cpu_bench.a) in flat 64 KiB of drive RAM, reached
// through the page tables as a 1541 reaches its memory (every fetch through
// the handlers), then with the direct fetch window of the ROM drives.
// Prints drive cycles per second and the multiple of a 1 MHz drive.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drive/core/drive.h"
#include "drive/cpu/drivecpu.h"
#include "drive/core/drivemem.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"

namespace {

// The assignment's value is the result, so one statement both returns the byte and leaves it in
// bus_value.
uint8_t rd(drive_unit_context_t *u, uint16_t addr)
{
    return u->cpu->bus_value = u->ram[addr];
}

void st(drive_unit_context_t *u, uint16_t addr, uint8_t v)
{
    u->ram[addr] = v;
    u->cpu->bus_value = v;
}

// Masking keeps the access in the first 256 bytes of RAM: $0112 would read $0012.
uint8_t rd0(drive_unit_context_t *u, uint16_t addr)
{
    return rd(u, addr & 0xff);
}

void st0(drive_unit_context_t *u, uint16_t addr, uint8_t v)
{
    st(u, addr & 0xff, v);
}

// The unit holds a pointer to this counter, so main sees the drive's progress here without asking
// the unit.
uint64_t clock_value;
drive_t mech[2];

// Builds a zeroed unit whose whole address space is its own RAM. The caller releases it with
// drivecpu_shutdown, then lib_free.
drive_unit_context_t *make_unit(bool window)
{
    auto *unit = static_cast<drive_unit_context_t *>(lib_calloc(1, sizeof(drive_unit_context_t)));
    unit->clock = &clock_value;
    unit->log = LOG_DEFAULT;
    unit->type = 1541;
    // No 16-bit program counter can equal this value.
    unit->idle_trap_address = 0xffffffffu;
    for (int n = 0; n < 2; n++) {
        mech[n].drive_number = n;
        mech[n].unit = unit;
        unit->drives[n] = &mech[n];
    }
    // Has to come before the tables are filled: in the zeroed unit cpu_memory is null until this
    // call sets it.
    drivecpu_setup_context(unit, 1);
    drivecpu_memory_t *mem = unit->cpu_memory;
    // The tables have 257 entries; the extra page 0x100 gets the same handlers as page 0.
    for (unsigned int page = 0; page <= 0x100; page++) {
        bool zp = (page & 0xff) == 0;
        mem->read_tab[page] = zp ? rd0 : rd;
        mem->store_tab[page] = zp ? st0 : st;
        mem->peek_tab[page] = zp ? rd0 : rd;
        // Every windowed page has the start of RAM as its base, not its own page's address. A null
        // base leaves the page to the handlers.
        mem->base_tab[page] = window && page < 0x100 ? unit->ram : nullptr;
        mem->limit_tab[page] = window ? 0x0000fffdu : 0;
    }
    mem->read_tab_ptr = mem->dummy_read_tab_ptr = mem->read_tab;
    mem->store_tab_ptr = mem->dummy_store_tab_ptr = mem->store_tab;
    mem->peek_tab_ptr = mem->peek_tab;
    mem->base_tab_ptr = mem->base_tab;
    mem->limit_tab_ptr = mem->limit_tab;
    mem->sync_factor = 0x10000;
    return unit;
}

// Reads at most up to the end of the 64 KiB: 0xf000 bytes for a load at 0x1000. An empty file
// counts as a failure.
bool load_program(drive_unit_context_t *unit, const char *path, uint16_t at)
{
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "drivecpu_bench: cannot open %s\n", path);
        return false;
    }
    size_t n = std::fread(unit->ram + at, 1, 0x10000u - at, f);
    std::fclose(f);
    return n > 0;
}

}  // namespace

int main(int argc, char **argv)
{
    double millions = argc > 1 ? std::atof(argv[1]) : 200.0;
    // Written as a negation so that NaN is refused too; text without a number gives 0 and ends
    // here as well.
    if (!(millions > 0)) {
        std::fprintf(stderr, "usage: drivecpu_bench [million cycles]\n");
        return 2;
    }
    for (bool window : {false, true}) {
        clock_value = 0;
        drive_unit_context_t *unit = make_unit(window);
        if (!load_program(unit, CPU_BENCH_PROGRAM, 0x1000)) {
            return 1;
        }
        unit->cpu->regs.pc = 0x1000;
        unit->cpu->regs.sp = 0xff;
        // Called after the registers are set, because it gets only the unit and must find the new
        // PC there.
        drivecpu_pc_changed(unit);
        const uint64_t target = (uint64_t)(millions * 1e6);
        uint64_t main_clk = 0;
        unit->cpu->last_clk = 0;
        auto t0 = std::chrono::steady_clock::now();
        // One catch-up per emulated raster line, as the drive core calls it.
        while (clock_value < target) {
            main_clk += 63;
            drivecpu_execute(unit, main_clk);
        }
        auto t1 = std::chrono::steady_clock::now();
        double seconds = std::chrono::duration<double>(t1 - t0).count();
        double rate = seconds > 0 ? (double)clock_value / seconds : 0.0;
        // The pass count is joined low byte first, so 0x34 and 0x02 give 564; it cannot show more
        // than 65535.
        std::printf("%s: cycles %llu, time %.3f s, cycles/s %.0f, x real time %.1f, passes %u\n",
                    window ? "fetch window" : "handler fetch", (unsigned long long)clock_value,
                    seconds, rate, rate / 1000000.0,
                    (unsigned)(unit->ram[0x12] | (unit->ram[0x13] << 8)));
        drivecpu_shutdown(unit);
        lib_free(unit);
    }
    return 0;
}
