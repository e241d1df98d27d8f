// The Final Cartridge (the first model), The Final Cartridge III and the
// Final Cartridge Plus: ROM freezers.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cart/core/c64carthooks_table.h"
#include "cart/core/cart_entries.h"

struct snapshot_s;

int final3_bin_attach(const char *filename, uint8_t *rawcart);
int final3_crt_attach(FILE *fd, uint8_t *rawcart);
void final3_attach_setup(const uint8_t *rawcart);
void final3_config_init(void);
void final3_freeze(void);
void final3_detach(void);
int final3_snapshot_write_module(struct snapshot_s *s);
int final3_snapshot_read_module(struct snapshot_s *s);

int final1_bin_attach(const char *filename, uint8_t *rawcart);
int final1_crt_attach(FILE *fd, uint8_t *rawcart);
void final1_attach_setup(const uint8_t *rawcart);
void final1_config_init(void);
void final1_freeze(void);
void final1_detach(void);
int final1_snapshot_write_module(struct snapshot_s *s);
int final1_snapshot_read_module(struct snapshot_s *s);

CART_CRT_MODULE_ENTRIES(fcplus)
extern const cart_extra_hooks_t fcplus_extra_hooks;

// The freeze hook of the freezer modules of these files (none for other ids).
void freezer_freeze(int id);
