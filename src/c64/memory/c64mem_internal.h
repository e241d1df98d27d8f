/*
 * c64mem_internal.h - State shared by the memory-map files.
 */

#ifndef OKRA_C64_C64MEM_INTERNAL_H
#define OKRA_C64_C64MEM_INTERNAL_H

#include <cstdint>

#include "c64/memory/mem.h"

/* The page tables of all PLA configurations and VIC-II banks. */
typedef struct mem_config_tables_s {
    mem_read_func_t read[NUM_CONFIGS][MEM_TAB_ENTRIES];
    mem_store_func_t store[NUM_VBANKS][NUM_CONFIGS][MEM_TAB_ENTRIES];
    uint8_t *base[NUM_CONFIGS][MEM_TAB_ENTRIES];
    uint32_t limit[NUM_CONFIGS][MEM_TAB_ENTRIES];
    mem_read_func_t read_watch[MEM_TAB_ENTRIES];
    mem_store_func_t store_watch[MEM_TAB_ENTRIES];
} mem_config_tables_t;

extern mem_config_tables_t mem_config_tables;

/* The 16 KiB bank the VIC-II sees (0-3). */
extern int mem_vbank;
/* "BoardType" as read at the last table build (0 normal, 1 MAX, 2 floating
   port bits 3-5). */
extern int mem_board_type;
/* Watchpoint mode: 0 off, 1 normal accesses, 2 dummy accesses too. */
extern int mem_watch_mode;

/* Point the current read/store/dummy rows at the tables of mem_config and
   mem_vbank according to the watchpoint mode. */
void mem_select_tables(void);

/* Clear the CPU port and the tape lines (table build). */
void mem_port_clear(void);
/* Side-effect-free read of page 0 (the port at $00/$01, RAM above). */
uint8_t mem_zero_peek(uint16_t addr);
/* The RAM of page 0 for other bus masters, past the port: the active
   expansion's when it maps page 0, else the 64's (stores through the VIC-II
   in its bank 0). */
uint8_t mem_zero_ram_read(uint16_t addr);
void mem_zero_ram_store(uint16_t addr, uint8_t value);
/* Table build: an expansion that maps its RAM at page 0 too gives the
   accesses of its bank there (the port stays at $00/$01); the handlers of
   page 0 in every table are replaced. (nullptr, nullptr) forgets it. */
void mem_zero_page_expansion(mem_read_func_t read, mem_store_func_t store);

/* Recompute the port pins and the tape port outputs. */
void mem_port_update(void);

/* Configuration sets. */
static inline bool mem_config_in(uint32_t set, unsigned int config)
{
    return (set >> config) & 1u;
}

/* Configurations that show the KERNAL, the I/O area. */
#define MEM_KERNAL_CONFIGS 0xcc00cccc
#define MEM_IO_CONFIGS 0xe000e0e0

#endif
