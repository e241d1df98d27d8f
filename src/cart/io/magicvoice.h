// Magic Voice: a speech cartridge in the pass-through slot 0 (cartridge id
// 49) with a 16 KiB ROM, a T6721A speech chip fed through a 32-bit FIFO and a
// 6525 TPI at $DF80-$DFFF that controls both and the memory map. The machine
// is held in Ultimax mode; each area then shows the Magic Voice's ROM, the
// cartridge behind it, or the machine without cartridge. Enabled by
// "MagicVoiceCartridgeEnabled" with the image "MagicVoiceImage", or by
// attaching its image ("-cartmv", a .crt of type 49).
#pragma once

#include <cstdint>
#include <cstdio>

#include "c64/bus/c64export.h"

struct machine_context_s;
struct snapshot_s;

int magicvoice_resources_init(void);
int magicvoice_cmdline_options_init(void);
void magicvoice_resources_shutdown(void);
void magicvoice_setup_context(struct machine_context_s *machine_context);
void magicvoice_init(void);
void magicvoice_shutdown(void);
void magicvoice_sound_chip_init(void);

int magicvoice_bin_attach(const char *filename, uint8_t *rawcart);
int magicvoice_crt_attach(FILE *fd, uint8_t *rawcart, const char *filename);
void magicvoice_config_setup(const uint8_t *rawcart);
const char *magicvoice_get_filename(void);
int magicvoice_enable(void);
int magicvoice_disable(void);
void magicvoice_detach(void);
int magicvoice_cart_enabled(void);

void magicvoice_config_init(const cart_port_lines_t *behind);
void magicvoice_reset(void);
// The lines of the cartridges behind it changed; the Magic Voice keeps the
// machine's lines in Ultimax (the caller applies the configuration).
void magicvoice_passthrough_changed(const cart_port_lines_t *behind);

int magicvoice_snapshot_write_module(struct snapshot_s *s);
int magicvoice_snapshot_read_module(struct snapshot_s *s);

// Memory: true while the Magic Voice answers the machine's accesses (it is
// enabled and is not passing an access on to the cartridge behind it).
bool magicvoice_active(void);
uint8_t magicvoice_read(uint16_t addr);
void magicvoice_store(uint16_t addr, uint8_t value);
uint8_t magicvoice_peek(uint16_t addr);
// The VIC-II's Ultimax fetch: what fetch gives for the cartridge behind when
// that is passed on, else none (RAM).
uint8_t *magicvoice_vic_ptr(uint16_t addr, uint8_t *(*fetch)(uint16_t));
void magicvoice_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start,
                              uint32_t *limit);

// Speech sample v mixed into the sample s already in the output.
int16_t magicvoice_mix(int16_t s, int16_t v);
