// Ultimax utility cartridges: EXOS (a replacement KERNAL at $E000) and MAX
// Basic (ROM at $8000 and $E000 with 2 KiB of RAM at $0800); and the Zaxxon
// game cartridge, whose ROMH bank follows the last ROML read.
#pragma once

#include "cart/core/cart_entries.h"

CART_CRT_MODULE_ENTRIES(exos)
CART_CRT_MODULE_ENTRIES(maxbasic)
CART_CRT_MODULE_ENTRIES(zaxxon)

uint8_t exos_romh_peek(uint16_t addr);
uint8_t maxbasic_0800_read(uint16_t addr);
void maxbasic_0800_store(uint16_t addr, uint8_t value);
void maxbasic_powerup(void);
uint8_t zaxxon_roml_read(uint16_t addr);

// MultiMAX: 64 banks of 16 KiB in Ultimax mode and 2 KiB of RAM at $0800
// once its register is locked.
CART_CRT_MODULE_ENTRIES(multimax)
void multimax_powerup(void);
int multimax_dump(void);
uint8_t multimax_roml_read(uint16_t addr);
uint8_t multimax_romh_read(uint16_t addr);
uint8_t multimax_0800_read(uint16_t addr);
void multimax_0800_store(uint16_t addr, uint8_t value);

// Pagefox: 64 KiB of ROM in 16 KiB banks and 32 KiB of RAM of its own.
CART_CRT_MODULE_ENTRIES(pagefox)
void pagefox_powerup(void);
int pagefox_dump(void);
uint8_t pagefox_roml_read(uint16_t addr);
uint8_t pagefox_romh_read(uint16_t addr);
// Stores to $8000-$BFFF also land in the RAM while it is selected.
void pagefox_ram_watch(uint16_t addr, uint8_t value);

// Profi-DOS: a KERNAL patch in Ultimax mode that shows its ROM only after a
// marked read sequence.
CART_CRT_MODULE_ENTRIES(profidos)
void profidos_reset(void);
int profidos_dump(void);
uint8_t profidos_romh_read(uint16_t addr);
uint8_t profidos_peek(uint16_t addr);

// Partner 64: a monitor with 8 KiB of RAM at $A000 in Ultimax mode.
CART_CRT_MODULE_ENTRIES(partner64)
void partner64_powerup(void);
// The freeze button maps the monitor in Ultimax mode.
void partner64_freeze(void);
uint8_t partner64_a000_read(uint16_t addr);
void partner64_a000_store(uint16_t addr, uint8_t value);
