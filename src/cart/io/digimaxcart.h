// The DigiMAX cartridge: four 8-bit DACs at four registers in the I/O-1 or
// I/O-2 page, heard as a sound chip; enabled by the "DIGIMAX" setting
// (cartridge id -100), placed by "DIGIMAXbase".
#pragma once

struct snapshot_s;

void digimax_sound_chip_init(void);
int digimax_resources_init(void);
int digimax_cmdline_options_init(void);
void digimax_resources_shutdown(void);
int digimax_cart_enabled(void);
void digimax_reset(void);
int digimax_enable(void);
int digimax_disable(void);
void digimax_detach(void);
int digimax_snapshot_write_module(struct snapshot_s *s);
int digimax_snapshot_read_module(struct snapshot_s *s);
