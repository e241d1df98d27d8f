// Universal Cartridge 1.5 (id 81) and 2 (id 82): up to 512 KiB of ROM in 32
// banks of 16 KiB and 512 KiB of RAM that can replace the ROM and take
// writes, in any port mode. $DE02 is the bank, $DE03 the control register
// (mode, RAM select, RAM write, I/O lock). UC1.5 shows the monitor $FF at
// its registers; otherwise the two behave alike.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cart/core/c64carthooks_table.h"

struct snapshot_s;

int uc2_bin_attach(const char *filename, uint8_t *rawcart);
int uc15_bin_attach(const char *filename, uint8_t *rawcart);
int uc2_crt_attach(FILE *fd, uint8_t *rawcart);
int uc15_crt_attach(FILE *fd, uint8_t *rawcart);
void uc2_config_setup(const uint8_t *rawcart);
void uc2_config_init(void);
void uc2_detach(void);
int uc2_snapshot_write_module(struct snapshot_s *s);
int uc2_snapshot_read_module(struct snapshot_s *s);
int uc15_snapshot_read_module(struct snapshot_s *s);

// Universal Cartridge 1 (id 80): up to 128 KiB of ROM in 8 banks and 32 KiB
// of RAM; any write to $DE00-$DEFF is the control register, its bits 2-0
// the bank. The memory handlers are the ones above.
int uc1_bin_attach(const char *filename, uint8_t *rawcart);
int uc1_crt_attach(FILE *fd, uint8_t *rawcart);
void uc1_config_setup(const uint8_t *rawcart);
void uc1_config_init(void);
int uc1_snapshot_write_module(struct snapshot_s *s);
int uc1_snapshot_read_module(struct snapshot_s *s);

extern const cart_extra_hooks_t uc2_extra_hooks;
