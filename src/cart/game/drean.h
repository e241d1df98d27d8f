// Drean: four banks of 8 KiB at $8000, register at $DF00.
#pragma once

#include "cart/core/cart_entries.h"

CART_CRT_MODULE_ENTRIES(drean)
int drean_dump(void);
