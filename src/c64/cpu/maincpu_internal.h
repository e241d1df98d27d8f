/*
 * maincpu_internal.h - Shared between the files of the main CPU: the request
 * handling that runs outside the hot loop on the exported register set, and
 * a bounded run of the loop for tests and tools.
 */

#ifndef OKRA_C64_MAINCPU_INTERNAL_H
#define OKRA_C64_MAINCPU_INTERNAL_H

#include <cstdint>

#include "framework/core/log.h"

extern log_t maincpu_log;

/* Steps between alarms and the fetch when a request is pending or the CPU is
   jammed: interrupts, traps, reset, monitor, DMA.  Works on maincpu_regs. */
void maincpu_service_requests(uint64_t iteration_clk);

/* The reset sequence (clock 6, machine reset, PC from $FFFC). */
void maincpu_do_reset(uint64_t iteration_clk);

/* BRK with the fetch started at fetch_clk. */
void maincpu_do_brk(uint64_t fetch_clk);

/* A JAM opcode. */
void maincpu_do_jam(uint64_t iteration_clk);

/* The trap opcode $02: 0 when handled, else 1 with *word set to the
   instruction to execute in its place. */
int maincpu_do_trap(uint32_t *word, uint64_t iteration_clk);

/* Sets an empty window and recomputes it for the exported PC. */
void maincpu_reset_fetch_window(void);

/* Runs n iterations of the loop (registers imported from and exported to
   maincpu_regs), without the start-up reset of maincpu_mainloop. */
void maincpu_run_instructions(uint64_t n);

/* The two builds of the loop: with the memory map recording and without.
   Each runs count instructions (bounded) or for ever, and returns false
   early, registers exported, when the recording has changed; then
   maincpu_loop_resume says whether the other loop goes on between the
   requests and the fetch of the iteration begun at maincpu_loop_resume_clk. */
bool maincpu_loop_recording(uint64_t &count, bool bounded);
bool maincpu_loop_plain(uint64_t &count, bool bounded);
extern uint8_t maincpu_loop_resume;
extern uint64_t maincpu_loop_resume_clk;

#endif
