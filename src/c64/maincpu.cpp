/*
 * maincpu.cpp - The 6510 main CPU loop: alarms, pending requests, the opcode
 * fetch (through the direct-read window when it can), dispatch of the 256
 * instructions and the end-of-instruction hooks.
 *
 * The registers live in locals while the loop runs; every call that may look
 * at them gets them exported to maincpu_regs first and imported afterwards.
 */

#include "c64/maincpu.h"

#include <cstring>

#include "c64/maincpu_deps.h"
#include "c64/maincpu_internal.h"
#include "c64/mem.h"
#include "c64/mos6510_ops.h"
#include "framework/alarm.h"
#include "framework/archdep.h"
#include "framework/interrupt.h"
#include "framework/log.h"
#include "framework/machine.h"

uint64_t maincpu_clock = 0;
uint32_t maincpu_pc = 0;
mos6510_regs_t maincpu_regs;
alarm_context_t *maincpu_alarm_context = nullptr;
monitor_interface_s *maincpu_monitor_interface = nullptr;
uint32_t maincpu_opcode_info = 0;
uint8_t *maincpu_fetch_base = nullptr;
uint32_t maincpu_fetch_start = 0;
uint32_t maincpu_fetch_limit = 0;
uint8_t maincpu_jammed = 0;
uint8_t maincpu_jam_opcode = 0;
uint64_t maincpu_cycle_limit = 0;
uint8_t maincpu_loop_running = 0;
uint32_t maincpu_last_pc = 0;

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

void maincpu_window_update(uint32_t pc)
{
    mem_mmu_translate(pc & 0xffff, &maincpu_fetch_base, &maincpu_fetch_start, &maincpu_fetch_limit);
}

void maincpu_resync_fetch_window(void)
{
    if (maincpu_loop_running) {
        maincpu_window_update(maincpu_pc);
    }
}

void maincpu_reset_fetch_window(void)
{
    maincpu_fetch_start = 0;
    maincpu_fetch_limit = 0;
    maincpu_pc = maincpu_regs.pc & 0xffff;
    maincpu_window_update(maincpu_pc);
}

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

/* Fetches the instruction word at c.pc: opcode, operand 1, operand 2.  The
   direct-read window needs no memory handler (the opcode fetch is recorded in
   the memory map directly); the slow path reads through the read table with
   the memory-map state marking the opcode as an execute and the operand bytes
   as not to be recorded. */
CPU_INLINE uint32_t fetch(const cpu_regs_t &c)
{
    uint32_t pc = c.pc;
    if ((int32_t)pc < (int32_t)maincpu_fetch_limit) {
        uint32_t w;
        std::memcpy(&w, maincpu_fetch_base + pc, sizeof w);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        w = __builtin_bswap32(w);
#endif
        w &= 0xffffff;
        CLK_ADD(fetch_length.cycles[w & 0xff]);
        monitor_memmap_store(pc, memmap_read_kind(pc) >> 2);
        return w;
    }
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

CPU_INLINE void end_of_instruction(uint64_t fetch_clk)
{
    if (profiler_enabled) {
        profiler_add_cycles((uint16_t)(maincpu_clock - fetch_clk), 0);
    }
    maincpu_int_status->steal_count = 0;
    if (maincpu_cycle_limit != 0 && maincpu_clock > maincpu_cycle_limit) {
        log_error(LOG_DEFAULT, "cycle limit reached.");
        archdep_okra_exit(1);
    }
    autostart_advance();
    cpmcart_check_run();
}

#define DO_BRK                          \
    do {                                \
        export_regs(c);                 \
        maincpu_do_brk(fetch_clk);      \
        import_regs(c);                 \
    } while (0)

#define DO_JAM                          \
    do {                                \
        export_regs(c);                 \
        maincpu_do_jam(iteration_clk);  \
        import_regs(c);                 \
    } while (0)

#define DO_TRAP                                             \
    do {                                                    \
        export_regs(c);                                     \
        int redo = maincpu_do_trap(&w, iteration_clk);      \
        import_regs(c);                                     \
        if (redo) {                                         \
            goto dispatch;                                  \
        }                                                   \
    } while (0)

template <bool bounded>
static void cpu_run(uint64_t count)
{
    cpu_regs_t c;
    import_regs(c);

    for (;;) {
        if (bounded && count-- == 0) {
            break;
        }
        uint64_t iteration_clk = maincpu_clock;

        alarm_context_dispatch(maincpu_alarm_context, maincpu_clock);

        if (maincpu_int_status->pending_flags != 0 || maincpu_jammed) {
            export_regs(c);
            maincpu_service_requests(iteration_clk);
            import_regs(c);
        }

        uint64_t fetch_clk = maincpu_clock;
        if (profiler_enabled) {
            profiler_update_context((uint16_t)c.pc);
        }
        maincpu_last_pc = c.pc;

        uint32_t w = fetch(c);
        if (maincpu_jammed) {
            w = maincpu_jam_opcode;
        } else {
            maincpu_jam_opcode = (uint8_t)w;
        }
        monitor_cpuhistory_store(fetch_clk, c.pc, w & 0xff, OP1(w), OP2(w), c.a, c.x, c.y, c.sp,
                                 cpu_status(c), MAINCPU_MEMSPACE);
        maincpu_opcode_info = w & 0xff;
        maincpu_pc = c.pc;

dispatch:
        switch (w & 0xff) {
#include "c64/mos6510_dispatch.h"
        }
        c.pc &= 0xffff;

        end_of_instruction(fetch_clk);
    }

    export_regs(c);
}

void maincpu_run_instructions(uint64_t n)
{
    cpu_run<true>(n);
}

void maincpu_mainloop(void)
{
    maincpu_loop_running = 1;
    machine_trigger_reset(MACHINE_RESET_MODE_SOFT);
    maincpu_regs = mos6510_regs_t{};
    cpmcart_check_run();
    for (;;) {
        cpu_run<false>(0);
    }
}
