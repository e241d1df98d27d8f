/*
 * Runs a drive CPU one instruction at a time on the unit's own RAM and records what it does on the
 * bus. The constructor fills the page tables with handlers that serve RAM and pass each access to
 * note(), which stamps it with the unit clock. step() empties the log before it executes, so
 * accesses() covers only the latest step. Because the handlers receive a unit and not a rig, they
 * find the log through one file-wide pointer, and only one rig can exist at a time.
 */
#include "drivecpu_rig.h"

#include <cstring>

#include "drive/core/drivemem.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"

namespace okra_test {

namespace {

// Set by the constructor and cleared by the destructor. note() uses it unchecked, so the handlers
// may run only while a rig exists.
DriveCpuRig *current = nullptr;

void note(char kind, uint16_t addr, uint8_t value)
{
    current->log.push_back(DriveAccess{kind, addr, current->clk, value});
}

uint8_t rd(drive_unit_context_t *u, uint16_t addr)
{
    uint8_t v = u->ram[addr];
    note('R', addr, v);
    u->cpu->bus_value = v;
    return v;
}

uint8_t drd(drive_unit_context_t *u, uint16_t addr)
{
    uint8_t v = u->ram[addr];
    note('r', addr, v);
    u->cpu->bus_value = v;
    return v;
}

uint8_t peek(drive_unit_context_t *u, uint16_t addr)
{
    // Leaves both the log and bus_value untouched, so looking at memory does not disturb a test.
    return u->ram[addr];
}

void st(drive_unit_context_t *u, uint16_t addr, uint8_t v)
{
    note('W', addr, v);
    u->ram[addr] = v;
    u->cpu->bus_value = v;
}

void dst(drive_unit_context_t *u, uint16_t addr, uint8_t v)
{
    note('w', addr, v);
    u->ram[addr] = v;
    u->cpu->bus_value = v;
}

// Zero page: the page-0 handlers see the unwrapped sum and keep 8 bits.
uint8_t rd0(drive_unit_context_t *u, uint16_t addr)
{
    // For example, base 0xf0 plus index 0x20 arrives as 0x110 and reads 0x10, which is also the
    // address logged.
    return rd(u, addr & 0xff);
}
uint8_t drd0(drive_unit_context_t *u, uint16_t addr)
{
    return drd(u, addr & 0xff);
}
void st0(drive_unit_context_t *u, uint16_t addr, uint8_t v)
{
    st(u, addr & 0xff, v);
}
void dst0(drive_unit_context_t *u, uint16_t addr, uint8_t v)
{
    dst(u, addr & 0xff, v);
}

// The read and dummy tables live beside the unit's own ones.
drive_read_func_t *dummy_read_tab[0x101];
drive_store_func_t *dummy_store_tab[0x101];

}  // namespace

DriveCpuRig::DriveCpuRig(int cpu_kind, bool fetch_window) : kind(cpu_kind)
{
    current = this;
    unit = static_cast<drive_unit_context_t *>(lib_calloc(1, sizeof(drive_unit_context_t)));
    unit->unit_index = 0;
    unit->clock = &clk;
    unit->log = LOG_DEFAULT;
    unit->type = cpu_kind == 0 ? 1541 : 2000;
    unit->idle_trap_address = 0xffffffffu;
    unit->idle_trap_target = 0xffffffffu;
    mech[0].unit = unit;
    mech[1].unit = unit;
    mech[1].drive_number = 1;
    unit->drives[0] = &mech[0];
    unit->drives[1] = &mech[1];
    if (kind == 0) {
        drivecpu_setup_context(unit, 1);
    } else {
        drivecpu_setup_context(unit, 1);
        drivecpu65c02_setup_context(unit, 0);
    }
    drivecpu_memory_t *mem = unit->cpu_memory;
    // There are 257 entries: page 0x100 gets the zero-page handlers too, as its low byte is 0, but
    // no fetch base.
    for (unsigned int page = 0; page <= 0x100; page++) {
        bool zp = (page & 0xff) == 0;
        mem->read_tab[page] = zp ? rd0 : rd;
        mem->store_tab[page] = zp ? st0 : st;
        mem->peek_tab[page] = peek;
        dummy_read_tab[page] = zp ? drd0 : drd;
        dummy_store_tab[page] = zp ? dst0 : dst;
        // One region over the whole RAM, fetch limit 2 below its end.
        mem->base_tab[page] = fetch_window && page < 0x100 ? unit->ram : nullptr;
        mem->limit_tab[page] = fetch_window ? 0x0000fffdu : 0;
    }
    mem->read_tab_ptr = mem->read_tab;
    mem->store_tab_ptr = mem->store_tab;
    mem->dummy_read_tab_ptr = dummy_read_tab;
    mem->dummy_store_tab_ptr = dummy_store_tab;
    mem->peek_tab_ptr = mem->peek_tab;
    mem->base_tab_ptr = mem->base_tab;
    mem->limit_tab_ptr = mem->limit_tab;
    mem->sync_factor = 0x10000;
    unit->cpu->page_one = unit->ram + 0x100;
    regs().sp = 0xff;
    // 0x24 has the interrupt-disable flag set, so a test that wants an IRQ taken must clear it
    // first.
    mos6510_regs_set_status(&regs(), 0x24);
    regs().pc = 0x0300;
}

DriveCpuRig::~DriveCpuRig()
{
    if (kind == 0) {
        drivecpu_shutdown(unit);
    } else {
        drivecpu65c02_shutdown(unit);
    }
    lib_free(unit);
    current = nullptr;
}

mos6510_regs_t &DriveCpuRig::regs()
{
    return kind == 0 ? unit->cpu->regs : unit->cpu->regs_65c02;
}

void DriveCpuRig::load(uint16_t addr, std::initializer_list<uint8_t> bytes)
{
    // The 16-bit address wraps, so bytes past 0xffff continue at 0x0000.
    for (uint8_t b : bytes) {
        unit->ram[addr++] = b;
    }
}

void DriveCpuRig::load(uint16_t addr, const std::vector<uint8_t> &bytes)
{
    for (uint8_t b : bytes) {
        unit->ram[addr++] = b;
    }
}

uint64_t DriveCpuRig::step()
{
    log.clear();
    step_start = clk;
    drivecpu_context_t *c = unit->cpu;
    // With the stop one cycle ahead, the first instruction already reaches it, and execution
    // returns after that instruction however long it is.
    c->stop_clk = clk + 1;
    // PC may have been set by the test, as the monitor would.
    if (kind == 0) {
        drivecpu_pc_changed(unit);
    } else {
        drivecpu65c02_pc_changed(unit);
    }
    if (kind == 0) {
        drivecpu_execute(unit, c->last_clk);
    } else {
        drivecpu65c02_execute(unit, c->last_clk);
    }
    return clk - step_start;
}

bool DriveCpuRig::run_to(uint16_t addr, uint64_t budget)
{
    // The budget is checked between instructions, so the last one may overrun it; the final
    // comparison still counts an arrival made by that instruction.
    uint64_t end = clk + budget;
    while (clk < end) {
        if (regs().pc == addr) {
            return true;
        }
        step();
    }
    return regs().pc == addr;
}

std::vector<DriveAccess> DriveCpuRig::accesses() const
{
    std::vector<DriveAccess> out = log;
    for (DriveAccess &a : out) {
        a.clk -= step_start;
    }
    return out;
}

}  // namespace okra_test
