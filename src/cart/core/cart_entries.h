// The entry points every cartridge module of the dispatch table has, declared
// in one go for a module prefix.
#pragma once

#include <cstdint>
#include <cstdio>

struct snapshot_s;

// Attaching, setting up, detaching and the snapshot module.
#define CART_MODULE_ENTRIES(prefix)                                  \
    int prefix##_bin_attach(const char *filename, uint8_t *rawcart); \
    void prefix##_attach_setup(const uint8_t *rawcart);              \
    void prefix##_config_init(void);                                 \
    void prefix##_detach(void);                                      \
    int prefix##_snapshot_write_module(struct snapshot_s *s);        \
    int prefix##_snapshot_read_module(struct snapshot_s *s);

// The above with the plain .crt reader.
#define CART_CRT_MODULE_ENTRIES(prefix)                  \
    CART_MODULE_ENTRIES(prefix)                          \
    int prefix##_crt_attach(FILE *fd, uint8_t *rawcart);
