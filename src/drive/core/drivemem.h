// The page tables through which a drive CPU reaches its memory and chips.
#pragma once

#include <cstdint>

struct drive_unit_context_s;

typedef uint8_t drive_read_func_t(struct drive_unit_context_s *unit, uint16_t addr);
typedef void drive_store_func_t(struct drive_unit_context_s *unit, uint16_t addr, uint8_t value);
typedef uint8_t drive_peek_func_t(struct drive_unit_context_s *unit, uint16_t addr);

// One per unit. 257 entries per table: entry 256 repeats page 0, so an
// address computed one page past $FFFF reaches $00xx.
typedef struct drivecpu_memory_s {
    drive_read_func_t **read_tab_ptr;
    drive_store_func_t **store_tab_ptr;
    drive_read_func_t **dummy_read_tab_ptr;
    drive_store_func_t **dummy_store_tab_ptr;
    drive_peek_func_t **peek_tab_ptr;
    uint8_t **base_tab_ptr;
    uint32_t *limit_tab_ptr;
    drive_read_func_t *read_tab[0x101];
    drive_store_func_t *store_tab[0x101];
    drive_peek_func_t *peek_tab[0x101];
    uint8_t *base_tab[0x101];
    // (first address << 16) | last fetch address of the direct-fetch region.
    uint32_t limit_tab[0x101];
    // 1 where the page's read handler leaves each byte it reads on the data
    // bus (the ROM): a direct fetch from it puts its last byte there too, and
    // while watchpoints are on it fetches through the handlers.
    uint8_t fetch_bus_tab[0x101];
    // Pages whose handlers are plain RAM or ROM: the byte of an address is
    // direct[page][addr & 0xff] (ROM pages have no store entry). Empty while
    // watchpoints are on; the loops then go through the handlers.
    uint8_t *read_direct[0x101];
    uint8_t *store_direct[0x101];
    // 16.16 drive cycles per machine cycle.
    int32_t sync_factor;
    // What the monitor watches: 0 nothing, 1 loads and stores, 3 dummy
    // accesses too. A rebuild of the tables keeps it.
    int watch_level;
} drivecpu_memory_t;

// Rebuilds the unit's tables for its current type.
void drive_mem_init(struct drive_unit_context_s *unit);

void drive_mem_set_pages(drivecpu_memory_t *mem, unsigned int first, unsigned int end,
                         drive_read_func_t *read, drive_store_func_t *store,
                         drive_peek_func_t *peek, uint8_t *base, uint32_t limit);
void drive_mem_toggle_watchpoints(int level, struct drive_unit_context_s *unit);

// One I/O block the monitor's io command shows.
typedef struct drive_mem_ioreg_s {
    const char *name;
    uint16_t start;
    uint16_t end;
    int (*dump)(struct drive_unit_context_s *unit);
} drive_mem_ioreg_t;
// Fills at most max blocks; returns how many.
int drive_mem_ioreg_list(struct drive_unit_context_s *unit, drive_mem_ioreg_t *out, int max);

// Monitor access of the unit's CPU.
uint8_t drive_mem_read(struct drive_unit_context_s *unit, uint16_t addr);
uint8_t drive_mem_peek(struct drive_unit_context_s *unit, uint16_t addr);
void drive_mem_store(struct drive_unit_context_s *unit, uint16_t addr, uint8_t value);
