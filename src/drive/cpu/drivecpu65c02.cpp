// The Rockwell R65C02 of the CMD drives: the same life cycle, clock
// conversion, requests and snapshot module as the 6502, its own run loop and
// instruction set. No JAM; the stack lives in the unit's RAM page $01.
#include "drive/cpu/drivecpu.h"

#include "drive/cpu/drivecpu65c02_ops.h"
#include "drive/cpu/drivecpu_internal.h"
#include "monitor/monitor.h"

using namespace drivecpu65c02;

namespace {

// Operand bytes the fetch takes: none for the one-byte NOPs (columns 3 and
// B) and the bit instructions (columns 7 and F), which read their own; two
// for absolute and absolute indexed; one for the rest.
struct operand_table_t {
    uint8_t count[256];
    // The low nibble decides, except in column 9, where the row counts too: 0x09 takes one byte,
    // 0x19 two. One-byte instructions such as 0xea also get 1, for the read of the byte behind
    // them, although their PC moves by one only.
    constexpr operand_table_t() : count()
    {
        for (unsigned int op = 0; op < 256; op++) {
            unsigned int lo = op & 0x0f;
            if (lo == 0x3 || lo == 0xb || lo == 0x7 || lo == 0xf) {
                count[op] = 0;
            } else if (lo == 0xc || lo == 0xd || lo == 0xe || (lo == 0x9 && (op & 0x10))) {
                count[op] = 2;
            } else {
                count[op] = 1;
            }
        }
    }
};
constexpr operand_table_t operands;

uint32_t read_vector(run &x, uint32_t vector)
{
    uint32_t pc = x.mem->read_tab_ptr[0xff](x.unit, (uint16_t)vector);
    return pc | ((uint32_t)x.mem->read_tab_ptr[0xff](x.unit, (uint16_t)(vector + 1)) << 8);
}

// Seven clocks as on the 6502, but the caller has already chosen the vector and cleared the
// request.
void interrupt_entry(run &x, uint32_t vector)
{
    mos6510_regs_t &r = *x.r;
    if (monitor_mask[x.cpu->monspace] & 0x04) {
        monitor_step_count_interrupt();
    }
    dc_read(x, r.pc);
    ++*x.clk;
    dc_read(x, r.pc);
    ++*x.clk;
    r.p &= (uint8_t)~P_BREAK;
    push(x, (uint8_t)(r.pc >> 8));
    push(x, (uint8_t)r.pc);
    *x.clk += 2;
    push(x, (uint8_t)((mos6510_regs_get_status(x.r) & ~P_BREAK) | P_UNUSED));
    ++*x.clk;
    // Decimal mode is switched off only after the status was pushed, so op_rti brings the
    // interrupted program's mode back.
    r.p = (uint8_t)((r.p & ~P_DECIMAL) | P_INTERRUPT);
    r.pc = read_vector(x, vector);
    drivecpu_refresh_fetch(x.cpu, x.mem, r.pc);
    x.cpu->last_opcode_info = 0;
    *x.clk += 2;
}

void serve_requests(run &x)
{
    interrupt_status_t *ist = x.ist;
    uint32_t flags = drivecpu_requests(x);
    if (flags == 0) {
        return;
    }
    uint32_t info = x.cpu->last_opcode_info;
    uint64_t d = (info & OPCODE_INFO_DELAY) ? 3 : 2;
    if ((flags & INTERRUPT_FLAG_NMI) && (info & 0xff) != 0 && *x.clk >= ist->nmi_edge_clk + d) {
        ist->pending_flags &= ~INTERRUPT_FLAG_NMI;
        if (ist->nmi_ack != nullptr) {
            ist->nmi_ack(*x.clk);
        }
        interrupt_entry(x, 0xfffa);
    }
    info = x.cpu->last_opcode_info;
    if ((ist->pending_flags & (INTERRUPT_FLAG_IRQ | INTERRUPT_FLAG_IRQ_PENDING))
        && (!(x.r->p & P_INTERRUPT) || (info & OPCODE_INFO_I_SET))
        && *x.clk >= ist->irq_start_clk + d) {
        if (info & OPCODE_INFO_I_CLEARED) {
            ist->pending_flags |= INTERRUPT_FLAG_IRQ_PENDING;
        } else {
            ist->pending_flags &= ~INTERRUPT_FLAG_IRQ_PENDING;
            ist->irq_hold_clk = INTERRUPT_CLOCK_NONE;
            interrupt_entry(x, 0xfffe);
        }
    }
    drivecpu_common_finish_requests(x, flags, 1);
}

void implied(run &x)
{
    x.r->pc += 1;
}

// Unlike the 6502 version, an NMI cannot divert this BRK: the vector is fixed at 0xfffe. Decimal
// mode is cleared after the status has been pushed.
void op_brk(run &x, uint64_t T)
{
    mos6510_regs_t &r = *x.r;
    uint32_t ret = (r.pc + 2) & 0xffff;
    at(x, T, 2);
    push(x, (uint8_t)(ret >> 8));
    push(x, (uint8_t)ret);
    at(x, T, 4);
    push(x, (uint8_t)(mos6510_regs_get_status(x.r) | P_BREAK));
    r.p = (uint8_t)((r.p | P_BREAK | P_INTERRUPT) & ~P_DECIMAL);
    at(x, T, 5);
    r.pc = read_vector(x, 0xfffe);
    drivecpu_refresh_fetch(x.cpu, x.mem, r.pc);
    at(x, T, 7);
}

// Reads the high byte of the target itself, after the pushes, although step has already fetched it
// for the history. The pushed address is one short of the next instruction, and op_rts adds the 1.
void op_jsr(run &x, uint8_t o1, uint64_t T)
{
    mos6510_regs_t &r = *x.r;
    uint32_t ret = (r.pc + 2) & 0xffff;
    at(x, T, 3);
    dc_read(x, 0x100u | r.sp);
    at(x, T, 5);
    push(x, (uint8_t)(ret >> 8));
    push(x, (uint8_t)ret);
    uint8_t o2 = dc_read(x, r.pc + 2);
    at(x, T, 6);
    r.pc = abs_of(o1, o2);
    drivecpu_refresh_fetch(x.cpu, x.mem, r.pc);
}

void op_rts(run &x, uint64_t T)
{
    mos6510_regs_t &r = *x.r;
    at(x, T, 2);
    dc_read(x, 0x100u | r.sp);
    at(x, T, 5);
    uint32_t pc = pull(x);
    pc |= (uint32_t)pull(x) << 8;
    dc_read(x, pc);
    at(x, T, 6);
    r.pc = (pc + 1) & 0xffff;
    drivecpu_refresh_fetch(x.cpu, x.mem, r.pc);
}

// The pulled address is used without an increment, in contrast to op_rts.
void op_rti(run &x, uint64_t T)
{
    mos6510_regs_t &r = *x.r;
    at(x, T, 2);
    dc_read(x, 0x100u | r.sp);
    at(x, T, 6);
    mos6510_regs_set_status(x.r, pull(x));
    uint32_t pc = pull(x);
    pc |= (uint32_t)pull(x) << 8;
    r.pc = pc;
    drivecpu_refresh_fetch(x.cpu, x.mem, pc);
}

// Common lead-in of PLP, PLA, PLX and PLY: the timing and the discarded stack read. The caller
// does the pull itself.
void op_pull(run &x, uint64_t T)
{
    at(x, T, 2);
    dc_read(x, 0x100u | x.r->sp);
    at(x, T, 4);
}

void op_plp(run &x, uint64_t T)
{
    mos6510_regs_t &r = *x.r;
    op_pull(x, T);
    uint8_t old_i = r.p & P_INTERRUPT;
    mos6510_regs_set_status(x.r, pull(x));
    drivecpu_note_i_flag(x.cpu, old_i, r.p & P_INTERRUPT);
    implied(x);
}

// JMP (abs) and (abs,X): a full 16-bit pointer increment, 6 cycles.
void op_jmp_ind(run &x, uint32_t ptr, uint64_t T)
{
    // The indexed form adds X before the call and can pass 16 bits: 0xfff0 + 0x20 is 0x10010 and
    // must wrap to 0x0010. The high byte crosses pages, so a pointer of 0x10ff continues at
    // 0x1100.
    ptr &= 0xffff;
    at(x, T, 3);
    uint32_t pc = dc_read(x, ptr);
    at(x, T, 4);
    dc_read(x, x.r->pc + 2);
    at(x, T, 5);
    pc |= (uint32_t)dc_read(x, (ptr + 1) & 0xffff) << 8;
    at(x, T, 6);
    x.r->pc = pc;
    drivecpu_refresh_fetch(x.cpu, x.mem, pc);
}

// A three-byte NOP of eight clocks. It reads page 0xff at the low operand byte, then 0xffff four
// times; the high operand byte has no effect.
void op_nop_5c(run &x, uint8_t o1, uint64_t T)
{
    at(x, T, 3);
    dc_read(x, 0xff00u | o1);
    for (unsigned int i = 0; i < 4; i++) {
        at(x, T, 4 + i);
        dc_read(x, 0xffff);
    }
    at(x, T, 8);
    x.r->pc += 3;
}

// Opcode 0x02 is a two-byte NOP unless the idle trap accepts it; in that case the PC is left as
// the trap set it.
void op_idle_or_nop(run &x)
{
    if (!drivecpu_common_idle_trap(x)) {
        x.r->pc += 2;
    }
}

void execute(run &x, uint8_t op, uint8_t o1, uint8_t o2, uint64_t T)
{
    // The included cases use r, o1, o2 and T by name, so renaming one of them here breaks the
    // table.
    mos6510_regs_t &r = *x.r;
    switch (op) {
#include "drive/cpu/drivecpu65c02_dispatch.h"
    }
}

void step(run &x)
{
    drivecpu_context_t *cpu = x.cpu;
    drivecpu_dispatch_alarms(x);
    if (x.ist->pending_flags != 0) {
        serve_requests(x);
    }
    uint32_t pc = drivecpu_step_pc(x);
    uint64_t T = *x.clk;
    uint8_t op, o1 = 0, o2 = 0;
    if (pc >= cpu->fetch_start && pc < cpu->fetch_limit) {
        const uint8_t *p = cpu->fetch_base + pc;
        op = p[0];
        unsigned int n = operands.count[op];
        // Operand bytes that are not taken stay 0, and the clock moves by 1 + n. After 0x07, with
        // n = 0, it stands at T + 1 and m_rsmb fetches the operand.
        o1 = n >= 1 ? p[1] : 0;
        o2 = n >= 2 ? p[2] : 0;
        *x.clk += 1u + n;
    } else {
        op = dc_read(x, pc);
        ++*x.clk;
        unsigned int n = operands.count[op];
        if (n >= 1) {
            o1 = dc_read(x, pc + 1);
            ++*x.clk;
        }
        if (n >= 2) {
            o2 = dc_read(x, pc + 2);
            ++*x.clk;
        }
    }
    // The table counts one operand byte for JSR, so the second is read here for the history entry,
    // without advancing the clock.
    if (op == 0x20) {
        o2 = dc_read(x, pc + 2);
    }
    if (monitor_cpuhistory_enabled) {
        drivecpu_history_store(T, x.r, pc, op | ((uint32_t)o1 << 8) | ((uint32_t)o2 << 16),
                               (uint8_t)x.cpu->monspace);
    }
    // Set before execute, since CLI and SEI add their bits to it for the next serve_requests.
    cpu->last_opcode_info = op;
    execute(x, op, o1, o2, T);
}

}  // namespace

