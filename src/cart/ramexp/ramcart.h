// RamCart: 64 or 128 KiB seen through a 256-byte window at $DF00, the page
// chosen by a bank register at $DE00 (and a control register at $DE01 on
// the 128 KiB model); enabled by the "RAMCART" setting (cartridge id -104,
// slot 1). A read-only switch mirrors the page at $8000-$80FF.
#pragma once

#include <cstdint>

struct snapshot_s;

int ramcart_resources_init(void);
int ramcart_cmdline_options_init(void);
void ramcart_resources_shutdown(void);
void ramcart_init(void);
int ramcart_cart_enabled(void);
int ramcart_enable(void);
int ramcart_disable(void);
void ramcart_detach(void);
int ramcart_bin_attach(const char *filename, uint8_t *rawcart);
void ramcart_config_setup(const uint8_t *rawcart);
const char *ramcart_get_file_name(void);
int ramcart_flush_image(void);
int ramcart_bin_save(const char *filename);
void ramcart_config_init(void);
void ramcart_reset(void);
int ramcart_snapshot_write_module(struct snapshot_s *s);
int ramcart_snapshot_read_module(struct snapshot_s *s);

// Slot 1's memory hooks (called only while RamCart is enabled).
uint8_t ramcart_roml_read(uint16_t addr);
void ramcart_roml_store(uint16_t addr, uint8_t value);
// 1 with the byte when RamCart answers the monitor's read, else 0.
int ramcart_peek_mem(uint16_t addr, uint8_t *value);
void ramcart_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit);
