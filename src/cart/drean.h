// Drean: four banks of 8 KiB at $8000, register at $DF00.
#pragma once

#include <cstdint>
#include <cstdio>

struct snapshot_s;

int drean_bin_attach(const char *filename, uint8_t *rawcart);
int drean_crt_attach(FILE *fd, uint8_t *rawcart);
void drean_attach_setup(const uint8_t *rawcart);
void drean_config_init(void);
void drean_detach(void);
int drean_snapshot_write_module(struct snapshot_s *s);
int drean_snapshot_read_module(struct snapshot_s *s);
int drean_dump(void);
