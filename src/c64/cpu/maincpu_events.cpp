/*
 * maincpu_events.cpp - What the main CPU loop does outside the plain
 * instruction stream: interrupt recognition and the interrupt sequence, BRK,
 * reset, traps, monitor entry, DMA acknowledge and JAM.  All of it works on
 * the exported register set maincpu_regs.
 */

#include "c64/cpu/maincpu.h"
#include "c64/cpu/maincpu_deps.h"
#include "c64/cpu/maincpu_internal.h"
#include "c64/memory/mem.h"
#include "c64/cpu/mos6510_access.h"
#include "framework/core/alarm.h"
#include "framework/core/interrupt.h"
#include "framework/machine/machine.h"

// Carries out what breaks into the instruction stream, between two instructions or in place of
// one. The loop calls maincpu_service_requests before a fetch when a request is pending or the CPU
// is jammed; BRK, JAM and the trap opcode arrive from the dispatch instead. Hardware interrupts
// and BRK share the pushes, the vector read and enter_handler. Callers export their registers
// first and import them afterwards, because the code here changes maincpu_regs, the clock and the
// fetch window.
#define IRQ_LINES (INTERRUPT_FLAG_IRQ | INTERRUPT_FLAG_IRQ_PENDING)

// N and Z are kept apart from p, in n_byte and z_byte, so p alone is not the byte to push.
static uint8_t exported_status(void)
{
    return mos6510_regs_get_status(&maincpu_regs);
}

/* Cycles 2-4 of BRK and of the interrupt sequence: PC high, PC low and the
   status byte, one write per cycle (a write lands at the clock after its
   cycle, as every store does). */
static void push_pc_and_status(uint8_t status)
{
    // SP itself stays unchanged until enter_handler lowers it by 3. The casts wrap within the
    // stack page: with SP $01 the bytes go to $01, $00 and $FF.
    uint8_t sp = maincpu_regs.sp;
    uint32_t pc = maincpu_regs.pc & 0xffff;
    CLK_ADD(1);
    stack_store(sp, (uint8_t)(pc >> 8));
    CLK_ADD(1);
    stack_store((uint8_t)(sp - 1), (uint8_t)(pc & 0xff));
    CLK_ADD(1);
    stack_store((uint8_t)(sp - 2), status);
}

static uint32_t read_vector(uint32_t vector)
{
    uint32_t lo = vector_read(vector);
    uint32_t hi = vector_read(vector + 1);
    return (hi << 8) | lo;
}

/* Cycles 5 and 6 of BRK and of the interrupt sequence: the vector's low
   byte, then its high byte one cycle later; the clock ends at the last. */
static uint32_t read_vector_in_two_cycles(uint32_t vector)
{
    uint32_t lo = vector_read(vector);
    CLK_ADD(1);
    uint32_t hi = vector_read(vector + 1);
    return (hi << 8) | lo;
}

static void take_nmi(interrupt_status_t *st)
{
    // An NMI is an edge: clearing the flag uses it up, and another NMI needs a new edge.
    st->pending_flags &= ~INTERRUPT_FLAG_NMI;
    if (st->nmi_ack) {
        st->nmi_ack(maincpu_clock);
    }
}

static void absorb_irq(interrupt_status_t *st)
{
    st->pending_flags &= ~INTERRUPT_FLAG_IRQ_PENDING;
    st->irq_hold_clk = INTERRUPT_CLOCK_NONE;
}

static bool monitor_stepping(void)
{
    return (monitor_mask[MAINCPU_MEMSPACE] & MAINCPU_MASK_STEP) != 0;
}

/* Puts PC at the vector's target and the stack and flags after an entry. */
static void enter_handler(uint32_t vector, uint64_t start_clk, uint8_t set_p, uint8_t clear_p)
{
    uint64_t vector_clk = maincpu_clock;
    uint32_t target = read_vector_in_two_cycles(vector);
    // SP - 2 is where the status byte went, the last one pushed. The cycle count stops at the
    // vector read: two cycles of dummy reads or BRK fetch plus three pushes.
    profiler_push_interrupt((uint16_t)target, (uint16_t)vector, (uint8_t)(maincpu_regs.sp - 2),
                            (uint16_t)(vector_clk - start_clk));
    maincpu_regs.pc = target;
    maincpu_regs.sp = (uint8_t)(maincpu_regs.sp - 3);
    maincpu_regs.p = (uint8_t)((maincpu_regs.p | set_p) & ~clear_p);
    maincpu_pc = target;
    // The loop's fetch tests only the upper limit, so a target below the window's start would be
    // read as if it lay inside. Both ends are therefore checked here.
    if (target < maincpu_fetch_start || target >= maincpu_fetch_limit) {
        mem_mmu_translate(target, &maincpu_fetch_base, &maincpu_fetch_start, &maincpu_fetch_limit);
    }
}

/* The 7-cycle interrupt sequence; an NMI that becomes due while the bytes
   are pushed takes the sequence over. */
