// Magic Desk: up to 128 banks of 8 KiB at $8000, register at $DE00.
#pragma once

#include <cstdint>
#include <cstdio>

struct snapshot_s;

int magicdesk_bin_attach(const char *filename, uint8_t *rawcart);
int magicdesk_crt_attach(FILE *fd, uint8_t *rawcart);
void magicdesk_attach_setup(const uint8_t *rawcart);
void magicdesk_config_init(void);
void magicdesk_detach(void);
int magicdesk_snapshot_write_module(struct snapshot_s *s);
int magicdesk_snapshot_read_module(struct snapshot_s *s);
int magicdesk_dump(void);
