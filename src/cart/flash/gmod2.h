// GMod2: 512 KiB of flash in 64 banks at ROML, one register in I/O-1 that
// selects the bank and the mode and bit-bangs a 2 KiB serial EEPROM.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cart/core/c64carthooks_table.h"

struct snapshot_s;

int gmod2_resources_init(void);
int gmod2_cmdline_options_init(void);
void gmod2_resources_shutdown(void);

int gmod2_bin_attach(const char *filename, uint8_t *rawcart);
int gmod2_crt_attach(FILE *fd, uint8_t *rawcart);
void gmod2_attach_setup(const uint8_t *rawcart);
void gmod2_config_init(void);
void gmod2_detach(void);
int gmod2_snapshot_write_module(struct snapshot_s *s);
int gmod2_snapshot_read_module(struct snapshot_s *s);

// The EEPROM image, the cartridge's second image.
int gmod2_can_flush_eeprom(void);
int gmod2_flush_eeprom(void);
int gmod2_save_eeprom(const char *filename);

extern const cart_extra_hooks_t gmod2_extra_hooks;
