// Five single-ROM freezers without banks: Capture (id 34), KCS Power
// Cartridge (id 2), Snapshot 64 (id 47), Game Killer (id 42) and
// Diashow-Maker (id 52). Each maps its ROM when the freeze button is pressed
// and is left through its own switch.
#pragma once

#include "cart/core/c64carthooks_table.h"
#include "cart/core/cart_entries.h"

CART_CRT_MODULE_ENTRIES(capture)
CART_CRT_MODULE_ENTRIES(kcs)
CART_CRT_MODULE_ENTRIES(snapshot64)
CART_CRT_MODULE_ENTRIES(gamekiller)
CART_CRT_MODULE_ENTRIES(diashowmaker)

extern const cart_extra_hooks_t capture_extra_hooks;
extern const cart_extra_hooks_t kcs_extra_hooks;
extern const cart_extra_hooks_t snapshot64_extra_hooks;
extern const cart_extra_hooks_t gamekiller_extra_hooks;
extern const cart_extra_hooks_t diashowmaker_extra_hooks;
