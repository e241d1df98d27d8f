/*
 * c64export.h - The expansion-port device list and the machine's
 * expansion-port lines.
 */

#ifndef OKRA_C64_C64EXPORT_H
#define OKRA_C64_C64EXPORT_H

#include <cstdint>

#include "c64/bus/c64io.h"

typedef struct export_s {
    const char *name;
    int game;
    int exrom;
    io_source_t *io1;
    io_source_t *io2;
    int cart_id;
} export_t;

typedef struct export_list_s {
    struct export_list_s *previous;
    export_t *device;
    struct export_list_s *next;
} export_list_t;

int export_add(export_t *device);
/* Counts the additions and removals, so that a reader can keep what it found in the list. */
extern uint64_t export_list_generation;
int export_remove(export_t *device);
export_list_t *export_query_list(export_list_t *item);
int export_dump(void);
int export_resources_init(void);

/* State of the expansion-port lines, each 0 or 1 (1 = asserted). */
typedef struct cart_port_lines_s {
    uint8_t exrom;
    uint8_t game;
    uint8_t ultimax_phi1;
    uint8_t ultimax_phi2;
} cart_port_lines_t;

/* The machine's lines: what the PLA and the VIC-II use.  The cartridge
   system writes them and then calls mem_pla_config_changed. */
extern cart_port_lines_t export_lines;

#endif