static void interrupt_sequence(interrupt_status_t *st)
{
    uint64_t c0 = maincpu_clock;
    if (monitor_stepping()) {
        monitor_step_count_interrupt();
    }
    /* From here a DMA sees the sequence's writes, which lie as BRK's do. */
    maincpu_instruction_clk = c0;
    maincpu_opcode_info &= ~0xffu;
    cpu_read_dummy(maincpu_regs.pc);
    CLK_ADD(1);
    cpu_read_dummy(maincpu_regs.pc);
    CLK_ADD(1);
    push_pc_and_status((uint8_t)((exported_status() & ~P_BREAK) | P_UNUSED));

    // Alarms that fell due during the pushes must run before the vector is chosen, since one of
    // them may raise an NMI.
    alarm_context_dispatch(maincpu_alarm_context, maincpu_clock);

    uint32_t vector;
    // With the sequence begun at clock 98, this point is clock 103: an NMI edge at 101 takes over,
    // one at 102 stays pending. An NMI accepted by check_interrupts passes the same test.
    if ((st->pending_flags & INTERRUPT_FLAG_NMI) && maincpu_clock >= st->nmi_edge_clk + 2) {
        take_nmi(st);
        vector = 0xfffa;
    } else {
        absorb_irq(st);
        vector = 0xfffe;
    }
    enter_handler(vector, c0, P_INTERRUPT, P_BREAK);
    // A zero opcode byte keeps check_interrupts from taking an NMI before the handler's first
    // instruction has run.
    maincpu_opcode_info = 0;
    CLK_ADD(1);
}

void maincpu_do_brk(uint64_t fetch_clk)
{
    interrupt_status_t *st = maincpu_int_status;

    // BRK skips the byte after its opcode: at $C000 it pushes $C002 as the return address.
    maincpu_regs.pc = (maincpu_regs.pc + 2) & 0xffff;
    push_pc_and_status((uint8_t)(exported_status() | P_BREAK | P_UNUSED));

    alarm_context_dispatch(maincpu_alarm_context, maincpu_clock);

    uint32_t vector = 0xfffe;
    if ((st->pending_flags & INTERRUPT_FLAG_NMI) && maincpu_clock >= st->nmi_edge_clk + 2) {
        take_nmi(st);
        vector = 0xfffa;
        if (monitor_stepping()) {
            monitor_step_count_interrupt();
        }
    } else if ((st->pending_flags & IRQ_LINES) && !(maincpu_regs.p & P_INTERRUPT)
               && maincpu_clock >= st->irq_start_clk + 2) {
        absorb_irq(st);
        if (monitor_stepping()) {
            monitor_step_count_interrupt();
        }
    }
    enter_handler(vector, fetch_clk, P_INTERRUPT | P_BREAK, 0);
    CLK_ADD(1);
}

void maincpu_do_reset(uint64_t iteration_clk)
{
    interrupt_status_t *st = maincpu_int_status;
    // Read before interrupt_status_reset and raised again after it, so that a monitor request
    // outlives the reset.
    bool monitor_pending = (st->pending_flags & INTERRUPT_FLAG_MONITOR) != 0;

    interrupt_status_reset(st);
    if (monitor_pending) {
        interrupt_monitor_trap_on(st);
    }
    maincpu_clock = 6;
    machine_reset();
    interrupt_ack_reset(st);
    // With a limit of 0 no PC passes the window test, so nothing is fetched through the old
    // mapping.
    maincpu_fetch_start = 0;
    maincpu_fetch_limit = 0;
    maincpu_jammed = 0;

    uint32_t target = read_vector(0xfffc);
    maincpu_regs.p |= P_INTERRUPT;
    profiler_push_interrupt((uint16_t)target, 0xfffc, (uint8_t)(maincpu_regs.sp + 1),
                            (uint16_t)(maincpu_clock - iteration_clk));
    maincpu_regs.pc = target;
    maincpu_reset_fetch_window();
}

/* Decides whether an NMI or IRQ is taken before the next instruction. */
static void check_interrupts(interrupt_status_t *st, uint32_t flags)
{
    uint64_t delay = (maincpu_opcode_info & OPCODE_INFO_DELAY) ? 3 : 2;

    if ((flags & INTERRUPT_FLAG_NMI) && (maincpu_opcode_info & 0xff)
        && maincpu_clock >= st->nmi_edge_clk + delay) {
        interrupt_sequence(st);
        return;
    }
    if ((flags & IRQ_LINES)
        && (!(maincpu_regs.p & P_INTERRUPT) || (maincpu_opcode_info & OPCODE_INFO_I_SET))
        && maincpu_clock >= st->irq_start_clk + delay) {
        // After an instruction that has just cleared I, one more instruction runs first; the held
        // flag carries the IRQ over to the next check.
        if (maincpu_opcode_info & OPCODE_INFO_I_CLEARED) {
            st->pending_flags |= INTERRUPT_FLAG_IRQ_PENDING;
        } else {
            interrupt_sequence(st);
        }
    }
}

