/*
 * maincpu_loop.h - The 6510 main CPU loop: alarms, pending requests, the opcode
 * fetch (through the direct-read window when it can), dispatch of the 256
 * instructions and the end-of-instruction hooks.  Built twice, with the
 * monitor's memory map recording (MAINCPU_MEMMAP_FIXED 1) and without (0), so
 * that no memory access tests the recording; maincpu.cpp runs the loop that
 * fits and the loops hand over to each other when the recording changes.
 *
 * The registers live in locals while the loop runs; every call that may look
 * at them gets them exported to maincpu_regs first and imported afterwards.
 * The common iteration tests the alarm clock, the pending requests and the
 * hooks word maincpu_hooks (after the fetch and after the instruction);
 * everything else (requests, JAM, profiler, monitor recorders, autostart,
 * CP/M cartridge) runs out of line, only while its bit says so, except the
 * range test of the program counter for a hook that sleeps on it.
 *
 * Included once by each of the two loop files, with MAINCPU_MEMMAP_FIXED and
 * MAINCPU_LOOP_NAME (the function it defines) set.
 */

#include <cstring>

#include "c64/cpu/maincpu.h"
#include "c64/cpu/maincpu_deps.h"
#include "c64/cpu/maincpu_internal.h"
#include "c64/memory/mem.h"
#include "c64/cpu/mos6510_ops.h"
#include "framework/core/alarm.h"
#include "framework/host/archdep.h"
#include "framework/core/interrupt.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"

/* The hooks after the fetch and those at the end of an instruction. */
static constexpr uint32_t FETCH_HOOKS =
    MAINCPU_HOOK_PROFILER | MAINCPU_HOOK_MEMMAP | MAINCPU_HOOK_CPUHISTORY;
/* The hooks while the monitor is closed and nothing else runs. */
static constexpr uint32_t RECORDING_HOOKS = MAINCPU_HOOK_MEMMAP | MAINCPU_HOOK_CPUHISTORY;
static constexpr uint32_t END_HOOKS = MAINCPU_HOOK_PROFILER | MAINCPU_HOOK_AUTOSTART | MAINCPU_HOOK_CPMCART
                                      | MAINCPU_HOOK_SWITCH | MAINCPU_HOOK_PCWATCH;
/* The fetch hooks this loop runs inline: the recorders, or none. */
static constexpr uint32_t LOOP_FETCH_HOOKS = MAINCPU_MEMMAP_FIXED ? RECORDING_HOOKS : 0;

/* True when the memory map's recording has changed from what this loop was
   built for. */
CPU_INLINE bool loop_is_stale(void)
{
    return ((maincpu_hooks & MAINCPU_HOOK_MEMMAP) != 0) != (MAINCPU_MEMMAP_FIXED != 0);
}

/* Opcodes whose fetch takes a two-byte operand: low nibble $C-$F, and low
   nibble 9 or B with an odd high nibble (absolute, absolute,X/Y). */
static constexpr bool two_byte_operand(unsigned int op)
{
    unsigned int lo = op & 0x0f, hi = op >> 4;
    return lo >= 0x0c || ((hi & 1) && (lo == 0x09 || lo == 0x0b));
}

static constexpr struct fetch_length_table {
    uint8_t cycles[256];
    constexpr fetch_length_table() : cycles()
    {
        for (unsigned int i = 0; i < 256; i++) {
            cycles[i] = two_byte_operand(i) ? 3 : 2;
        }
    }
} fetch_length;

CPU_INLINE void export_regs(const cpu_regs_t &c)
{
    maincpu_regs.pc = c.pc;
    maincpu_regs.a = c.a;
    maincpu_regs.x = c.x;
    maincpu_regs.y = c.y;
    maincpu_regs.sp = c.sp;
    maincpu_regs.p = c.p;
    maincpu_regs.n_byte = c.n;
    maincpu_regs.z_byte = c.z;
    maincpu_pc = c.pc;
}

