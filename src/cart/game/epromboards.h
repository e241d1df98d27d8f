// EPROM boards: Dela EP64, Dela EP7x8, Dela EP256 and the REX 256K EPROM
// cartridge, each an 8 KiB base ROM with EPROM banks behind it at $8000.
#pragma once

#include "cart/core/cart_entries.h"

#define EPROMBOARD_ENTRIES(prefix)   \
    CART_CRT_MODULE_ENTRIES(prefix) \
    int prefix##_dump(void);

EPROMBOARD_ENTRIES(delaep64)
EPROMBOARD_ENTRIES(delaep7x8)
EPROMBOARD_ENTRIES(delaep256)
EPROMBOARD_ENTRIES(rexep256)

#undef EPROMBOARD_ENTRIES
