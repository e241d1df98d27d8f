// IEEE-488 interface cartridge (id 41): a pass-through cartridge in slot 0
// with a 6525 TPI at $DF00-$DF07 (mirrored through the page) wired to the
// IEEE-488 bus, and a 4 KiB driver ROM seen twice at $8000-$9FFF.
#pragma once

#include <cstdint>
#include <cstdio>

#include "c64/bus/c64export.h"

struct snapshot_s;
struct machine_context_s;

int ieee488_resources_init(void);
int ieee488_cmdline_options_init(void);
void ieee488_resources_shutdown(void);
void ieee488_init(void);
void ieee488_setup_context(struct machine_context_s *machine_context);
void ieee488_shutdown(void);

int ieee488_cart_enabled(void);
int ieee488_enable(void);
int ieee488_disable(void);
void ieee488_detach(void);
const char *ieee488_get_file_name(void);
int ieee488_bin_attach(const char *filename, uint8_t *rawcart);
int ieee488_crt_attach(FILE *fd, uint8_t *rawcart, const char *filename);
void ieee488_config_setup(const uint8_t *rawcart);
// The lines of the cartridges behind (slot 1 and the main slot combined).
void ieee488_passthrough_config_init(const cart_port_lines_t *behind);
void ieee488_passthrough_lines(const cart_port_lines_t *behind);
void ieee488_reset(void);

// 1 with the ROM byte while the ROM is mapped and addr is in $8000-$9FFF.
int ieee488_roml_read(uint16_t addr, uint8_t *value);
int ieee488_peek_mem(uint16_t addr, uint8_t *value);
// 1 when it gave a window into the ROM.
int ieee488_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit);

int ieee488_snapshot_write_module(struct snapshot_s *s);
int ieee488_snapshot_read_module(struct snapshot_s *s);