CPU_INLINE void import_regs(cpu_regs_t &c)
{
    c.pc = maincpu_regs.pc & 0xffff;
    c.a = maincpu_regs.a;
    c.x = maincpu_regs.x;
    c.y = maincpu_regs.y;
    c.sp = maincpu_regs.sp;
    c.p = maincpu_regs.p;
    c.n = maincpu_regs.n_byte;
    c.z = maincpu_regs.z_byte;
}

/* The fetch through the read table, outside the window. */
static __attribute__((noinline)) uint32_t fetch_slow(uint32_t pc)
{
    monitor_memmap_state |= MEMMAP_STATE_OPCODE | MEMMAP_STATE_INSTR;
    uint32_t op = cpu_fetch_read(pc);
    CLK_ADD(1);
    uint32_t op1 = cpu_fetch_read(pc + 1);
    CLK_ADD(1);
    uint32_t op2 = 0;
    if (fetch_length.cycles[op] == 3) {
        op2 = cpu_fetch_read(pc + 2);
        CLK_ADD(1);
    }
    monitor_memmap_state &= (uint8_t)~(MEMMAP_STATE_OPCODE | MEMMAP_STATE_INSTR);
    return op | (op1 << 8) | (op2 << 16);
}

/* Fetches the instruction word at pc: opcode, operand 1, operand 2.  The
   direct-read window needs no memory handler (the recording loop marks the
   opcode fetch in the memory map here, the other loop's hooks do while the
   map records); the slow path reads through the read table with
   the memory-map state marking the opcode as an execute and the operand bytes
   as not to be recorded. */
CPU_INLINE uint32_t fetch(uint32_t pc)
{
    if (__builtin_expect((int32_t)pc < (int32_t)maincpu_fetch_limit, 1)) {
        uint32_t w;
        std::memcpy(&w, maincpu_fetch_base + pc, sizeof w);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        w = __builtin_bswap32(w);
#endif
        w &= 0xffffff;
        CLK_ADD(fetch_length.cycles[w & 0xff]);
        if (MAINCPU_MEMMAP_FIXED) {
            monitor_memmap_mark(pc, mem_memmap_read_kind[(pc >> 12) & 15] >> 2);
        }
        return w;
    }
    return fetch_slow(pc);
}

/* The instruction into the CPU history: the raw registers and flag bytes,
   put together into the status byte only when the monitor shows them.  The
   fetch has masked w to the three instruction bytes. */
CPU_INLINE void history_store(uint64_t fetch_clk, const cpu_regs_t &c, uint32_t w)
{
    monitor_cpuhistory_slot_t &e = monitor_cpuhistory_advance();
    e.clock = fetch_clk;
    e.code = w | ((uint32_t)MAINCPU_MEMSPACE << 24);
    e.address = (uint16_t)c.pc;
    e.a = (uint8_t)c.a;
    e.x = (uint8_t)c.x;
    e.y = (uint8_t)c.y;
    e.sp = (uint8_t)c.sp;
    e.p = (uint8_t)(c.p | P_UNUSED);
    e.n = (uint8_t)c.n;
    e.z = (uint8_t)c.z;
}

/* The monitor's recorders after the fetch: the opcode fetch from the window
   goes into the memory map as an execute (the slow fetch has recorded its
   reads itself, and in the loop built for the recording the fetch has marked
   it), the instruction into the CPU history (a jammed CPU's JAM each time
   it is fetched again).  Both are inline stores, so that the loop keeps its
   registers while the monitor is closed and they record. */
CPU_INLINE void recorders(uint64_t fetch_clk, const cpu_regs_t &c, uint32_t w, uint32_t hooks)
{
    uint32_t pc = c.pc;
    if (!MAINCPU_MEMMAP_FIXED && (hooks & MAINCPU_HOOK_MEMMAP) && (int32_t)pc < (int32_t)maincpu_fetch_limit) {
        monitor_memmap_mark(pc, mem_memmap_read_kind[pc >> 12] >> 2);
    }
    if (hooks & MAINCPU_HOOK_CPUHISTORY) {
        history_store(fetch_clk, c, w);
    }
}

