// Generic 8 KiB, 16 KiB and Ultimax cartridges.
#pragma once

#include <cstdint>
#include <cstdio>

struct snapshot_s;

int generic_bin_attach(int id, const char *filename, uint8_t *rawcart);
// A .crt of hardware type 0: the generic id it holds, or -1.
int generic_crt_attach(FILE *fd, uint8_t *rawcart);
void generic_attach_setup(int id, const uint8_t *rawcart);
void generic_config_init(int id);
void generic_detach(int id);
int generic_snapshot_write_module(int id, struct snapshot_s *s);
int generic_snapshot_read_module(int id, struct snapshot_s *s);
