// SD-BOX (cartridge id 69): 128 KiB of ROM in 16 KiB banks seen in 16K game
// mode, a control register at $DE00 that selects the bank, switches the
// cartridge off and locks itself, and three bytes of on-chip RAM at
// $DE01-$DE03. A reset unlocks it; the RAM bytes clear only at power-up.
#pragma once

#include "cart/core/cart_entries.h"
#include "cart/core/c64carthooks_table.h"

CART_CRT_MODULE_ENTRIES(sdbox)

extern const cart_extra_hooks_t sdbox_extra_hooks;
