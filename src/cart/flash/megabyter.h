// PTV Megabyter: 1 MiB of flash seen at ROML as 128 banks of 8 KiB, a bank
// register and a control register (port mode, LED) in I/O-1.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cart/core/c64carthooks_table.h"

struct snapshot_s;

int megabyter_resources_init(void);
int megabyter_cmdline_options_init(void);
void megabyter_resources_shutdown(void);

int megabyter_bin_attach(const char *filename, uint8_t *rawcart);
int megabyter_crt_attach(FILE *fd, uint8_t *rawcart);
void megabyter_attach_setup(const uint8_t *rawcart);
void megabyter_config_init(void);
void megabyter_detach(void);
int megabyter_snapshot_write_module(struct snapshot_s *s);
int megabyter_snapshot_read_module(struct snapshot_s *s);

extern const cart_extra_hooks_t megabyter_extra_hooks;
