// What the two drive CPU loops share: the running view of a unit, memory
// access through the page tables, the fetch window, the clock conversion and
// the life cycle. Private to the drivecpu files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "c64/cpu/maincpu.h"
#include "drive/core/drive.h"
#include "drive/cpu/drivecpu.h"
#include "drive/core/drivemem.h"
#include "framework/core/alarm.h"
#include "framework/core/interrupt.h"
#include "monitor/monitor.h"

#define DRIVECPU_INLINE static inline __attribute__((always_inline))

// The unit a loop works on, with the records it touches all the time.
struct drivecpu_run_t {
    drive_unit_context_t *unit;
    drivecpu_context_t *cpu;
    drivecpu_memory_t *mem;
    uint64_t *clk;
    mos6510_regs_t *r;
    interrupt_status_t *ist;
};

DRIVECPU_INLINE drivecpu_run_t drivecpu_run_of(drive_unit_context_t *unit, mos6510_regs_t *regs)
{
    drivecpu_context_t *cpu = unit->cpu;
    return drivecpu_run_t{unit, cpu, unit->cpu_memory, unit->clock, regs, cpu->int_status};
}

// The instruction into the CPU history: the raw registers and flag bytes,
// put together into the status byte only when the monitor shows them. code
// holds the opcode and the two operand bytes in its low three bytes. The
// register record keeps a, x, y, sp, p and the N and Z bytes in the slot's
// order, so they go over in one copy (with the byte of padding behind each).
static_assert(offsetof(mos6510_regs_t, z_byte) - offsetof(mos6510_regs_t, a) == 6
              && sizeof(mos6510_regs_t) - offsetof(mos6510_regs_t, a) >= 8);
static_assert(offsetof(monitor_cpuhistory_slot_t, z) - offsetof(monitor_cpuhistory_slot_t, a) == 6
              && sizeof(monitor_cpuhistory_slot_t) - offsetof(monitor_cpuhistory_slot_t, a) >= 8
              && offsetof(monitor_cpuhistory_slot_t, p) - offsetof(monitor_cpuhistory_slot_t, a) == 4);
DRIVECPU_INLINE void drivecpu_history_store(uint64_t fetch_clk, const mos6510_regs_t *r, uint32_t pc,
                                            uint32_t code, uint8_t origin)
{
    monitor_cpuhistory_slot_t &e = monitor_cpuhistory_advance();
    e.clock = fetch_clk;
    e.code = code | ((uint32_t)origin << 24);
    e.address = (uint16_t)pc;
    std::memcpy(&e.a, &r->a, 8);
    e.p = (uint8_t)(e.p | P_UNUSED);
}

