// EPROM boards: Dela EP64, Dela EP7x8, Dela EP256 and the REX 256K EPROM
// cartridge, each an 8 KiB base ROM with EPROM banks behind it at $8000.
#pragma once

#include <cstdint>
#include <cstdio>

struct snapshot_s;

#define EPROMBOARD_ENTRIES(prefix)                                   \
    int prefix##_bin_attach(const char *filename, uint8_t *rawcart); \
    int prefix##_crt_attach(FILE *fd, uint8_t *rawcart);             \
    void prefix##_attach_setup(const uint8_t *rawcart);              \
    void prefix##_config_init(void);                                 \
    void prefix##_detach(void);                                      \
    int prefix##_snapshot_write_module(struct snapshot_s *s);        \
    int prefix##_snapshot_read_module(struct snapshot_s *s);         \
    int prefix##_dump(void);

EPROMBOARD_ENTRIES(delaep64)
EPROMBOARD_ENTRIES(delaep7x8)
EPROMBOARD_ENTRIES(delaep256)
EPROMBOARD_ENTRIES(rexep256)

#undef EPROMBOARD_ENTRIES
