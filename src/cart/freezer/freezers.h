// Freeze Frame (id 45), Freeze Frame MK2 (id 77) and Freeze Machine (id 46):
// register-less freezers switched by reads of I/O-1 and I/O-2; the freeze
// button maps their ROM in Ultimax mode.
#pragma once

#include "cart/core/c64carthooks_table.h"
#include "cart/core/cart_entries.h"

CART_CRT_MODULE_ENTRIES(freezeframe)
CART_CRT_MODULE_ENTRIES(freezeframe2)
CART_CRT_MODULE_ENTRIES(freezemachine)

extern const cart_extra_hooks_t freezeframe_extra_hooks;
extern const cart_extra_hooks_t freezeframe2_extra_hooks;
extern const cart_extra_hooks_t freezemachine_extra_hooks;
