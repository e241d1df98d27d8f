// Magic Formel (id 14) and Formel 64 (id 56): ROM at $E000-$FFFF in Ultimax
// mode, switched through a 6821 PIA in I/O-2. The Magic Formel is a freezer
// with 8 KiB of RAM paged into I/O-1; the Formel 64's port A drives parallel
// drive cable 3.
#pragma once

#include "cart/core/c64carthooks_table.h"
#include "cart/core/cart_entries.h"

CART_CRT_MODULE_ENTRIES(magicformel)
CART_CRT_MODULE_ENTRIES(formel64)

extern const cart_extra_hooks_t magicformel_extra_hooks;
extern const cart_extra_hooks_t formel64_extra_hooks;
