// The operations of one main-slot cartridge module, as the core calls them.
#pragma once

#include <cstdint>
#include <cstdio>

struct snapshot_s;

typedef struct cart_hooks_s {
    int id;
    int (*bin_attach)(const char *filename, uint8_t *rawcart);
    // null for the generic ids, whose .crt reader is the type-0 reader
    int (*crt_attach)(FILE *fd, uint8_t *rawcart, int subtype);
    void (*attach_setup)(const uint8_t *rawcart);
    void (*config_init)(void);
    void (*detach)(void);
    int (*snapshot_write)(struct snapshot_s *s);
    int (*snapshot_read)(struct snapshot_s *s);
} cart_hooks_t;

// The module of a main-slot id, null for an id without one.
const cart_hooks_t *cart_hooks_of(int id);
