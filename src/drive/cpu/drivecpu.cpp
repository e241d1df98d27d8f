// The NMOS 6502 of the Commodore drives: life cycle, the run loop with its
// interrupt, reset, JAM and idle-trap handling.
#include "drive/cpu/drivecpu.h"

#include "drive/cpu/drivecpu_internal.h"
#include "drive/cpu/drivecpu_ops.h"
#include "framework/machine/machine.h"
#include "monitor/monitor.h"

using namespace drivecpu6502;

namespace {

// Opcodes whose fetch takes both operand bytes (absolute and absolute
// indexed; not JSR, which reads its last byte itself).
struct three_byte_table_t {
    uint8_t three[256];
    // Marks the columns C to F of every row first, then the odd-row entries of columns 9 and B.
    // For example 0xad has the low nibble 0x0d and gets 1, while 0x20 (JSR) stays 0.
    constexpr three_byte_table_t() : three()
    {
        for (unsigned int op = 0; op < 256; op++) {
            unsigned int lo = op & 0x0f;
            three[op] = (lo >= 0x0c) ? 1 : 0;
        }
        // Columns 9 and B are absolute indexed only in the odd rows: 0x19 takes two operand bytes,
        // but 0x09 is immediate and takes one, so the low nibble alone cannot decide.
        const uint8_t extra[] = {0x19, 0x1b, 0x39, 0x3b, 0x59, 0x5b, 0x79, 0x7b,
                                 0x99, 0x9b, 0xb9, 0xbb, 0xd9, 0xdb, 0xf9, 0xfb};
        for (uint8_t op : extra) {
            three[op] = 1;
        }
    }
};
// Built at compile time; step indexes it with the opcode for each fetch.
constexpr three_byte_table_t three_byte;

// Drive name for the JAM message of drivecpu_jam; an unlisted type gets the general label.
const char *type_label(int type)
{
    switch (type) {
        case 1540: return "  1540";
        case 1541: return "  1541";
        case 1542: return "1541-II";
        case 1551: return "  1551";
        case 1570: return "  1570";
        case 1571: return "  1571";
        case 1573: return "  1571CR";
        case 1581: return "  1581";
        case 1001: return "  1001";
        case 2031: return "  2031";
        case 2040: return "  2040";
        case 3040: return "  3040";
        case 4040: return "  4040";
        case 8050: return "  8050";
        case 8250: return "  8250";
        case 9000: return "  D9090/60";
        default: return "  Drive";
    }
}

// Takes an NMI or IRQ in seven clocks: two discarded reads at the PC, the pushes of PC and status,
// then the vector. The caller only decides that an interrupt is due; which one it is gets settled
// here, late in the sequence.
void interrupt_entry(run &x)
{
    interrupt_status_t *ist = x.ist;
    mos6510_regs_t &r = *x.r;
    if (monitor_mask[x.cpu->monspace] & 0x04) {
        monitor_step_count_interrupt();
    }
    dc_dread(x, r.pc);
    ++*x.clk;
    dc_dread(x, r.pc);
    ++*x.clk;
    r.p &= (uint8_t)~P_BREAK;
    push(x, (uint8_t)(r.pc >> 8));
    push(x, (uint8_t)r.pc);
    *x.clk += 2;
    // The status goes out with the break bit clear, whereas op_brk pushes it set. That bit on the
    // stack is how a handler at 0xfffe tells the two apart.
    push(x, (uint8_t)((status_of(x) & ~P_BREAK) | P_UNUSED));
    ++*x.clk;
    r.p |= P_INTERRUPT;
    // Alarms due by now must run before the vector is chosen, since one of them may raise an NMI
    // that still takes over this entry.
    drivecpu_dispatch_alarms(x);
    uint32_t vector;
    // An NMI edge counts once it is two clocks old: an edge at 100 is accepted from 102 on. It
    // wins over an IRQ, whose flags are then left as they are for later.
    if ((ist->pending_flags & INTERRUPT_FLAG_NMI) && *x.clk >= ist->nmi_edge_clk + 2) {
        ist->pending_flags &= ~INTERRUPT_FLAG_NMI;
        if (ist->nmi_ack != nullptr) {
            ist->nmi_ack(*x.clk);
        }
        vector = 0xfffa;
    } else {
        ist->pending_flags &= ~INTERRUPT_FLAG_IRQ_PENDING;
        ist->irq_hold_clk = INTERRUPT_CLOCK_NONE;
        vector = 0xfffe;
    }
    uint32_t pc = x.mem->read_tab_ptr[0xff](x.unit, (uint16_t)vector);
    pc |= (uint32_t)x.mem->read_tab_ptr[0xff](x.unit, (uint16_t)(vector + 1)) << 8;
    r.pc = pc;
    // The PC has jumped, so the direct fetch window must be chosen again before step uses it.
    drivecpu_refresh_fetch(x.cpu, x.mem, pc);
    // Forgets the last opcode together with its delay and I-flag bits, which belong to the
    // interrupted code.
    x.cpu->last_opcode_info = 0;
    *x.clk += 2;
}

void op_brk(run &x, uint64_t T)
{
    interrupt_status_t *ist = x.ist;
    mos6510_regs_t &r = *x.r;
    // BRK returns behind the byte that follows it: from 0x1000 it pushes 0x1002.
    uint32_t ret = (r.pc + 2) & 0xffff;
    at(x, T, 2);
    push(x, (uint8_t)(ret >> 8));
    push(x, (uint8_t)ret);
    at(x, T, 4);
    push(x, (uint8_t)(status_of(x) | P_BREAK));
    r.p |= P_BREAK;
    at(x, T, 5);
    drivecpu_dispatch_alarms(x);
    uint32_t vector = 0xfffe;
    // An NMI that is ripe by now diverts the BRK to 0xfffa. The status has already been pushed
    // with the break bit set, so the NMI handler finds it that way.
    if ((ist->pending_flags & INTERRUPT_FLAG_NMI) && *x.clk >= ist->nmi_edge_clk + 2) {
        ist->pending_flags &= ~INTERRUPT_FLAG_NMI;
        if (ist->nmi_ack != nullptr) {
            ist->nmi_ack(*x.clk);
        }
        vector = 0xfffa;
        if (monitor_mask[x.cpu->monspace] & 0x04) {
            monitor_step_count_interrupt();
        }
    } else if ((ist->pending_flags & (INTERRUPT_FLAG_IRQ | INTERRUPT_FLAG_IRQ_PENDING))
               && !(r.p & P_INTERRUPT)) {
        // The vector stays 0xfffe, so BRK and the waiting IRQ share one entry. Only the latched
        // request is dropped and the monitor told of an interrupt.
        ist->pending_flags &= ~INTERRUPT_FLAG_IRQ_PENDING;
        if (monitor_mask[x.cpu->monspace] & 0x04) {
            monitor_step_count_interrupt();
        }
    }
    r.p |= P_INTERRUPT;
    uint32_t pc = x.mem->read_tab_ptr[0xff](x.unit, (uint16_t)vector);
    pc |= (uint32_t)x.mem->read_tab_ptr[0xff](x.unit, (uint16_t)(vector + 1)) << 8;
    r.pc = pc;
    drivecpu_refresh_fetch(x.cpu, x.mem, pc);
    at(x, T, 7);
}

// Takes back the two clocks that the fetch charged and leaves the PC alone, so the next step comes
// to the same place. With T = 100 the fetch gives 102, this gives 100, and the default answer in
// drivecpu_jam makes it 101.
void op_jam(run &x)
{
    x.cpu->is_jammed = 1;
    *x.clk -= 2;
    drivecpu_jam(x.unit);
}

// $02: the patched idle loop of the DOS ROM, a JAM anywhere else.
void op_idle_or_jam(run &x)
{
    if (!drivecpu_common_idle_trap(x)) {
        op_jam(x);
    }
}

// The fetch table gives JSR only one operand byte, because the high byte is read after the pushes;
// a stack that overlaps the code therefore changes the target. The pushed address is that of the
// last JSR byte: a call at 0x0300 pushes 0x0302, and op_rts resumes at 0x0303.
DRIVECPU_INLINE void op_jsr(run &x, uint8_t o1, uint64_t T)
{
    mos6510_regs_t &r = *x.r;
    at(x, T, 2);
    dc_dread(x, 0x100u | r.sp);
    uint32_t ret = (r.pc + 2) & 0xffff;
    at(x, T, 5);
    push(x, (uint8_t)(ret >> 8));
    push(x, (uint8_t)ret);
    uint8_t o2 = dc_read(x, r.pc + 2);
    at(x, T, 6);
    r.pc = abs_of(o1, o2);
    drivecpu_refresh_fetch(x.cpu, x.mem, r.pc);
}

DRIVECPU_INLINE void op_rts(run &x, uint64_t T)
{
    mos6510_regs_t &r = *x.r;
    at(x, T, 5);
    dc_dread(x, 0x100u | r.sp);
    uint32_t pc = pull(x);
    pc |= (uint32_t)pull(x) << 8;
    // The byte at the pulled address is read and thrown away before the PC moves past it; an
    // address of 0xffff wraps to 0x0000.
    dc_read(x, pc);
    at(x, T, 6);
    r.pc = (pc + 1) & 0xffff;
    drivecpu_refresh_fetch(x.cpu, x.mem, r.pc);
}

DRIVECPU_INLINE void op_rti(run &x, uint64_t T)
{
    mos6510_regs_t &r = *x.r;
    at(x, T, 6);
    dc_dread(x, 0x100u | r.sp);
    set_status_from_pull(x, pull(x));
    uint32_t pc = pull(x);
    pc |= (uint32_t)pull(x) << 8;
    r.pc = pc;
    drivecpu_refresh_fetch(x.cpu, x.mem, pc);
}

DRIVECPU_INLINE void op_plp(run &x, uint64_t T)
{
    mos6510_regs_t &r = *x.r;
    at(x, T, 2);
    dc_dread(x, 0x100u | r.sp);
    uint8_t old_i = r.p & P_INTERRUPT;
    set_status_from_pull(x, pull(x));
    drivecpu_note_i_flag(x.cpu, old_i, r.p & P_INTERRUPT);
    at(x, T, 4);
    r.pc += 1;
}

DRIVECPU_INLINE void op_pla(run &x, uint64_t T)
{
    mos6510_regs_t &r = *x.r;
    at(x, T, 4);
    dc_dread(x, 0x100u | r.sp);
    r.a = pull(x);
    set_nz(x, r.a);
    r.pc += 1;
}

DRIVECPU_INLINE void op_php(run &x, uint64_t T)
{
    at(x, T, 2);
    v_sample(x, false);
    at(x, T, 3);
    push(x, (uint8_t)(status_of(x) | P_BREAK));
    x.r->pc += 1;
}

DRIVECPU_INLINE void op_pha(run &x, uint64_t T)
{
    at(x, T, 3);
    push(x, x.r->a);
    x.r->pc += 1;
}

// The high byte of the target comes from the same page as the low byte: a pointer of 0x10ff reads
// 0x10ff and then 0x1000, not 0x1100.
DRIVECPU_INLINE void op_jmp_ind(run &x, uint8_t o1, uint8_t o2, uint64_t T)
{
    uint32_t ptr = abs_of(o1, o2);
    at(x, T, 3);
    uint32_t pc = dc_read(x, ptr);
    at(x, T, 4);
    pc |= (uint32_t)dc_read(x, (ptr & 0xff00) | ((ptr + 1) & 0xff)) << 8;
    at(x, T, 5);
    x.r->pc = pc;
    drivecpu_refresh_fetch(x.cpu, x.mem, pc);
}

// AND with the operand, then a rotate right through carry. The old carry is saved first because
// both branches overwrite it, and V is bit 6 against bit 5 of the rotated value, before any
// decimal correction.
void op_arr(run &x, uint8_t imm)
{
    mos6510_regs_t &r = *x.r;
    uint8_t t = r.a & imm;
    uint8_t c = r.p & P_CARRY;
    unsigned int res = (unsigned int)(c << 7) | (t >> 1);
    bool v = (((res >> 6) ^ (res >> 5)) & 1) != 0;
    if (!(r.p & P_DECIMAL)) {
        r.a = (uint8_t)res;
        set_nz(x, r.a);
        set_c(x, t & 0x80);
    } else {
        // In decimal mode N is the old carry and Z comes from the uncorrected value; only A gets
        // the correction. With t = 0x66 and carry clear, res is 0x33, the low digit becomes 9
        // (0x39), the high digit gains 6 (0x99), and carry is set.
        r.n_byte = (uint8_t)(c << 7);
        r.z_byte = (uint8_t)res;
        if ((t & 0x0f) + (t & 0x01) > 5) {
            res = (res & 0xf0) + ((res + 6) & 0x0f);
        }
        if ((t & 0xf0) + (t & 0x10) > 0x50) {
            res = ((res + 0x60) & 0xf0) + (res & 0x0f);
            set_c(x, true);
        } else {
            set_c(x, false);
        }
        r.a = (uint8_t)res;
    }
    v_assign(x, v);
    r.pc += 2;
}

DRIVECPU_INLINE void implied(run &x)
{
    x.r->pc += 1;
}

// T is the clock before the opcode fetch. The handlers time their steps from it and not from
// *x.clk, which the fetch has already moved on.
DRIVECPU_INLINE void execute(run &x, uint8_t op, uint8_t o1, uint8_t o2, uint64_t T)
{
    mos6510_regs_t &r = *x.r;
    switch (op) {
#include "drive/cpu/drivecpu_dispatch.h"
    }
}

// Steps 1-11 of an instruction: alarms, jam, interrupts, requests.
void serve_requests(run &x)
{
    interrupt_status_t *ist = x.ist;
    drivecpu_context_t *cpu = x.cpu;
    // A jammed CPU takes no interrupts, so requests are discarded instead of being saved up. Only
    // a reset ends the jam.
    if (cpu->is_jammed) {
        ist->pending_flags &= ~(INTERRUPT_FLAG_NMI | INTERRUPT_FLAG_IRQ | INTERRUPT_FLAG_IRQ_PENDING);
        ist->irq_hold_clk = INTERRUPT_CLOCK_NONE;
        if (ist->pending_flags & INTERRUPT_FLAG_RESET) {
            cpu->is_jammed = 0;
        }
    }
    uint32_t flags = drivecpu_requests(x);
    if (flags == 0) {
        return;
    }
    uint32_t info = cpu->last_opcode_info;
    // Clocks a request must have waited: one that starts at 100 is taken from 102 on, or from 103
    // when the last instruction noted a delay.
    uint64_t d = (info & OPCODE_INFO_DELAY) ? 3 : 2;
    bool take = false;
    // NMI is tested first, and at most one entry is made for each call. After BRK (opcode 0x00)
    // the NMI has to wait until another instruction has run.
    if ((flags & INTERRUPT_FLAG_NMI) && (info & 0xff) != 0 && *x.clk >= ist->nmi_edge_clk + d) {
        take = true;
    } else if ((flags & (INTERRUPT_FLAG_IRQ | INTERRUPT_FLAG_IRQ_PENDING))
               && (!(x.r->p & P_INTERRUPT) || (info & OPCODE_INFO_I_SET))
               && *x.clk >= ist->irq_start_clk + d) {
        if (info & OPCODE_INFO_I_CLEARED) {
            ist->pending_flags |= INTERRUPT_FLAG_IRQ_PENDING;
        } else {
            take = true;
        }
    }
    if (take) {
        interrupt_entry(x);
    }
    drivecpu_common_finish_requests(x, flags, 0);
}

// One instruction; origin is the unit's memory space in the history.
DRIVECPU_INLINE void step(run &x, uint8_t origin)
{
    drivecpu_context_t *cpu = x.cpu;
    // Alarms come first, so that an interrupt they raise is seen by the test below in the same
    // step.
    drivecpu_dispatch_alarms(x);
    bool jammed = false;
    // One test for the rare cases. The jam flag has to be part of it, since a jammed CPU may have
    // no request pending.
    if (__builtin_expect((x.ist->pending_flags | (uint32_t)cpu->is_jammed) != 0, 0)) {
        serve_requests(x);
        jammed = cpu->is_jammed != 0;
    }
    uint32_t pc = drivecpu_step_pc(x);
    uint64_t T = *x.clk;
    uint8_t op, o1, o2;
    // Unsigned subtraction checks both ends of the window in one comparison. With a start of
    // 0x8000, a PC of 0x0300 gives 0xffff8300, which is far beyond the window's size.
    if (__builtin_expect(pc - cpu->fetch_start < cpu->fetch_limit - cpu->fetch_start, 1)) {
        // fetch_base is indexed with the PC itself, not with an offset into the window. Three
        // bytes are read whatever the opcode's length, so two more must be readable behind the
        // last PC of the window.
        const uint8_t *p = cpu->fetch_base + pc;
        op = p[0];
        o1 = p[1];
        o2 = p[2];
        // The opcode and the byte behind it cost two clocks even for one-byte instructions, and a
        // second operand byte costs a third: 0xad ends at T + 3, 0xa9 at T + 2.
        unsigned int three = three_byte.three[op];
        *x.clk = T + 2u + three;
        if (cpu->fetch_bus) {
            // as the ROM handler's two or three reads: the last one stays on
            // the bus, and a second operand byte only when it was read
            o2 = three ? o2 : 0;
            cpu->bus_value = three ? o2 : o1;
        }
    } else {
        // Outside the window each byte is read at its own clock, T, T + 1 and T + 2. The clock
        // ends up the same as on the direct path.
        op = dc_read(x, pc);
        ++*x.clk;
        o1 = dc_read(x, pc + 1);
        ++*x.clk;
        o2 = 0;
        if (three_byte.three[op]) {
            o2 = dc_read(x, pc + 2);
            ++*x.clk;
        }
    }
    if (__builtin_expect(jammed, 0)) {
        // Repeats the opcode that caused the jam, whatever the memory at the PC holds by now.
        op = cpu->jam_opcode;
        o1 = o2 = 0;
    } else {
        cpu->jam_opcode = op;
    }
    if (monitor_cpuhistory_enabled) {
        drivecpu_history_store(T, x.r, pc, op | ((uint32_t)o1 << 8) | ((uint32_t)o2 << 16), origin);
    }
    // A plain assignment that drops the bits of the previous instruction. It must come before
    // execute, whose handlers may add their own for the next serve_requests.
    cpu->last_opcode_info = op;
    execute(x, op, o1, o2, T);
}

}  // namespace

