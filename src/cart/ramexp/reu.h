// The RAM Expansion Unit: 128 KiB to 16 MiB behind a DMA controller whose
// registers sit in I/O-2; enabled by the "REU" setting (cartridge id -105).
#pragma once

#include <cstdint>

struct snapshot_s;

// The $FF00 trigger: v < 0 runs an armed transfer (1, or 0 when none is
// armed); v = 0 arms one; v > 0 runs one now. 0 while the REU is off.
int reu_dma(int mode);

int reu_resources_init(void);
int reu_cmdline_options_init(void);
void reu_resources_shutdown(void);
void reu_init(void);
int reu_cart_enabled(void);
int reu_enable(void);
int reu_disable(void);
void reu_detach(void);
int reu_bin_attach(const char *filename, uint8_t *rawcart);
void reu_config_setup(const uint8_t *rawcart);
const char *reu_get_file_name(void);
int reu_flush_image(void);
int reu_bin_save(const char *filename);
void reu_reset(void);
void reu_powerup(void);
int reu_snapshot_write_module(struct snapshot_s *s);
int reu_snapshot_read_module(struct snapshot_s *s);

// The registers as the monitor sees them (index 0-31).
uint8_t reu_io2_peek(uint16_t addr);
