// RR-Net MK3 (cartridge id 58): the CS8900a in RR-Net wiring at $DE02-$DE0F
// and an 8 KiB flash BIOS at $8000-$9FFF, switched in by a write to $DE80 and
// out by one to $DE88. $DE0C-$DE0F read the last four ROM bytes. With the
// flash jumper ("-rrnetmk3flash") the ROM starts switched out after reset
// and takes writes like RAM; "-rrnetmk3bioswrite" writes a changed BIOS back
// into its file at detach (a raw file of 8194 bytes keeps its load address).
#pragma once

#include <cstdint>
#include <cstdio>

struct snapshot_s;

constexpr int CARTRIDGE_RRNETMK3 = 58;

int rrnetmk3_resources_init(void);
int rrnetmk3_cmdline_options_init(void);
void rrnetmk3_resources_shutdown(void);
int rrnetmk3_bin_attach(const char *filename, uint8_t *rawcart);
int rrnetmk3_crt_attach(FILE *fd, uint8_t *rawcart, const char *filename);
void rrnetmk3_config_setup(const uint8_t *rawcart);
void rrnetmk3_config_init(void);
void rrnetmk3_reset(void);
void rrnetmk3_detach(void);
uint8_t rrnetmk3_roml_read(uint16_t addr);
// Whether the cartridge took the write (else it goes to RAM).
bool rrnetmk3_roml_store(uint16_t addr, uint8_t value);
// 1 with *value set for the ROM at $8000-$9FFF while it is switched in.
int rrnetmk3_peek_mem(uint16_t addr, uint8_t *value);
void rrnetmk3_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit);
int rrnetmk3_bin_save(const char *filename);
int rrnetmk3_crt_save(const char *filename);
int rrnetmk3_flush_image(void);
// Snapshots are refused while the cartridge is attached.
int rrnetmk3_snapshot_write_module(struct snapshot_s *s);
int rrnetmk3_snapshot_read_module(struct snapshot_s *s);