void drivecpu65c02_setup_context(drive_unit_context_t *unit, int first)
{
    drivecpu_common_setup(unit, first, 1);
}

void drivecpu65c02_init(drive_unit_context_t *unit)
{
    drive_mem_init(unit);
    drivecpu65c02_reset(unit);
}

void drivecpu65c02_reset(drive_unit_context_t *unit)
{
    drivecpu_common_reset(unit);
}

void drivecpu65c02_reset_clk(drive_unit_context_t *unit)
{
    drivecpu_common_reset_clk(unit);
}

void drivecpu65c02_trigger_reset_by_index(unsigned int dnr)
{
    drivecpu_trigger_reset_in_table(1, dnr);
}

void drivecpu65c02_wake_up(drive_unit_context_t *unit)
{
    drivecpu_common_wake_up(unit);
}

void drivecpu65c02_sleep(drive_unit_context_t *unit)
{
    (void)unit;
}

void drivecpu65c02_shutdown(drive_unit_context_t *unit)
{
    drivecpu_common_shutdown(unit);
}

void drivecpu65c02_execute(drive_unit_context_t *unit, uint64_t clk_value)
{
    drivecpu_convert(unit, clk_value);
    run x = drivecpu_run_of(unit, &unit->cpu->regs_65c02);
    // Compares the low 32 bits as a signed difference, which survives their wrap: 0xfffffff0
    // against 0x10 gives -0x20, so the loop goes on. The two clocks must be less than 2^31 apart.
    while ((int32_t)((uint32_t)*x.clk - (uint32_t)x.cpu->stop_clk) < 0) {
        step(x);
    }
    x.cpu->last_clk = clk_value;
}

// Uses the PC of regs_65c02; the one in regs belongs to the NMOS core and would select the wrong
// window.
void drivecpu65c02_pc_changed(void *context)
{
    auto *unit = static_cast<drive_unit_context_t *>(context);
    drivecpu_refresh_fetch(unit->cpu, unit->cpu_memory, unit->cpu->regs_65c02.pc);
}

int drivecpu65c02_snapshot_write_module(drive_unit_context_t *unit, struct snapshot_s *s)
{
    return drivecpu_common_snapshot_write(unit, s, &unit->cpu->regs_65c02);
}

// Hands over the R65C02's register set, and the final 1 tells the shared reader which processor it
// restores.
int drivecpu65c02_snapshot_read_module(drive_unit_context_t *unit, struct snapshot_s *s)
{
    return drivecpu_common_snapshot_read(unit, s, &unit->cpu->regs_65c02, 1);
}
