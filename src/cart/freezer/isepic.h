// ISEPIC: 2 KiB of RAM seen in 256-byte pages and a switch. Turning the
// switch on presses the freeze button and arms the cartridge: the CPU then
// takes its NMI vector from bytes $FA/$FB of the current page and finds the
// page repeated through $8000-$9FFF. $DE00-$DE07 select the page (address
// lines in reversed order), $DF00-$DFFF show it. Slot 1, cartridge id -103,
// enabled by "IsepicCartridgeEnabled"; the RAM lives in "Isepicfilename".
#pragma once

#include <cstdint>
#include <cstdio>

struct snapshot_s;

int isepic_resources_init(void);
int isepic_cmdline_options_init(void);
void isepic_resources_shutdown(void);
int isepic_cart_enabled(void);
// Enabled with the switch on: the memory hooks below apply.
bool isepic_active(void);
int isepic_enable(void);
int isepic_disable(void);
void isepic_detach(void);
int isepic_bin_attach(const char *filename, uint8_t *rawcart);
int isepic_crt_attach(FILE *fd, uint8_t *rawcart, const char *filename);
void isepic_config_setup(const uint8_t *rawcart);
const char *isepic_get_file_name(void);
int isepic_flush_image(void);
int isepic_bin_save(const char *filename);
int isepic_crt_save(const char *filename);
void isepic_reset(void);
void isepic_powerup(void);
void isepic_shutdown(void);
int isepic_snapshot_write_module(struct snapshot_s *s);
int isepic_snapshot_read_module(struct snapshot_s *s);

// Slot 1's memory hooks (called only while the cartridge is active).
uint8_t isepic_romh_read(uint16_t addr);
void isepic_romh_store(uint16_t addr, uint8_t value);
// ROML and the other ultimax areas ($1000-$7FFF, $A000-$CFFF).
uint8_t isepic_page_read(uint16_t addr);
void isepic_page_store(uint16_t addr, uint8_t value);
// The VIC-II's ultimax fetch: 1 with the byte when the RAM answers, else -1.
int isepic_ultimax_fetch(uint16_t addr, uint8_t *value);
// 1 with the byte when the cartridge answers the monitor's read, 0 when the
// main slot decides, -1 for the computer's RAM.
int isepic_peek_mem(uint16_t addr, uint8_t *value);