// Accesses through the handler of the address's page (0..256), or straight
// to the byte where the page is plain RAM or ROM.
DRIVECPU_INLINE uint8_t dc_direct_read(drivecpu_run_t &x, const uint8_t *d, uint32_t addr)
{
    uint8_t v = d[addr & 0xff];
    x.cpu->bus_value = v;
    return v;
}
DRIVECPU_INLINE void dc_direct_write(drivecpu_run_t &x, uint8_t *d, uint32_t addr, uint8_t v)
{
    x.cpu->bus_value = v;
    d[addr & 0xff] = v;
}
DRIVECPU_INLINE uint8_t dc_read(drivecpu_run_t &x, uint32_t addr)
{
    if (const uint8_t *d = x.mem->read_direct[addr >> 8]) {
        return dc_direct_read(x, d, addr);
    }
    return x.mem->read_tab_ptr[addr >> 8](x.unit, (uint16_t)addr);
}
DRIVECPU_INLINE uint8_t dc_dread(drivecpu_run_t &x, uint32_t addr)
{
    if (const uint8_t *d = x.mem->read_direct[addr >> 8]) {
        return dc_direct_read(x, d, addr);
    }
    return x.mem->dummy_read_tab_ptr[addr >> 8](x.unit, (uint16_t)addr);
}
DRIVECPU_INLINE void dc_write(drivecpu_run_t &x, uint32_t addr, uint8_t v)
{
    if (uint8_t *d = x.mem->store_direct[addr >> 8]) {
        dc_direct_write(x, d, addr, v);
        return;
    }
    x.mem->store_tab_ptr[addr >> 8](x.unit, (uint16_t)addr, v);
}
DRIVECPU_INLINE void dc_dwrite(drivecpu_run_t &x, uint32_t addr, uint8_t v)
{
    if (uint8_t *d = x.mem->store_direct[addr >> 8]) {
        dc_direct_write(x, d, addr, v);
        return;
    }
    x.mem->dummy_store_tab_ptr[addr >> 8](x.unit, (uint16_t)addr, v);
}
// Zero-page accesses hand the page-0 handler the unwrapped sum (up to $1FF);
// the handler keeps the low 8 bits.
DRIVECPU_INLINE uint8_t dc_read0(drivecpu_run_t &x, uint32_t addr)
{
    if (const uint8_t *d = x.mem->read_direct[0]) {
        return dc_direct_read(x, d, addr);
    }
    return x.mem->read_tab_ptr[0](x.unit, (uint16_t)addr);
}
DRIVECPU_INLINE uint8_t dc_dread0(drivecpu_run_t &x, uint32_t addr)
{
    if (const uint8_t *d = x.mem->read_direct[0]) {
        return dc_direct_read(x, d, addr);
    }
    return x.mem->dummy_read_tab_ptr[0](x.unit, (uint16_t)addr);
}
DRIVECPU_INLINE void dc_write0(drivecpu_run_t &x, uint32_t addr, uint8_t v)
{
    if (uint8_t *d = x.mem->store_direct[0]) {
        dc_direct_write(x, d, addr, v);
        return;
    }
    x.mem->store_tab_ptr[0](x.unit, (uint16_t)addr, v);
}
DRIVECPU_INLINE void dc_dwrite0(drivecpu_run_t &x, uint32_t addr, uint8_t v)
{
    if (uint8_t *d = x.mem->store_direct[0]) {
        dc_direct_write(x, d, addr, v);
        return;
    }
    x.mem->dummy_store_tab_ptr[0](x.unit, (uint16_t)addr, v);
}

// After a jump: a new direct-fetch region when PC left the current one.
DRIVECPU_INLINE void drivecpu_refresh_fetch(drivecpu_context_t *cpu, drivecpu_memory_t *mem,
                                            uint32_t pc)
{
    if (pc >= cpu->fetch_start && pc < cpu->fetch_limit) {
        return;
    }
    unsigned int page = (pc >> 8) & 0xff;
    cpu->fetch_base = mem->base_tab_ptr != nullptr ? mem->base_tab_ptr[page] : nullptr;
    cpu->fetch_bus = mem->fetch_bus_tab[page];
    if (cpu->fetch_bus && mem->read_tab_ptr != mem->read_tab) {
        cpu->fetch_base = nullptr;  // watched: through the handlers
    }
    if (cpu->fetch_base != nullptr) {
        uint32_t limit = mem->limit_tab_ptr[page];
        cpu->fetch_limit = limit & 0xffff;
        cpu->fetch_start = limit >> 16;
    } else {
        cpu->fetch_start = 0;
        cpu->fetch_limit = 0;
    }
}

DRIVECPU_INLINE void drivecpu_invalidate_fetch(drivecpu_context_t *cpu)
{
    cpu->fetch_base = nullptr;
    cpu->fetch_bus = 0;
    cpu->fetch_start = 0;
    cpu->fetch_limit = 0;
}

DRIVECPU_INLINE void drivecpu_dispatch_alarms(drivecpu_run_t &x)
{
    alarm_context_dispatch(x.cpu->alarm_context, *x.clk);
}

// Life cycle and clock conversion, shared by both kinds (kind 0 the 6502,
// 1 the 65C02).
void drivecpu_common_setup(drive_unit_context_t *unit, int first, int kind);
void drivecpu_common_reset(drive_unit_context_t *unit);
void drivecpu_common_reset_clk(drive_unit_context_t *unit);
void drivecpu_common_wake_up(drive_unit_context_t *unit);
void drivecpu_common_shutdown(drive_unit_context_t *unit);
// Advances stop_clk for the main clock; 0 keeps the run going.
void drivecpu_common_convert(drive_unit_context_t *unit, uint64_t clk_value);

