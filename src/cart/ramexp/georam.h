// GEO-RAM: 512 KiB to 4 MiB seen through a 256-byte window at $DE00, its
// page and 16 KiB bank selected by two registers at $DF80/$DF81; enabled by
// the "GEORAM" setting (cartridge id -102).
#pragma once

#include <cstdint>

struct snapshot_s;

int georam_resources_init(void);
int georam_cmdline_options_init(void);
void georam_resources_shutdown(void);
void georam_init(void);
int georam_cart_enabled(void);
int georam_enable(void);
int georam_disable(void);
void georam_detach(void);
int georam_bin_attach(const char *filename, uint8_t *rawcart);
void georam_config_setup(const uint8_t *rawcart);
const char *georam_get_file_name(void);
int georam_flush_image(void);
int georam_bin_save(const char *filename);
void georam_reset(void);
void georam_powerup(void);
int georam_snapshot_write_module(struct snapshot_s *s);
int georam_snapshot_read_module(struct snapshot_s *s);
