// IEEE Flash! 64 (cartridge id 75): a pass-through cartridge in slot 0 with
// a 6821 PIA at $DE00 on the IEEE-488 bus and 8 KiB of code for $E000-$FFFF
// that only the CPU's instruction fetches see (data reads there give the
// machine's KERNAL or RAM). Three switches route devices 4, 8 and 9/10 to
// the IEEE-488 or the serial bus; the code reads them from port B.
#pragma once

#include <cstdint>
#include <cstdio>

struct snapshot_s;

int ieeeflash64_resources_init(void);
int ieeeflash64_cmdline_options_init(void);
void ieeeflash64_resources_shutdown(void);

int ieeeflash64_cart_enabled(void);
int ieeeflash64_enable(void);
int ieeeflash64_disable(void);
void ieeeflash64_detach(void);
const char *ieeeflash64_get_file_name(void);
int ieeeflash64_bin_attach(const char *filename, uint8_t *rawcart);
int ieeeflash64_crt_attach(FILE *fd, uint8_t *rawcart, const char *filename);
void ieeeflash64_config_setup(const uint8_t *rawcart);
void ieeeflash64_config_init(void);

// 1 with the ROM byte for $E000-$FFFF, 0 elsewhere.
int ieeeflash64_peek_mem(uint16_t addr, uint8_t *value);
void ieeeflash64_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit);

int ieeeflash64_snapshot_write_module(struct snapshot_s *s);
int ieeeflash64_snapshot_read_module(struct snapshot_s *s);