/* The profiler's context and the recorders, after the fetch, when the hooks
   are not the ones this loop expects.  A memory map that has started or
   stopped recording meanwhile (not through the requests, after which the
   loop hands over at once) takes the loop of its own state from the end of
   the instruction on. */
static __attribute__((noinline)) void fetch_hooks(uint64_t fetch_clk, const cpu_regs_t &c, uint32_t w)
{
    uint32_t hooks = maincpu_hooks & FETCH_HOOKS;
    if (profiler_enabled) {
        profiler_update_context((uint16_t)c.pc);
    }
    recorders(fetch_clk, c, w, hooks);
    if (loop_is_stale()) {
        maincpu_hooks |= MAINCPU_HOOK_SWITCH;
    }
}

static __attribute__((noinline, cold)) void cycle_limit_reached(void)
{
    log_error(LOG_DEFAULT, "cycle limit reached.");
    archdep_okra_exit(1);
}

/* True when the program counter lies in a block where the hooks that sleep
   on it need not wake. */
CPU_INLINE bool pc_is_quiet(uint32_t pc)
{
    return (maincpu_pc_quiet_blocks >> (pc >> 11)) & 1;
}

/* The end of an instruction while the profiler, autostart or the CP/M
   cartridge has something to do, or the program counter wakes a sleeping
   hook: all of their steps, in their order, before the instruction at pc.
   True when the Z80 is to take the bus: the loop runs it with its registers
   exported. */
static __attribute__((noinline)) bool end_of_instruction_hooks(uint64_t fetch_clk, uint32_t pc)
{
    if (profiler_enabled) {
        profiler_add_cycles((uint16_t)(maincpu_clock - fetch_clk), 0);
    }
    maincpu_int_status->steal_count = 0;
    if (maincpu_cycle_limit != 0 && maincpu_clock > maincpu_cycle_limit) {
        cycle_limit_reached();
    }
    if (maincpu_clock >= maincpu_hooks_wake_clk) {
        maincpu_hooks_wake_clk = ~(uint64_t)0;
        maincpu_stop_clk_moved = 1;
        maincpu_hooks_wake();
    }
    if ((maincpu_hooks & MAINCPU_HOOK_PCWATCH) && !pc_is_quiet(pc)) {
        maincpu_hooks_wake();
    }
    if (maincpu_hooks & MAINCPU_HOOK_AUTOSTART) {
        autostart_advance(pc);
    }
    return cpmcart_active_cpu != 0 || (maincpu_hooks & MAINCPU_HOOK_SWITCH) || maincpu_stop_clk_moved;
}

/* The clock above which the loop stops to look: the cycle limit, or the
   clock before the one a sleeping hook waits for, or never.  The loop keeps
   it in a local, taken again whenever it serves requests or it moves. */
CPU_INLINE uint64_t cycle_stop_clk(void)
{
    uint64_t limit = maincpu_cycle_limit != 0 ? maincpu_cycle_limit : ~(uint64_t)0;
    return maincpu_hooks_wake_clk - 1 < limit ? maincpu_hooks_wake_clk - 1 : limit;
}

/* The hooks word loaded once more (the compiler keeps no copy of the first
   load for it, so that the common path tests the word in memory). */
CPU_INLINE uint32_t hooks_read_again(void)
{
    return __atomic_load_n(&maincpu_hooks, __ATOMIC_RELAXED);
}

/* The end of an instruction, the next one at c.pc.  A hook asleep until the
   program counter leaves its blocks costs only the range test while it
   stays in them. */
CPU_INLINE bool end_of_instruction(uint64_t fetch_clk, const cpu_regs_t &c, uint64_t stop_clk,
                                   interrupt_status_t *ints)
{
    if (__builtin_expect((maincpu_hooks & END_HOOKS) != 0, 0)
        && (!pc_is_quiet(c.pc) || (hooks_read_again() & END_HOOKS) != MAINCPU_HOOK_PCWATCH)) {
        return end_of_instruction_hooks(fetch_clk, c.pc);
    }
    ints->steal_count = 0;
    if (__builtin_expect(maincpu_clock > stop_clk, 0)) {
        /* the cycle limit, or a sleeping hook's clock has come */
        return end_of_instruction_hooks(fetch_clk, c.pc);
    }
    return false;
}

