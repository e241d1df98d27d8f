/*
 * c64io.h - I/O area dispatch of $D000-$D7FF and $DD00-$DFFF: devices claim
 * register ranges with an io_source_t; each page keeps a list of claims.
 */

#ifndef OKRA_C64_C64IO_H
#define OKRA_C64_C64IO_H

#include <cstdint>

#include "c64/memory/mem.h"

/* detach_kind */
#define IO_DETACH_CART 0     /* cartridge, identified by cart_id */
#define IO_DETACH_RESOURCE 1 /* device switched on by the setting resource_name */
#define IO_DETACH_NONE 2     /* built-in chip */

/* io_source_prio */
#define IO_PRIO_HIGH 1    /* exclusive: its read answer is taken at once */
#define IO_PRIO_NORMAL 0
#define IO_PRIO_LOW -1    /* mirror: stores only when nobody else took them */

/* mirror_mode, as the monitor's I/O register list takes it */
#define IO_MIRROR_NONE 0
#define IO_MIRROR_MIRROR 1
#define IO_MIRROR_OTHER 2

/* Cartridge ids of the non-cartridge expansion-port devices. */
#define IO_CARTID_NONE 0

typedef struct io_source_s {
    const char *name;
    int detach_kind;
    const char *resource_name;
    uint16_t start_address;
    uint16_t end_address;
    uint16_t address_mask;
    int io_source_valid;
    void (*store)(uint16_t address, uint8_t value);
    uint8_t (*read)(uint16_t address);
    uint8_t (*peek)(uint16_t address);
    int (*dump)(void *context, uint16_t address);
    int cart_id;
    int io_source_prio;
    int order;
    uint32_t mirror_mode;
} io_source_t;

typedef struct io_source_list_s {
    struct io_source_list_s *previous;
    io_source_t *device;
    struct io_source_list_s *next;
} io_source_list_t;

io_source_list_t *io_source_register(io_source_t *device);
void io_source_unregister(io_source_list_t *node);
void io_source_shutdown(void);
/* The sentinel head of page $D0-$D7, $DD, $DE or $DF's list of claims (the
   claims follow it through next), for a device that takes over others'
   sources; null for any other page. */
io_source_list_t *c64io_page_list(unsigned int page);

struct monitor_ioreg_s;
void io_source_ioreg_add_list(struct monitor_ioreg_s **mem_ioreg_list);

/* The per-page dispatchers for page $D0-$D7, $DD, $DE, $DF (page = address
   >> 8); null for any other page. */
mem_read_func_t c64io_page_read_func(unsigned int page);
mem_read_func_t c64io_page_peek_func(unsigned int page);
mem_store_func_t c64io_page_store_func(unsigned int page);

/* Dispatch by address, for the monitor and the ultimax fall-back; the
   address must lie on one of the eleven dispatched pages. */
uint8_t c64io_read(uint16_t addr);
uint8_t c64io_peek(uint16_t addr);
void c64io_store(uint16_t addr, uint8_t value);

/* "IOCollisionHandling" setting and "-iocollision" option. */
int cartio_resources_init(void);
int cartio_cmdline_options_init(void);

#endif
