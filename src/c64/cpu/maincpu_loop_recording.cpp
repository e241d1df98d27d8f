/*
 * maincpu_loop_recording.cpp - The main CPU loop with the monitor's memory map
 * recording every access.
 */

#define MAINCPU_MEMMAP_FIXED 1
#define MAINCPU_LOOP_NAME maincpu_loop_recording
#include "c64/cpu/maincpu_loop.h"
