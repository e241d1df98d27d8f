/*
 * c64mem_deps.h - What the memory map calls in the VIC-II, the cartridge
 * system, the monitor, the tape port, the CIA glue and the RAM expansions.
 * Private to the memory-map files.
 */

#ifndef OKRA_C64_C64MEM_DEPS_H
#define OKRA_C64_C64MEM_DEPS_H

#include <cstdint>

#include "c64/memory/mem.h"

/* VIC-II */
#include "video/vicii/vicii.h"

/* Cartridge system */
#include "cart/core/cartridge.h"

/* Monitor */
#include "monitor/monitor.h"

/* Tape port */
#include "storage/tape/tapeport.h"

/* CIA glue */
#include "c64/bus/c64cia.h"

/* RAM power-on pattern */
#include "framework/machine/ram.h"

/* RAM expansions and the REU trigger */
#include "c64/memory/c64memhacks.h"
#include "cart/ramexp/reu.h"

#endif