/* The Z80's turn on the bus, with the registers exported; afterwards the
   registers, the stop clock and the hooks are taken again.  True when the
   loop no longer fits the memory map's recording. */
CPU_INLINE bool after_z80_turn(cpu_regs_t &c, uint64_t &stop_clk)
{
    cpmcart_check_run();
    import_regs(c);
    stop_clk = cycle_stop_clk();
    maincpu_hooks_sync();
    return loop_is_stale();
}

/* A call that works on the exported registers. */
#define ON_EXPORTED(call)   \
    do {                    \
        export_regs(c);     \
        call;               \
        import_regs(c);     \
    } while (0)

#define DO_BRK ON_EXPORTED(maincpu_do_brk(fetch_clk))
#define DO_JAM ON_EXPORTED(maincpu_do_jam(iteration_clk))

#define DO_TRAP                                             \
    do {                                                    \
        export_regs(c);                                     \
        uint32_t trap_word = w;                             \
        int redo = maincpu_do_trap(&trap_word, iteration_clk); \
        w = trap_word;                                      \
        import_regs(c);                                     \
        if (redo) {                                         \
            goto dispatch;                                  \
        }                                                   \
    } while (0)

/* True when the only request is an IRQ that the I flag holds off (and SEI
   or PLP has not just set I): then serving the requests would change
   nothing, and the loop need not export its registers for it. */
CPU_INLINE bool irq_masked_only(uint32_t flags, const cpu_regs_t &c)
{
    return (flags & ~(INTERRUPT_FLAG_IRQ | INTERRUPT_FLAG_IRQ_PENDING)) == 0
           && (flags & INTERRUPT_FLAG_IRQ) && !maincpu_jammed && (c.p & P_INTERRUPT)
           && !(maincpu_opcode_info & OPCODE_INFO_I_SET);
}

/* The labels of the 256 opcodes in the loop, for the dispatch jump. */
#define OP_ROW(h)                                                                  \
    &&op_0x##h##0, &&op_0x##h##1, &&op_0x##h##2, &&op_0x##h##3, &&op_0x##h##4,     \
    &&op_0x##h##5, &&op_0x##h##6, &&op_0x##h##7, &&op_0x##h##8, &&op_0x##h##9,     \
    &&op_0x##h##A, &&op_0x##h##B, &&op_0x##h##C, &&op_0x##h##D, &&op_0x##h##E,     \
    &&op_0x##h##F

/* Runs until count instructions are done (bounded) or the memory map's
   recording no longer fits this loop: then false, with the registers
   exported and maincpu_loop_resume set when the other loop is to go on
   between the requests and the fetch of the current iteration. */
