// MMC64 (cartridge id 37): a pass-through cartridge in slot 0 with an 8 KiB
// flash BIOS at ROML, an SPI port to an MMC/SD/SDHC card kept in a host
// image file, registers at $DF10-$DF13 (mirrored for stores at $DE10-$DE13
// with the flash jumper) and a clock port at $DE02 or $DF22. It can switch
// itself inactive, passing the lines of the cartridge behind it through,
// until $0A then $1C is written to $DF13.
#pragma once

#include <cstdint>
#include <cstdio>

struct snapshot_s;

int mmc64_resources_init(void);
int mmc64_cmdline_options_init(void);
void mmc64_resources_shutdown(void);
void mmc64_init(void);

int mmc64_cart_enabled(void);
int mmc64_enable(void);
int mmc64_disable(void);
void mmc64_detach(void);
const char *mmc64_get_file_name(void);
int mmc64_bin_attach(const char *filename, uint8_t *rawcart);
int mmc64_crt_attach(FILE *fd, uint8_t *rawcart, const char *filename);
void mmc64_config_setup(const uint8_t *rawcart);
// Memory initialisation and reset, with the lines of the slot behind.
void mmc64_config_init(void);
void mmc64_reset(void);
// The cartridge behind changed its lines (cart_combined_lines).
void mmc64_passthrough_changed(void);

// 1 with *value when the BIOS answers $8000-$9fff, 0 to ask the others.
int mmc64_roml_read(uint16_t addr, uint8_t *value);
int mmc64_peek_mem(uint16_t addr, uint8_t *value);
// 1 when the MMC64 takes an Ultimax store to $8000-$9fff.
int mmc64_roml_store(uint16_t addr, uint8_t value);
// 1 when the MMC64 decides the fast-fetch window (set, possibly empty).
int mmc64_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit);

int mmc64_flush_image(void);
int mmc64_bin_save(const char *filename);
int mmc64_crt_save(const char *filename);

int mmc64_snapshot_write_module(struct snapshot_s *s);
int mmc64_snapshot_read_module(struct snapshot_s *s);