// A gap of main cycles after which a unit may skip instead of replaying;
// machine cycles converted at a time, so the 16.16 product stays small.
constexpr uint64_t DRIVECPU_WAKE_UP_GAP = 0x1000000;
constexpr uint64_t DRIVECPU_CONVERT_CHUNK = 10000;

// Adds n machine cycles (at most DRIVECPU_CONVERT_CHUNK) to stop_clk.
DRIVECPU_INLINE void drivecpu_convert_cycles(drivecpu_context_t *cpu, uint64_t n, int64_t factor)
{
    int64_t a = (int64_t)n * factor + (int64_t)cpu->cycle_accum;
    if (a < 0) {
        a = 0;
    }
    cpu->stop_clk += (uint64_t)a >> 16;
    cpu->cycle_accum = (uint64_t)a & 0xffff;
}

// The same for the short steps between two bus accesses, without a call.
DRIVECPU_INLINE void drivecpu_convert(drive_unit_context_t *unit, uint64_t clk_value)
{
    drivecpu_context_t *cpu = unit->cpu;
    uint64_t last = cpu->last_clk;
    if ((maincpu_clock > last && maincpu_clock - last >= DRIVECPU_WAKE_UP_GAP)
        || (clk_value > last && clk_value - last > DRIVECPU_CONVERT_CHUNK)) {
        drivecpu_common_convert(unit, clk_value);
        return;
    }
    if (last >= clk_value) {
        return;
    }
    drivecpu_convert_cycles(cpu, clk_value - last, unit->cpu_memory->sync_factor);
}
// The pending requests at the start of a step, after an IRQ that was
// only held has been dropped once its hold ran out.
DRIVECPU_INLINE uint32_t drivecpu_requests(drivecpu_run_t &x)
{
    interrupt_status_t *ist = x.ist;
    uint32_t flags = ist->pending_flags;
    if ((flags & (INTERRUPT_FLAG_IRQ_PENDING | INTERRUPT_FLAG_IRQ)) == INTERRUPT_FLAG_IRQ_PENDING
        && ist->irq_hold_clk <= *x.clk) {
        ist->pending_flags &= ~INTERRUPT_FLAG_IRQ_PENDING;
        ist->irq_hold_clk = INTERRUPT_CLOCK_NONE;
        flags = ist->pending_flags;
    }
    return flags;
}
// After the interrupts of a step: the TRAP, RESET, MONITOR and DMA requests
// (flags as the step found them), a held IRQ dropped, the alarms due.
void drivecpu_common_finish_requests(drivecpu_run_t &x, uint32_t flags, int kind);

// PLP and RTI-like changes of the I flag, for the interrupt a step may
// still take or hold off.
DRIVECPU_INLINE void drivecpu_note_i_flag(drivecpu_context_t *cpu, uint8_t old_i, uint8_t new_i)
{
    if (new_i && !old_i) {
        cpu->last_opcode_info |= OPCODE_INFO_I_SET;
    } else if (!new_i && old_i) {
        cpu->last_opcode_info |= OPCODE_INFO_I_CLEARED;
    }
}

// The program counter of the step: sequential execution past $FFFF goes on
// at $0000.
DRIVECPU_INLINE uint32_t drivecpu_step_pc(drivecpu_run_t &x)
{
    uint32_t pc = x.r->pc & 0xffff;
    x.r->pc = pc;
    x.cpu->last_opcode_addr = pc;
    return pc;
}

// The DOS ROM's patched idle loop at the unit's trap address: jumps to the
// trap's target and, with idle method 2, skips to the next event. False
// anywhere else (the opcode is the CPU's own).
bool drivecpu_common_idle_trap(drivecpu_run_t &x);
// The interrupt records of the four units per kind.
void drivecpu_trigger_reset_in_table(int kind, unsigned int dnr);

// The shared snapshot module; regs is the kind's register record.
int drivecpu_common_snapshot_write(drive_unit_context_t *unit, struct snapshot_s *s,
                                   const mos6510_regs_t *regs);
int drivecpu_common_snapshot_read(drive_unit_context_t *unit, struct snapshot_s *s,
                                  mos6510_regs_t *regs, int kind);
// RAM bytes saved by type, from the start of the unit's RAM.
unsigned int drivecpu_snapshot_ram_size(int type);