template <bool bounded>
static bool cpu_run(uint64_t &count)
{
    static const void *const op_table[256] = {
        OP_ROW(0), OP_ROW(1), OP_ROW(2), OP_ROW(3), OP_ROW(4), OP_ROW(5), OP_ROW(6), OP_ROW(7),
        OP_ROW(8), OP_ROW(9), OP_ROW(A), OP_ROW(B), OP_ROW(C), OP_ROW(D), OP_ROW(E), OP_ROW(F),
    };
    /* Made when the machine starts and kept until it shuts down. */
    interrupt_status_t *const ints = maincpu_int_status;
    alarm_context_t *const alarms = maincpu_alarm_context;
    cpu_regs_t c;
    import_regs(c);
    uint64_t stop_clk = cycle_stop_clk();  /* the hooks were synced by the caller */
    uint64_t iteration_clk;
    uint64_t fetch_clk;
    uint32_t w;
    if (maincpu_loop_resume) {
        maincpu_loop_resume = 0;
        iteration_clk = maincpu_loop_resume_clk;
        goto resume;
    }

    for (;;) {
        if (bounded && count-- == 0) {
            break;
        }
        iteration_clk = maincpu_clock;

        if (__builtin_expect(maincpu_clock >= alarms->earliest_clk, 0)) {
            alarm_context_dispatch(alarms, maincpu_clock);
        }

        if (__builtin_expect((ints->pending_flags | maincpu_jammed) != 0, 0)) {
            if (irq_masked_only(ints->pending_flags, c)) {
                /* An IRQ held off by I (as all through an interrupt
                   handler): no request to serve, only the second alarm
                   dispatch. */
                if (maincpu_clock >= alarms->earliest_clk) {
                    alarm_context_dispatch(alarms, maincpu_clock);
                }
                goto fetch_plain;
            }
            export_regs(c);
            maincpu_service_requests(iteration_clk);
            if (__builtin_expect(cpmcart_active_cpu != 0, 0)) {
                /* a snapshot or the monitor gave the Z80 the bus: the 6510
                   stays frozen before its next instruction */
                if (after_z80_turn(c, stop_clk)) {
                    export_regs(c);
                    return false;
                }
                continue;
            }
            import_regs(c);
            stop_clk = cycle_stop_clk();
            maincpu_hooks_sync();
            if (loop_is_stale()) {
                /* the monitor has opened or closed: the other loop fetches */
                export_regs(c);
                maincpu_loop_resume = 1;
                maincpu_loop_resume_clk = iteration_clk;
                return false;
            }
resume:

            /* Only here can the CPU be jammed: it executes the JAM opcode
               again instead of what it fetches. */
            fetch_clk = maincpu_clock;
            maincpu_last_pc = c.pc;
            w = fetch(c.pc);
            if (maincpu_jammed) {
                /* the history records it too: the JAM at the same PC */
                w = maincpu_jam_opcode;
            } else {
                maincpu_jam_opcode = (uint8_t)w;
            }
        } else {
fetch_plain:
            fetch_clk = maincpu_clock;
            maincpu_last_pc = c.pc;
            w = fetch(c.pc);
            maincpu_jam_opcode = (uint8_t)w;
        }
        if (__builtin_expect((maincpu_hooks & FETCH_HOOKS) != LOOP_FETCH_HOOKS, 0)) {
            fetch_hooks(fetch_clk, c, w);
        } else if (MAINCPU_MEMMAP_FIXED) {
            /* the fetch has marked the memory map */
            recorders(fetch_clk, c, w, MAINCPU_HOOK_CPUHISTORY);
        }
        maincpu_opcode_info = w & 0xff;
        maincpu_instruction_clk = fetch_clk;
        maincpu_pc = c.pc;

dispatch:
        goto *op_table[w & 0xff];

#define OP(n) op_##n:
#define NEXT goto op_done
#include "c64/cpu/mos6510_dispatch.h"
#undef OP
#undef NEXT

op_done:
        c.pc &= 0xffff;

        if (end_of_instruction(fetch_clk, c, stop_clk, ints)) {
            if (maincpu_stop_clk_moved) {
                /* a hook sleeps until a clock, or its clock has come */
                maincpu_stop_clk_moved = 0;
                stop_clk = cycle_stop_clk();
                if (cpmcart_active_cpu == 0 && !(maincpu_hooks & MAINCPU_HOOK_SWITCH)) {
                    continue;
                }
            }
            bool stale;
            if (cpmcart_active_cpu != 0) {
                /* the 6510 is frozen while the Z80 owns the bus; a snapshot
                   or the monitor meanwhile sees its registers as they are */
                export_regs(c);
                stale = after_z80_turn(c, stop_clk);
            } else {
                maincpu_hooks_sync();
                stale = loop_is_stale();
            }
            if (stale) {
                export_regs(c);
                return false;
            }
        }
    }

    export_regs(c);
    return true;
}

bool MAINCPU_LOOP_NAME(uint64_t &count, bool bounded)
{
    return bounded ? cpu_run<true>(count) : cpu_run<false>(count);
}
