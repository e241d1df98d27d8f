// Ocean bank-switching game cartridge (32 to 512 KiB of 8 KiB banks).
#pragma once

#include <cstdint>
#include <cstdio>

struct snapshot_s;

int ocean_bin_attach(const char *filename, uint8_t *rawcart);
int ocean_crt_attach(FILE *fd, uint8_t *rawcart);
void ocean_attach_setup(const uint8_t *rawcart);
void ocean_config_init(void);
void ocean_detach(void);
uint8_t ocean_romh_read(uint16_t addr);
int ocean_snapshot_write_module(struct snapshot_s *s);
int ocean_snapshot_read_module(struct snapshot_s *s);
// The monitor's register dump ("Bank: %d").
int ocean_dump(void);
