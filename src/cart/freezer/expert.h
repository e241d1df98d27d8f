// Expert Cartridge: 8 KiB of RAM and a three-position switch (off, prg, on).
// In "prg" the RAM is an 8 KiB game ROM at $8000-$9FFF, writable; in "on"
// every NMI maps it as ultimax memory at $8000-$9FFF and $E000-$FFFF, and an
// access to $DE00/$DE01 toggles it. Slot 1, cartridge id 6, enabled by
// "ExpertCartridgeEnabled"; the RAM lives in the "Expertfilename" image.
#pragma once

#include <cstdint>
#include <cstdio>

struct snapshot_s;

int expert_resources_init(void);
int expert_cmdline_options_init(void);
void expert_resources_shutdown(void);
int expert_cart_enabled(void);
int expert_enable(void);
int expert_disable(void);
void expert_detach(void);
int expert_bin_attach(const char *filename, uint8_t *rawcart);
int expert_crt_attach(FILE *fd, uint8_t *rawcart, const char *filename);
void expert_config_setup(const uint8_t *rawcart);
const char *expert_get_file_name(void);
int expert_flush_image(void);
int expert_bin_save(const char *filename);
int expert_crt_save(const char *filename);
bool expert_freeze_allowed(void);
void expert_freeze(void);
void expert_config_init(void);
void expert_reset(void);
void expert_powerup(void);
void expert_shutdown(void);
int expert_snapshot_write_module(struct snapshot_s *s);
int expert_snapshot_read_module(struct snapshot_s *s);

// Slot 1's memory hooks (called only while the cartridge is enabled).
uint8_t expert_roml_read(uint16_t addr);
void expert_roml_store(uint16_t addr, uint8_t value);
uint8_t expert_romh_read(uint16_t addr);
// The VIC-II's ultimax fetch: 1 with the byte when the RAM answers, else -1.
int expert_ultimax_fetch(uint16_t addr, uint8_t *value);
// 1 with the byte when the cartridge answers the monitor's read, else 0.
int expert_peek_mem(uint16_t addr, uint8_t *value);
void expert_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit);
