// Super Snapshot V5: a freezer with 64 or 128 KiB of ROM in 16 KiB banks,
// 8 KiB of RAM (32 KiB with the expansion) and one register in I/O-1.
// Super Snapshot V4: 32 KiB of ROM, 8 KiB of RAM, a RAM page in I/O-1 and
// a register pair in I/O-2.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cart/core/c64carthooks_table.h"
#include "cart/core/cart_entries.h"

struct snapshot_s;

int ss5_resources_init(void);
int ss5_cmdline_options_init(void);
void ss5_resources_shutdown(void);

int ss5_bin_attach(const char *filename, uint8_t *rawcart);
int ss5_crt_attach(FILE *fd, uint8_t *rawcart);
void ss5_attach_setup(const uint8_t *rawcart);
void ss5_config_init(void);
void ss5_freeze(void);
void ss5_detach(void);
int ss5_snapshot_write_module(struct snapshot_s *s);
int ss5_snapshot_read_module(struct snapshot_s *s);

extern const cart_extra_hooks_t ss5_extra_hooks;

CART_CRT_MODULE_ENTRIES(ss4)

extern const cart_extra_hooks_t ss4_extra_hooks;
