// RAMLink (cartridge id 73): a pass-through cartridge in slot 0 with a 64 KiB
// operating-system ROM that replaces the KERNAL in ultimax mode, 8 KiB of
// internal RAM, a RAM card of up to 16 MiB (its image is the secondary image),
// an 8255 PPI on the CMD parallel bus, a 72421 clock and registers in
// $DE00-$DFFF that map in and out and hide or show a GEO-RAM and an REU behind
// it. Enabled by attaching its ROM ("RAMLINK", "-cartramlink", a .crt).
#pragma once

#include <cstdint>
#include <cstdio>

#include "c64/bus/c64export.h"

struct snapshot_s;

int ramlink_resources_init(void);
int ramlink_cmdline_options_init(void);
void ramlink_resources_shutdown(void);

int ramlink_cart_enabled(void);
int ramlink_enable(void);
int ramlink_disable(void);
void ramlink_detach(void);
int ramlink_bin_attach(const char *filename, uint8_t *rawcart);
int ramlink_crt_attach(FILE *fd, uint8_t *rawcart, const char *filename);
void ramlink_config_setup(const uint8_t *rawcart);
// Memory init (machine init and every machine reset, after the reset hooks).
void ramlink_config_init(void);

// The RAM card image: whether it has a name, write it there (0 for an empty
// name, -1 without card or on a failed write), or to another file.
int ramlink_can_flush_ram_image(void);
int ramlink_flush_ram_image(void);
int ramlink_save_ram_image(const char *filename);
const char *ramlink_get_file_name(void);

int ramlink_snapshot_write_module(struct snapshot_s *s);
int ramlink_snapshot_read_module(struct snapshot_s *s);
// The cartridge snapshot restored the machine's lines: RAMLink takes the
// lines of the cartridges behind it and its own mode from them.
void ramlink_snapshot_lines_restored(void);

// The cartridge system recombined the lines of slot 1 and the main slot:
// RAMLink takes the machine into ultimax while the cartridge behind is not.
void ramlink_set_port_lines(const cart_port_lines_t *lines);

// Memory hooks, asked before slot 1 and the main slot. Each returns true with
// the byte (or window) when RAMLink answers, false to pass the access on.
bool ramlink_roml_read(uint16_t addr, uint8_t *value);
bool ramlink_a000_read(uint16_t addr, uint8_t *value);
bool ramlink_romh_read(uint16_t addr, uint8_t *value);
bool ramlink_peek_mem(uint16_t addr, uint8_t *value);
bool ramlink_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit);
// GAME × 16 + EXROM × 8 of the cartridge behind, plus the CPU port's bits.
int ramlink_get_mem_config(void);

// Whether RAMLink is in front of an ultimax access: enabled, active (the
// cartridge behind is not in ultimax) and not already passing one on.
bool ramlink_in_front(void);
// Accesses RAMLink leaves to the cartridges behind and the machine: through
// the tables of the configuration ramlink_get_mem_config gives.
uint8_t ramlink_behind_read(uint16_t addr);
void ramlink_behind_store(uint16_t addr, uint8_t value);
uint8_t ramlink_behind_peek(uint16_t addr);
void ramlink_behind_translate(unsigned int addr, uint8_t **base, uint32_t *start,
                              uint32_t *limit);
