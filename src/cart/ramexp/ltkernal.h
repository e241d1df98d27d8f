// Lt. Kernal host adaptor (cartridge id 72): an 8 KiB boot ROM, 16 KiB of
// RAM for $8000-$9FFF and $E000-$FFFF and a 6821 PIA in the I/O-2 page (or
// I/O-1 with "LTKio" 0) that is the initiator of a SCSI bus of up to seven
// disk images ("LTKimage0".."LTKimage6"). The CPU runs in ultimax mode; port
// B bit 6 and CB2 map the RAM, CB2 high with writes off resets the machine.
#pragma once

#include <cstdint>
#include <cstdio>

struct snapshot_s;

int ltkernal_resources_init(void);
int ltkernal_cmdline_options_init(void);
void ltkernal_resources_shutdown(void);

int ltkernal_bin_attach(const char *filename, uint8_t *rawcart);
int ltkernal_crt_attach(FILE *fd, uint8_t *rawcart);
void ltkernal_config_setup(const uint8_t *rawcart);
void ltkernal_config_init(void);
void ltkernal_powerup(void);
void ltkernal_freeze(void);
void ltkernal_detach(void);
int ltkernal_snapshot_write_module(struct snapshot_s *s);
int ltkernal_snapshot_read_module(struct snapshot_s *s);

// Memory of the ultimax areas the cartridge drives.
uint8_t ltkernal_roml_read(uint16_t addr);
uint8_t ltkernal_romh_read(uint16_t addr);
void ltkernal_roml_store(uint16_t addr, uint8_t value);
void ltkernal_romh_store(uint16_t addr, uint8_t value);
// 1 with the byte the monitor sees, 0 for an address the cartridge leaves.
int ltkernal_peek_mem(uint16_t addr, uint8_t *value);
void ltkernal_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit);