// The final 0 stands for the NMOS 6502; the R65C02 counterpart passes 1 to the same shared code.
void drivecpu_setup_context(drive_unit_context_t *unit, int first)
{
    drivecpu_common_setup(unit, first, 0);
}

void drivecpu_init(drive_unit_context_t *unit)
{
    drive_mem_init(unit);
    drivecpu_reset(unit);
}

void drivecpu_reset(drive_unit_context_t *unit)
{
    drivecpu_common_reset(unit);
}

void drivecpu_reset_clk(drive_unit_context_t *unit)
{
    drivecpu_common_reset_clk(unit);
}

void drivecpu_trigger_reset_by_index(unsigned int dnr)
{
    drivecpu_trigger_reset_in_table(0, dnr);
}

void drivecpu_set_overflow(drive_unit_context_t *unit)
{
    unit->cpu->regs.p |= P_OVERFLOW;
}

void drive_cpu_wake_up(drive_unit_context_t *unit)
{
    drivecpu_common_wake_up(unit);
}

void drivecpu_sleep(drive_unit_context_t *unit)
{
    (void)unit;
}

void drivecpu_shutdown(drive_unit_context_t *unit)
{
    drivecpu_common_shutdown(unit);
}

// Runs whole instructions until the unit's clock reaches stop_clk. The last one may overshoot, and
// a later call then starts from that clock. last_clk is kept in main clock terms, unlike stop_clk.
void drivecpu_execute(drive_unit_context_t *unit, uint64_t clk_value)
{
    drivecpu_convert(unit, clk_value);
    run x = drivecpu_run_of(unit, &unit->cpu->regs);
    const uint8_t origin = (uint8_t)x.cpu->monspace;
    while (*x.clk < x.cpu->stop_clk) {
        step(x, origin);
    }
    x.cpu->last_clk = clk_value;
}

