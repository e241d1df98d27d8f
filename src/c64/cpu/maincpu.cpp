/*
 * maincpu.cpp - The 6510 main CPU's state, its hooks word and fetch window,
 * and the runs of its loop (maincpu_loop.h): the loop built for the monitor's
 * memory map recording or the one built for it not recording, whichever fits,
 * each handing over to the other when the recording changes.
 */

#include "c64/cpu/maincpu.h"

#include "c64/cpu/maincpu_deps.h"
#include "c64/cpu/maincpu_internal.h"
#include "c64/memory/mem.h"
#include "framework/core/alarm.h"
#include "framework/machine/machine.h"

uint64_t maincpu_clock = 0;
uint32_t maincpu_pc = 0;
mos6510_regs_t maincpu_regs;
alarm_context_t *maincpu_alarm_context = nullptr;
monitor_interface_s *maincpu_monitor_interface = nullptr;
uint32_t maincpu_opcode_info = 0;
uint64_t maincpu_instruction_clk = 0;
uint8_t *maincpu_fetch_base = nullptr;
uint32_t maincpu_fetch_start = 0;
uint32_t maincpu_fetch_limit = 0;
uint8_t maincpu_jammed = 0;
uint8_t maincpu_jam_opcode = 0;
uint64_t maincpu_cycle_limit = 0;
uint8_t maincpu_loop_running = 0;
uint32_t maincpu_last_pc = 0;
uint32_t maincpu_hooks = 0;
uint8_t maincpu_loop_resume = 0;
uint64_t maincpu_loop_resume_clk = 0;

uint32_t maincpu_hooks_sleeping = 0;

void maincpu_hooks_set(uint32_t bits, int on)
{
    maincpu_hooks_sleeping &= ~bits;
    if (on) {
        maincpu_hooks |= bits;
    } else {
        maincpu_hooks &= ~bits;
    }
    if (maincpu_hooks_sleeping == 0) {
        maincpu_hooks &= ~MAINCPU_HOOK_PCWATCH;  // nothing left to wake
    }
}

void maincpu_hooks_sync(void)
{
    uint32_t h = 0;
    h |= profiler_enabled ? MAINCPU_HOOK_PROFILER : 0;
    h |= monitor_memmap_enabled ? MAINCPU_HOOK_MEMMAP : 0;
    h |= monitor_cpuhistory_enabled ? MAINCPU_HOOK_CPUHISTORY : 0;
    h |= autostart_armed ? MAINCPU_HOOK_AUTOSTART : 0;
    h |= cpmcart_active_cpu ? MAINCPU_HOOK_CPMCART : 0;
    maincpu_hooks_sleeping = 0;
    maincpu_hooks = h;
}

void maincpu_hooks_sleep(uint32_t bits)
{
    maincpu_hooks_sleeping |= bits & maincpu_hooks;
    maincpu_hooks &= ~bits;
}

uint32_t maincpu_pc_quiet_blocks = 0;

void maincpu_hooks_sleep_while_pc_in(uint32_t bits, uint32_t quiet_blocks)
{
    maincpu_hooks_sleep(bits);
    if (maincpu_hooks_sleeping != 0) {
        maincpu_pc_quiet_blocks = quiet_blocks;
        maincpu_hooks |= MAINCPU_HOOK_PCWATCH;
    }
}

uint64_t maincpu_hooks_wake_clk = ~(uint64_t)0;
uint8_t maincpu_stop_clk_moved = 0;

void maincpu_hooks_sleep_until(uint32_t bits, uint64_t clk)
{
    maincpu_hooks_sleep(bits);
    if (clk < maincpu_hooks_wake_clk) {
        maincpu_hooks_wake_clk = clk;
        maincpu_stop_clk_moved = 1;
    }
}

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

/* Runs the loop that fits the memory map's recording until it is done. */
static void run_loops(uint64_t count, bool bounded)
{
    for (;;) {
        maincpu_hooks_sync();
        bool done = (maincpu_hooks & MAINCPU_HOOK_MEMMAP) ? maincpu_loop_recording(count, bounded)
                                                          : maincpu_loop_plain(count, bounded);
        if (done) {
            return;
        }
    }
}

void maincpu_run_instructions(uint64_t n)
{
    run_loops(n, true);
}

void maincpu_mainloop(void)
{
    maincpu_loop_running = 1;
    machine_trigger_reset(MACHINE_RESET_MODE_SOFT);
    maincpu_regs = mos6510_regs_t{};
    cpmcart_check_run();
    for (;;) {
        run_loops(0, false);  /* returns only when bounded */
    }
}
