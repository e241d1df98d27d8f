// EasyFlash: 1 MiB of flash in two 512 KiB chips (ROML and ROMH, 64 banks of
// 8 KiB each), a bank and a control register in I/O-1, 256 bytes of RAM in
// I/O-2, a boot jumper and an LED. The flash is written back on detach.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cart/core/c64carthooks_table.h"

struct snapshot_s;

int easyflash_resources_init(void);
int easyflash_cmdline_options_init(void);
void easyflash_resources_shutdown(void);

int easyflash_bin_attach(const char *filename, uint8_t *rawcart);
int easyflash_crt_attach(FILE *fd, uint8_t *rawcart);
void easyflash_config_setup(const uint8_t *rawcart);
void easyflash_config_init(void);
void easyflash_detach(void);
int easyflash_flush_image(void);
int easyflash_bin_save(const char *filename);
int easyflash_crt_save(const char *filename);
int easyflash_snapshot_write_module(struct snapshot_s *s);
int easyflash_snapshot_read_module(struct snapshot_s *s);

// The port mode of a jumper (0/1) and control bits 0-2.
uint8_t easyflash_mode(int jumper, uint8_t control);

extern const cart_extra_hooks_t easyflash_extra_hooks;