static void service_monitor(void)
{
    // The mask and PC are read anew for each test, so a change made by one step counts in the
    // next.
    if (monitor_mask[MAINCPU_MEMSPACE] & MAINCPU_MASK_STEP) {
        monitor_step_check(maincpu_regs.pc);
        maincpu_reset_fetch_window();
    }
    if (monitor_mask[MAINCPU_MEMSPACE] & MAINCPU_MASK_EXEC) {
        if (monitor_check_breakpoints(MAINCPU_MEMSPACE, (uint16_t)maincpu_regs.pc)) {
            monitor_open(MAINCPU_MEMSPACE);
        }
        maincpu_reset_fetch_window();
    }
    if (monitor_mask[MAINCPU_MEMSPACE] & MAINCPU_MASK_LOAD_STORE) {
        monitor_check_watchpoints(maincpu_last_pc, maincpu_regs.pc);
        maincpu_reset_fetch_window();
    }
}

void maincpu_service_requests(uint64_t iteration_clk)
{
    interrupt_status_t *st = maincpu_int_status;
    uint32_t flags = st->pending_flags;

    // A jammed CPU loses its NMI and IRQ requests on each pass; of the requests, only a reset
    // releases it.
    if (maincpu_jammed) {
        st->irq_hold_clk = INTERRUPT_CLOCK_NONE;
        st->pending_flags &= ~(INTERRUPT_FLAG_NMI | IRQ_LINES);
        flags = st->pending_flags;
        if (flags & INTERRUPT_FLAG_RESET) {
            maincpu_jammed = 0;
        }
    }
    // The line has dropped and the hold time is over. The local copy must lose the bit too, or
    // check_interrupts would still take the IRQ.
    if ((flags & IRQ_LINES) == INTERRUPT_FLAG_IRQ_PENDING && st->irq_hold_clk <= maincpu_clock) {
        st->pending_flags &= ~INTERRUPT_FLAG_IRQ_PENDING;
        flags &= ~INTERRUPT_FLAG_IRQ_PENDING;
        st->irq_hold_clk = INTERRUPT_CLOCK_NONE;
    }
    if (flags == 0) {
        return;
    }

    if (flags & (INTERRUPT_FLAG_NMI | IRQ_LINES)) {
        check_interrupts(st, flags);
    }
    if (flags & INTERRUPT_FLAG_TRAP) {
        interrupt_run_traps(st, (uint16_t)maincpu_regs.pc);
        maincpu_reset_fetch_window();
    }
    // Tests the live flags, not the copy, so a reset requested by a trap just run is served in
    // this pass.
    if (st->pending_flags & INTERRUPT_FLAG_RESET) {
        maincpu_do_reset(iteration_clk);
    }
    if (flags & INTERRUPT_FLAG_MONITOR) {
        service_monitor();
    }
    if (flags & INTERRUPT_FLAG_DMA) {
        interrupt_ack_dma(st);
        maincpu_reset_fetch_window();
    }
    if ((st->pending_flags & IRQ_LINES) == INTERRUPT_FLAG_IRQ_PENDING) {
        st->pending_flags &= ~INTERRUPT_FLAG_IRQ_PENDING;
    }
    alarm_context_dispatch(maincpu_alarm_context, maincpu_clock);
}

void maincpu_do_jam(uint64_t iteration_clk)
{
    maincpu_jammed = 1;
    // Takes back the two cycles of the JAM fetch. The default answer then adds one, so a jammed
    // CPU advances one cycle per iteration and alarms still come due.
    maincpu_clock -= 2;

    int answer = machine_jam("   Main CPU: JAM at $%04X   ", (unsigned int)(maincpu_regs.pc & 0xffff));
    switch (answer) {
        case JAM_MONITOR:
            monitor_open(MAINCPU_MEMSPACE);
            maincpu_reset_fetch_window();
            break;
        case JAM_HARD_RESET:
            machine_powerup();
            maincpu_do_reset(iteration_clk);
            break;
        case JAM_RESET:
            maincpu_do_reset(iteration_clk);
            break;
        default:
            maincpu_clock += 1;
            break;
    }
}

int maincpu_do_trap(uint32_t *word, uint64_t iteration_clk)
{
    // Where ROM traps are not allowed, the opcode is an ordinary JAM.
    if (!mem_rom_trap_allowed((uint16_t)maincpu_regs.pc)) {
        maincpu_do_jam(iteration_clk);
        return 0;
    }
    int r = traps_handler();
    if (r == 0) {
        maincpu_reset_fetch_window();
        return 0;
    }
    if (r == -1) {
        maincpu_do_jam(iteration_clk);
        return 0;
    }
    maincpu_clock -= 2;
    maincpu_reset_fetch_window();
    *word = (uint32_t)r & 0xffffff;
    // The loop jumps straight to the dispatch and skips its own assignment, so the replacement
    // opcode is noted here. A word of $FFD220 is JSR $FFD2 and leaves $20.
    maincpu_opcode_info = *word & 0xff;
    return 1;
}
