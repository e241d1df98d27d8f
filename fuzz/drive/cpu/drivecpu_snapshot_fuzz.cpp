// The "DRIVECPU%u" reader of both drive CPUs: any module contents are refused
// or applied, and the CPU then runs whatever its RAM and registers hold.
#include <cstdint>
#include <string>

#include "drive/core/drive.h"
#include "drive/cpu/drivecpu.h"
#include "drive/core/drivemem.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/snapshot/snapshot.h"
#include "fuzz_support.h"

namespace {

std::string path;
uint64_t unit_clock;
drive_unit_context_t *unit;
drive_t mech[2];
drive_read_func_t *read_tab[0x101];
drive_store_func_t *store_tab[0x101];

uint8_t rd(drive_unit_context_t *u, uint16_t addr)
{
    u->cpu->bus_value = u->ram[addr];
    return u->cpu->bus_value;
}

void st(drive_unit_context_t *u, uint16_t addr, uint8_t v)
{
    u->ram[addr] = v;
    u->cpu->bus_value = v;
}

uint8_t rd0(drive_unit_context_t *u, uint16_t addr)
{
    return rd(u, addr & 0xff);
}

void st0(drive_unit_context_t *u, uint16_t addr, uint8_t v)
{
    st(u, addr & 0xff, v);
}

// Flat RAM with a fetch window over all of it, kept for the process.
void make_unit()
{
    unit = static_cast<drive_unit_context_t *>(lib_calloc(1, sizeof(drive_unit_context_t)));
    unit->clock = &unit_clock;
    unit->log = LOG_DEFAULT;
    unit->idle_trap_address = 0xffffffffu;
    for (int n = 0; n < 2; n++) {
        mech[n].drive_number = n;
        mech[n].unit = unit;
        unit->drives[n] = &mech[n];
    }
    drivecpu_setup_context(unit, 1);
    drivecpu_memory_t *mem = unit->cpu_memory;
    for (unsigned int page = 0; page <= 0x100; page++) {
        bool zp = (page & 0xff) == 0;
        mem->read_tab[page] = zp ? rd0 : rd;
        mem->store_tab[page] = zp ? st0 : st;
        mem->peek_tab[page] = zp ? rd0 : rd;
        read_tab[page] = mem->read_tab[page];
        store_tab[page] = mem->store_tab[page];
        mem->base_tab[page] = page < 0x100 ? unit->ram : nullptr;
        mem->limit_tab[page] = 0x0000fffdu;
    }
    mem->read_tab_ptr = mem->read_tab;
    mem->store_tab_ptr = mem->store_tab;
    mem->dummy_read_tab_ptr = read_tab;
    mem->dummy_store_tab_ptr = store_tab;
    mem->peek_tab_ptr = mem->peek_tab;
    mem->base_tab_ptr = mem->base_tab;
    mem->limit_tab_ptr = mem->limit_tab;
    mem->sync_factor = 0x10000;
    unit->cpu->page_one = unit->ram + 0x100;
}

const int types[4] = {1541, 1581, 8050, 4844};

// Byte 0: the module's minor version (major 2 when bit 7 is set); byte 1:
// bits 0-1 the drive type, bit 2 the 65C02, bits 3-7 the RAM expansions;
// the rest is the module body.
void build(snapshot_t *s, const uint8_t *data, size_t size)
{
    uint8_t v = size > 0 ? data[0] : 4;
    uint8_t major = (v & 0x80) ? 2 : 1;
    okra_fuzz::write_module(s, "DRIVECPU0", major, (uint8_t)(v & 7), okra_fuzz::input_from(data, size, 2));
}

// The unit as byte 1 picks it; the CPU set up anew.
void configure(uint8_t sel, bool c02)
{
    unit->type = types[sel & 3];
    unit->ram_2000 = (sel >> 3) & 1;
    unit->ram_4000 = (sel >> 4) & 1;
    unit->ram_6000 = (sel >> 5) & 1;
    unit->ram_8000 = (sel >> 6) & 1;
    unit->ram_a000 = (sel >> 7) & 1;
    if (c02) {
        drivecpu65c02_setup_context(unit, 0);
    } else {
        drivecpu_setup_context(unit, 0);
    }
    // Every other run leaves the stack to the page handlers.
    unit->cpu->page_one = (sel & 8) ? nullptr : unit->ram + 0x100;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    path = okra_fuzz::start_quiet("drivecpu.osf");
    make_unit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 80000) {
        return 0;
    }
    uint8_t sel = size > 1 ? data[1] : 0;
    bool c02 = (sel & 4) != 0;
    int ok = -1;
    okra_fuzz::crafted_snapshot(
        path, [&](snapshot_t *s) { build(s, data, size); },
        [&](snapshot_t *s) {
            configure(sel, c02);
            ok = c02 ? drivecpu65c02_snapshot_read_module(unit, s) : drivecpu_snapshot_read_module(unit, s);
        });
    if (ok == 0) {
        // Run a little from where the module left the CPU.
        drivecpu_context_t *cpu = unit->cpu;
        cpu->stop_clk = unit_clock;
        cpu->cycle_accum = 0;
        cpu->last_clk = 0;
        if (c02) {
            drivecpu65c02_execute(unit, 3000);
        } else {
            drivecpu_execute(unit, 3000);
        }
    }
    return 0;
}
