// Fastloader cartridges that switch their ROM off by themselves when the
// computer stops touching them, as a charged timing capacitor would: Epyx
// FastLoad, StarDOS and Super Explode V5.0. Each keeps a named alarm on the
// main CPU's clock that moves its charge or counter.
#pragma once

#include "cart/core/c64carthooks_table.h"
#include "cart/core/cart_entries.h"

// Epyx FastLoad (id 10): 8 KiB at $8000, on for 512 cycles after each ROML or
// $DE00 read.
CART_CRT_MODULE_ENTRIES(epyxfastload)
extern const cart_extra_hooks_t epyxfastload_extra_hooks;
int epyxfastload_dump(void);

// StarDOS (id 31): 8 KiB at $8000 and a KERNAL at $E000 in Ultimax mode; the
// $8000 ROM follows a charge that $DE00 accesses raise and $DF00 accesses
// lower.
CART_CRT_MODULE_ENTRIES(stardos)
extern const cart_extra_hooks_t stardos_extra_hooks;
int stardos_dump(void);

// Super Explode V5.0 (id 48): two 8 KiB banks at $8000, off once a counter
// that rises while nothing touches the cartridge passes 265.
CART_CRT_MODULE_ENTRIES(superexplode5)
extern const cart_extra_hooks_t superexplode5_extra_hooks;
int superexplode5_dump(void);
