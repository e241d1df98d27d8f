// Page tables through which a drive CPU reaches its memory and chips.
#pragma once

#include <cstdint>

#include "drive/drive.h"

typedef uint8_t (*drive_read_func_t)(drive_unit_context_t *unit, uint16_t addr);
typedef void (*drive_store_func_t)(drive_unit_context_t *unit, uint16_t addr, uint8_t value);

// One per unit: a read, store and peek handler per page (entry 256 repeats
// entry 0 for accesses one page past $FFFF), the direct-fetch windows and the
// clock ratio to the machine.
typedef struct drivecpu_memory_s {
    drive_read_func_t *read_tab_ptr;
    drive_store_func_t *store_tab_ptr;
    drive_read_func_t *dummy_read_tab_ptr;
    drive_store_func_t *dummy_store_tab_ptr;
    drive_read_func_t *peek_tab_ptr;
    uint8_t **base_tab_ptr;
    uint32_t *limit_tab_ptr;
    drive_read_func_t read_tab[0x101];
    drive_store_func_t store_tab[0x101];
    drive_read_func_t peek_tab[0x101];
    uint8_t *base_tab[0x101];
    uint32_t limit_tab[0x101];
    int32_t sync_factor;
} drivecpu_memory_t;

void drive_mem_init(drive_unit_context_t *unit);
void drive_mem_set_pages(drivecpu_memory_t *mem, unsigned int first, unsigned int end,
                         drive_read_func_t read, drive_store_func_t store, drive_read_func_t peek,
                         uint8_t *base, uint32_t limit);
void drive_mem_toggle_watchpoints(int level, drive_unit_context_t *unit);

// One I/O block the monitor's io command shows.
typedef struct drive_mem_ioreg_s {
    const char *name;
    uint16_t start;
    uint16_t end;
    int (*dump)(drive_unit_context_t *unit);
} drive_mem_ioreg_t;
// Fills at most max blocks; returns how many.
int drive_mem_ioreg_list(drive_unit_context_t *unit, drive_mem_ioreg_t *out, int max);

// Monitor access of the unit's CPU.
uint8_t drive_mem_read(drive_unit_context_t *unit, uint16_t addr);
uint8_t drive_mem_peek(drive_unit_context_t *unit, uint16_t addr);
void drive_mem_store(drive_unit_context_t *unit, uint16_t addr, uint8_t value);
