// The utility cartridges with one fixed ROM of 2 to 16 KiB whose registers
// only switch it on or off: Blackbox V3 and V4, BIS-Plus, BMP Data Turbo
// 2000, MACH 5, Warp Speed, Simons' BASIC, Westermann Learning, REX Utility,
// ZIPP-CODE 48 and Mikro Assembler. None of them can freeze.
#pragma once

#include "cart/core/c64carthooks_table.h"
#include "cart/core/cart_entries.h"

CART_CRT_MODULE_ENTRIES(blackbox3)
CART_CRT_MODULE_ENTRIES(blackbox4)
CART_CRT_MODULE_ENTRIES(bisplus)
CART_CRT_MODULE_ENTRIES(bmpdataturbo)
CART_CRT_MODULE_ENTRIES(mach5)
CART_CRT_MODULE_ENTRIES(warpspeed)
CART_CRT_MODULE_ENTRIES(simon)
CART_CRT_MODULE_ENTRIES(westermann)
CART_CRT_MODULE_ENTRIES(rexutil)
CART_CRT_MODULE_ENTRIES(zippcode48)
CART_CRT_MODULE_ENTRIES(mikroass)

// The resets of the carts that have one, and ZIPP-CODE 48's ROML read.
extern const cart_extra_hooks_t bmpdataturbo_extra_hooks;
extern const cart_extra_hooks_t warpspeed_extra_hooks;
extern const cart_extra_hooks_t zippcode48_extra_hooks;
