/*
 * maincpu_loop_plain.cpp - The main CPU loop with the monitor's memory map not
 * recording.
 */

#define MAINCPU_MEMMAP_FIXED 0
#define MAINCPU_LOOP_NAME maincpu_loop_plain
#include "c64/cpu/maincpu_loop.h"
