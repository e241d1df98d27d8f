// REX RAM-Floppy: an 8 KiB ROM and 256 KiB of RAM in 32 banks of 8 KiB at
// $8000-$9FFF, switched by reads of $DFE0 (ROM/RAM), $DFC0 (on/off) and
// $DF50 (write enable) and a bank register at $DFA0 (cartridge id 67). The
// RAM is its second image ("RRFfilename").
#pragma once

#include <cstdint>
#include <cstdio>

#include "cart/core/cart_entries.h"

int rexramfloppy_resources_init(void);
int rexramfloppy_cmdline_options_init(void);
void rexramfloppy_resources_shutdown(void);
CART_CRT_MODULE_ENTRIES(rexramfloppy)
void rexramfloppy_reset(void);
uint8_t rexramfloppy_roml_read(uint16_t addr);
void rexramfloppy_roml_store(uint16_t addr, uint8_t value);
// The second image: whether there is RAM to write, write it to its file
// (0 without RAM or file name), or to another file.
int rexramfloppy_can_flush(void);
int rexramfloppy_flush_image(void);
int rexramfloppy_save_image(const char *filename);
