// MMC Replay (cartridge id 38): a freezer with 512 KiB of flash (a 29F040),
// 512 KiB of RAM, Retro Replay style registers at $DE00/$DE01, an SPI port
// to an SD card at $DF10-$DF13, an I2C EEPROM for its settings, windows into
// flash or RAM in I/O-1 and I/O-2, a rescue mode and a clock port. It puts
// the CPU into Ultimax mode for some of its modes and rebuilds the normal
// memory map in the areas it does not own.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cart/core/c64carthooks_table.h"

struct snapshot_s;

int mmcreplay_resources_init(void);
int mmcreplay_cmdline_options_init(void);
void mmcreplay_resources_shutdown(void);

int mmcreplay_bin_attach(const char *filename, uint8_t *rawcart);
int mmcreplay_crt_attach(FILE *fd, uint8_t *rawcart);
void mmcreplay_config_setup(const uint8_t *rawcart);
void mmcreplay_config_init(void);
void mmcreplay_detach(void);

int mmcreplay_flush_image(void);
int mmcreplay_bin_save(const char *filename);
int mmcreplay_crt_save(const char *filename);
// The EEPROM lives in its own image file, written back by its core at detach.
int mmcreplay_save_eeprom(const char *filename);
int mmcreplay_flush_eeprom(void);

// Snapshots are refused while the cartridge is attached.
int mmcreplay_snapshot_write_module(struct snapshot_s *s);
int mmcreplay_snapshot_read_module(struct snapshot_s *s);

extern const cart_extra_hooks_t mmcreplay_extra_hooks;
