// Magic Desk: up to 128 banks of 8 KiB at $8000, register at $DE00.
#pragma once

#include "cart/core/cart_entries.h"

CART_CRT_MODULE_ENTRIES(magicdesk)
int magicdesk_dump(void);