// Asks what to do about a JAM and acts on the answer. The unit index counts from 0, so 8 is added
// for the device number in the message.
void drivecpu_jam(drive_unit_context_t *unit)
{
    drivecpu_context_t *cpu = unit->cpu;
    int answer = drive_jam((int)unit->unit_index, "%s (%u) CPU: JAM at $%04X  ", type_label(unit->type),
                           unit->unit_index + 8, (unsigned int)cpu->regs.pc);
    switch (answer) {
        case JAM_MONITOR:
            monitor_open(cpu->monspace);
            break;
        case JAM_HARD_RESET:
        case JAM_RESET:
            cpu->regs.pc = 0xeaa0;
            drivecpu_refresh_fetch(cpu, unit->cpu_memory, cpu->regs.pc);
            machine_trigger_reset(answer == JAM_HARD_RESET ? MACHINE_RESET_MODE_HARD : MACHINE_RESET_MODE_SOFT);
            break;
        default:
            // op_jam has taken back the clocks of the fetch, so without this one the clock would
            // stand still and the loop in drivecpu_execute would not end.
            ++*unit->clock;
            break;
    }
}

// To be called after the PC was changed from outside the run loop, as the fetch window still
// belongs to the old one. The context must be the drive unit.
void drivecpu_pc_changed(void *context)
{
    auto *unit = static_cast<drive_unit_context_t *>(context);
    drivecpu_refresh_fetch(unit->cpu, unit->cpu_memory, unit->cpu->regs.pc);
}

int drivecpu_snapshot_write_module(drive_unit_context_t *unit, struct snapshot_s *s)
{
    return drivecpu_common_snapshot_write(unit, s, &unit->cpu->regs);
}

int drivecpu_snapshot_read_module(drive_unit_context_t *unit, struct snapshot_s *s)
{
    return drivecpu_common_snapshot_read(unit, s, &unit->cpu->regs, 0);
}
