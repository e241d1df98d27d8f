// The smaller bank-switching game cartridges: Fun Play, Super Games, C64
// Games System, Dinamic and Magic Desk 16K. Each module keeps its own file;
// they share this header of entry points.
#pragma once

#include "cart/core/cart_entries.h"

#define GAMECART_ENTRIES(prefix)     \
    CART_CRT_MODULE_ENTRIES(prefix) \
    int prefix##_dump(void);

GAMECART_ENTRIES(funplay)
GAMECART_ENTRIES(supergames)
GAMECART_ENTRIES(c64gs)
GAMECART_ENTRIES(dinamic)
GAMECART_ENTRIES(magicdesk16)

#undef GAMECART_ENTRIES

// Silverrock 128 and RGCD, with RGCD's setting, options and reset.
#define GAMECART_ENTRIES2(prefix) \
    CART_MODULE_ENTRIES(prefix)   \
    int prefix##_dump(void);

GAMECART_ENTRIES2(silverrock)
GAMECART_ENTRIES2(rgcd)

#undef GAMECART_ENTRIES2

int silverrock_crt_attach(FILE *fd, uint8_t *rawcart);
int rgcd_crt_attach(FILE *fd, uint8_t *rawcart, int subtype);
void rgcd_reset(void);
int rgcd_resources_init(void);
int rgcd_cmdline_options_init(void);
