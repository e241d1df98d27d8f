/*
 * maincpu.h - The 6510 main CPU of the C64: the instruction loop, its state
 * and the CPU module (settings, snapshot, monitor interface).
 */

#ifndef OKRA_C64_MAINCPU_H
#define OKRA_C64_MAINCPU_H

#include <cstdint>

#include "c64/cpu/mos6510.h"

struct alarm_context_s;
struct interrupt_status_s;
struct monitor_interface_s;
struct snapshot_s;

/* Timing bits of maincpu_opcode_info (bits 0-7 hold the opcode). */
#ifndef OPCODE_INFO_DELAY
#define OPCODE_INFO_DELAY     0x100u   /* taken branch within its page: +1 cycle */
#endif
#ifndef OPCODE_INFO_I_SET
#define OPCODE_INFO_I_SET     0x200u   /* SEI/PLP set I: a due IRQ still goes through */
#endif
#ifndef OPCODE_INFO_I_CLEARED
#define OPCODE_INFO_I_CLEARED 0x400u   /* CLI/PLP cleared I: the IRQ waits one instruction */
#endif

/* --- CPU state shared with the rest of the program --- */
extern uint64_t maincpu_clock;
extern uint32_t maincpu_pc;
extern mos6510_regs_t maincpu_regs;
extern struct interrupt_status_s *maincpu_int_status;
extern struct alarm_context_s *maincpu_alarm_context;
extern struct monitor_interface_s *maincpu_monitor_interface;
extern uint32_t maincpu_opcode_info;
/* Clock at the start of the instruction in progress (of its opcode fetch),
   or of the interrupt sequence while one runs: with the opcode it places the
   instruction's write cycles, which a DMA that begins on them lets finish. */
extern uint64_t maincpu_instruction_clk;

/* Direct-read window of the fast opcode fetch: base[a] is the byte at a,
   valid for maincpu_fetch_start <= pc < maincpu_fetch_limit (0 = none). */
extern uint8_t *maincpu_fetch_base;
extern uint32_t maincpu_fetch_start;
extern uint32_t maincpu_fetch_limit;

extern uint8_t maincpu_jammed;
extern uint8_t maincpu_jam_opcode;
/* 0 = no limit; else the program ends once the clock has passed it. */
extern uint64_t maincpu_cycle_limit;
extern uint8_t maincpu_loop_running;
extern uint32_t maincpu_last_pc;

/* The per-instruction hooks other modules switch on, one bit each, so that
   the loop's common path tests a single word.  Each module keeps its own flag
   for its readers and sets it through its setter, which calls
   maincpu_hooks_set; the loop also takes the word again from the flags
   when it starts and whenever it has served requests. */
#define MAINCPU_HOOK_PROFILER    0x01u
#define MAINCPU_HOOK_MEMMAP      0x02u
#define MAINCPU_HOOK_CPUHISTORY  0x04u
#define MAINCPU_HOOK_AUTOSTART   0x08u
#define MAINCPU_HOOK_CPMCART     0x10u
/* Set by the loop itself: the memory map's recording has changed under it. */
#define MAINCPU_HOOK_SWITCH      0x20u
/* Set while a sleeping hook also waits for the program counter: see
   maincpu_hooks_sleep_while_pc_in. */
#define MAINCPU_HOOK_PCWATCH     0x40u
extern uint32_t maincpu_hooks;
/* Sets or clears bits of maincpu_hooks (a sleeping bit among them is awake
   or off from then on). */
void maincpu_hooks_set(uint32_t bits, int on);
/* Recomputes maincpu_hooks from the modules' flags, the sleeping hooks awake. */
void maincpu_hooks_sync(void);

/* A hook whose next steps would find nothing new sleeps: its bit leaves
   maincpu_hooks until something it looks at can have changed.  Every call
   that may change the registers kept in maincpu_regs wakes the sleeping hooks
   (the requests through maincpu_hooks_sync, BRK, JAM and traps themselves);
   the modules whose state they read wake them too (stores into watched RAM,
   see mem_store_watch_set, and the typed-text queue). */
extern uint32_t maincpu_hooks_sleeping;
void maincpu_hooks_sleep(uint32_t bits);
/* Sleeps them until the end of the first instruction at which the clock has
   reached clk as well (the loop folds the earliest such clock into the one
   it stops at; ~0 none). */
extern uint64_t maincpu_hooks_wake_clk;
void maincpu_hooks_sleep_until(uint32_t bits, uint64_t clk);
/* Sleeps them as maincpu_hooks_sleep does, and wakes them also at the end
   of the first instruction after which the program counter lies in a 2 KiB
   block ($0000-$07FF is block 0) whose bit in quiet_blocks is clear: the
   loop tests the counter in line and calls out only then. */
extern uint32_t maincpu_pc_quiet_blocks;
void maincpu_hooks_sleep_while_pc_in(uint32_t bits, uint32_t quiet_blocks);
static inline void maincpu_hooks_wake(void)
{
    maincpu_hooks = (maincpu_hooks | maincpu_hooks_sleeping) & ~MAINCPU_HOOK_PCWATCH;
    maincpu_hooks_sleeping = 0;
}

/* Read-modify-write indication for the chip cores; always 0 here, since the
   instructions make their old-value write themselves. */
extern int maincpu_rmw_active;

/* --- The loop --- */
[[noreturn]] void maincpu_mainloop(void);
void maincpu_resync_fetch_window(void);

/* --- Module --- */
int maincpu_resources_init(void);
int maincpu_cmdline_options_init(void);
int set_log_level_ane(int value, void *param);
int set_log_level_lxa(int value, void *param);
void maincpu_init(void);
void maincpu_early_init(void);
struct monitor_interface_s *maincpu_monitor_interface_init(void);
void maincpu_shutdown(void);
void maincpu_reset(void);

int maincpu_snapshot_write(struct snapshot_s *s);
int maincpu_snapshot_read(struct snapshot_s *s);

/* Accessors of the exported register set, for traps. */
void maincpu_set_pc(uint32_t value);
void maincpu_set_a(int value);
void maincpu_set_x(int value);
void maincpu_set_y(int value);
void maincpu_set_sign(int flag);
void maincpu_set_zero(int flag);
void maincpu_set_carry(int flag);
void maincpu_set_interrupt(int flag);
uint32_t maincpu_get_pc(void);
uint8_t maincpu_get_a(void);
uint8_t maincpu_get_x(void);
uint8_t maincpu_get_y(void);
uint8_t maincpu_get_sp(void);

#endif

#include "framework/core/log.h"
// The main CPU's log channel.
extern log_t maincpu_log;
