// GMod3: up to 16 MiB of SPI flash seen at ROML as up to 2048 banks of 8 KiB,
// with a bit-bang mode in which software clocks SPI commands into the flash,
// and an Ultimax mode with fixed hardware vectors.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cart/core/c64carthooks_table.h"

struct snapshot_s;

int gmod3_resources_init(void);
int gmod3_cmdline_options_init(void);
void gmod3_resources_shutdown(void);

int gmod3_bin_attach(const char *filename, uint8_t *rawcart);
int gmod3_crt_attach(FILE *fd, uint8_t *rawcart);
void gmod3_attach_setup(const uint8_t *rawcart);
void gmod3_config_init(void);
void gmod3_detach(void);
int gmod3_snapshot_write_module(struct snapshot_s *s);
int gmod3_snapshot_read_module(struct snapshot_s *s);

extern const cart_extra_hooks_t gmod3_extra_hooks;
