// Double Quick Brown Box: 16 to 256 KiB of RAM in 16 KiB banks shown at
// $8000-$9FFF and $A000-$BFFF (or $E000-$FFFF), controlled by a write-only
// register in $DE00-$DEFF; enabled by the "DQBB" setting (cartridge id -101,
// slot 1).
#pragma once

#include <cstdint>

struct snapshot_s;

int dqbb_resources_init(void);
int dqbb_cmdline_options_init(void);
void dqbb_resources_shutdown(void);
int dqbb_cart_enabled(void);
int dqbb_enable(void);
int dqbb_disable(void);
void dqbb_detach(void);
int dqbb_bin_attach(const char *filename, uint8_t *rawcart);
void dqbb_config_setup(const uint8_t *rawcart);
const char *dqbb_get_file_name(void);
int dqbb_flush_image(void);
int dqbb_bin_save(const char *filename);
void dqbb_config_init(void);
void dqbb_reset(void);
void dqbb_powerup(void);
void dqbb_shutdown(void);
int dqbb_snapshot_write_module(struct snapshot_s *s);
int dqbb_snapshot_read_module(struct snapshot_s *s);

// Slot 1's memory hooks (called only while the DQBB is enabled).
uint8_t dqbb_roml_read(uint16_t addr);
void dqbb_roml_store(uint16_t addr, uint8_t value);
uint8_t dqbb_romh_read(uint16_t addr);
void dqbb_romh_store(uint16_t addr, uint8_t value);
// 1 with the byte when the DQBB answers the monitor's read, else 0.
int dqbb_peek_mem(uint16_t addr, uint8_t *value);
