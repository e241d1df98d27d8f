// The three ROM images of the 64 (KERNAL, BASIC, character generator): loading
// them by name, recognising the KERNAL revision, the KERNAL trap image, and the
// memory ("C64MEM") and ROM ("C64ROM") snapshot modules.
#pragma once

#include <cstdint>

struct snapshot_s;

// KERNAL revisions ("KernalRev").
#define C64_KERNAL_UNKNOWN -1
#define C64_KERNAL_NONE -2
#define C64_KERNAL_JAP 0
#define C64_KERNAL_REV1 1
#define C64_KERNAL_REV2 2
#define C64_KERNAL_REV3 3
#define C64_KERNAL_GS64 39
#define C64_KERNAL_SX64 67
#define C64_KERNAL_4064 100

// The file name that stands for an all-zero KERNAL (no file is read).
#define C64_KERNAL_NONE_NAME "kernal-none.bin"

// Loads all three images by their settings (machine init); 0 or -1.
int mem_load(void);
// True from the first mem_load on; before it the loaders only take the names.
bool c64rom_loaded(void);
int kernal_rom_load(const char *rom_name);
int basic_rom_load(const char *rom_name);
int chargen_rom_load(const char *rom_name);

// Revision of the loaded KERNAL, -1 unknown, -2 no KERNAL; logs the result.
int kernal_identify(void);
// Logs a warning for an unknown BASIC image; 0.
int basic_check(void);

// The trap image of $E000-$FFFF (reads below give 0, stores below are ignored).
uint8_t kernal_trap_read(uint16_t addr);
void kernal_trap_store(uint16_t addr, uint8_t value);
// BASIC at $A000-$BFFF, KERNAL at $E000-$FFFF, character ROM at $D000-$DFFF.
uint8_t rom_read(uint16_t addr);
void rom_store(uint16_t addr, uint8_t value);

// Settings "ChargenName", "KernalName", "BasicName", "KernalRev" and their
// options; registered with the machine's settings.
int c64rom_resources_init(void);
int c64rom_cmdline_options_init(void);
void c64rom_resources_shutdown(void);
int kernal_revision_option(const char *param, void *extra_param);

int mem_write_snapshot_module(struct snapshot_s *s, int save_roms);
int mem_read_snapshot_module(struct snapshot_s *s);
