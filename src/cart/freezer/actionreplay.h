// The Action Replay family (V5, MK4, MK3, MK2) and the Atomic Power: banked
// freezer ROMs with a control register in I/O-1 (the MK2 counts accesses
// instead) and the last page of a bank or of the RAM in I/O-2.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cart/core/c64carthooks_table.h"
#include "cart/core/cart_entries.h"

CART_CRT_MODULE_ENTRIES(actionreplay)
CART_CRT_MODULE_ENTRIES(atomicpower)
CART_CRT_MODULE_ENTRIES(actionreplay4)
CART_CRT_MODULE_ENTRIES(actionreplay3)
CART_CRT_MODULE_ENTRIES(actionreplay2)

extern const cart_extra_hooks_t actionreplay_extra_hooks;
extern const cart_extra_hooks_t atomicpower_extra_hooks;
extern const cart_extra_hooks_t actionreplay4_extra_hooks;
extern const cart_extra_hooks_t actionreplay3_extra_hooks;
extern const cart_extra_hooks_t actionreplay2_extra_hooks;
