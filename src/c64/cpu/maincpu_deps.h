/*
 * maincpu_deps.h - What the main CPU loop calls in the monitor, the profiler,
 * the KERNAL traps, autostart and the CP/M cartridge.  Private to the CPU files.
 */

#ifndef OKRA_C64_MAINCPU_DEPS_H
#define OKRA_C64_MAINCPU_DEPS_H

#include <cstdint>

/* Monitor: memory map, CPU history, stepping and checkpoints. */
#include "monitor/monitor.h"

/* CPU profiler. */
#include "framework/core/profiler.h"

/* KERNAL traps. */
#include "framework/core/traps.h"

/* Autostart. */
#include "storage/autostart/autostart.h"

/* CP/M cartridge: runs the Z80 while it owns the bus. */
#include "cart/cpm/cpmcart.h"

/* Memory-space number of the computer in the monitor. */
#define MAINCPU_MEMSPACE 1

/* Bits of the monitor's request mask of the computer's memory space. */
#define MAINCPU_MASK_EXEC  1
#define MAINCPU_MASK_LOAD_STORE 2
#define MAINCPU_MASK_STEP  4

#endif
