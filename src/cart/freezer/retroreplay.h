// Retro Replay and Nordic Replay: 128 KiB of flash, 32 KiB of RAM, the
// $DE00/$DE01 control registers, the RAM window in I/O-1 and I/O-2, the
// clock port and the freeze logic with its "no freeze" bit.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cart/core/c64carthooks_table.h"

struct snapshot_s;

int retroreplay_resources_init(void);
int retroreplay_cmdline_options_init(void);
void retroreplay_resources_shutdown(void);

int retroreplay_bin_attach(const char *filename, uint8_t *rawcart);
int retroreplay_crt_attach(FILE *fd, uint8_t *rawcart, int subtype);
void retroreplay_attach_setup(const uint8_t *rawcart);
void retroreplay_config_init(void);
void retroreplay_detach(void);
int retroreplay_snapshot_write_module(struct snapshot_s *s);
int retroreplay_snapshot_read_module(struct snapshot_s *s);

extern const cart_extra_hooks_t retroreplay_extra_hooks;
