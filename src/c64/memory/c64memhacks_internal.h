// What the three memory expansions share: their image files, the table
// replacement and the VIC-II's standard I/O sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "c64/memory/mem.h"
#include "framework/core/log.h"

struct snapshot_s;

extern bool memhacks_machine_ready;
// An active expansion whose RAM could not be brought back (a file-name or
// base change): "MemoryHack" becomes 0 and the tables are rebuilt.
void memhacks_expansion_lost(void);

// The image of an expansion: loaded when it exists with the exact size,
// created (zero-filled) only when missing; 0, or -1 when an existing file
// did not load or a missing one could not be created (the file untouched).
// `label` names it in the messages ("256K", "PLUS256K", "PLUS60K").
int memhack_image_load(log_t log, const char *label, const char *filename,
                       std::vector<uint8_t> &ram);
// Writes the RAM back through a temporary file; -1 (logged) on failure.
int memhack_image_write(log_t log, const char *label, const char *filename,
                        const std::vector<uint8_t> &ram);

// Replaces, in every configuration and VIC-II bank, the RAM handlers of the
// pages first..last: reads of mem_ram_read by read_for(page), stores of the
// plain and synchronising RAM stores by store_for(page, old store).
void memhack_replace_ram_handlers(unsigned int first, unsigned int last,
                                  mem_read_func_t (*read_for)(unsigned int page),
                                  mem_store_func_t (*store_for)(unsigned int page,
                                                                mem_store_func_t old));
// The RAM stores of the 64 (plain, VIC-II synchronising, page $FF).
bool memhack_is_ram_store(mem_store_func_t f);

// The expansions. enable(on, from_snapshot): 0, or -1 when the switch failed.
int c64_256k_resources_init(void);
int c64_256k_cmdline_options_init(void);
void c64_256k_resources_shutdown(void);
int c64_256k_enable(int on, int from_snapshot);
int c64_256k_active(void);
void c64_256k_reset(void);
uint8_t c64_256k_read_by_address(uint16_t addr);
void c64_256k_store_by_address(uint16_t addr, uint8_t value);
void c64_256k_install(void);
void c64_256k_vicii_view(void);
int c64_256k_snapshot_write(struct snapshot_s *s);
int c64_256k_snapshot_read(struct snapshot_s *s);

int plus256k_resources_init(void);
int plus256k_cmdline_options_init(void);
void plus256k_resources_shutdown(void);
int plus256k_enable(int on, int from_snapshot);
int plus256k_active(void);
void plus256k_reset(void);
uint8_t plus256k_read_by_address(uint16_t addr);
void plus256k_store_by_address(uint16_t addr, uint8_t value);
void plus256k_install(void);
void plus256k_vicii_view(void);
int plus256k_snapshot_write(struct snapshot_s *s);
int plus256k_snapshot_read(struct snapshot_s *s);

int plus60k_resources_init(void);
int plus60k_cmdline_options_init(void);
void plus60k_resources_shutdown(void);
int plus60k_enable(int on, int from_snapshot);
int plus60k_active(void);
void plus60k_reset(void);
uint8_t plus60k_read_by_address(uint16_t addr);
void plus60k_store_by_address(uint16_t addr, uint8_t value);
void plus60k_install(void);
int plus60k_snapshot_write(struct snapshot_s *s);
int plus60k_snapshot_read(struct snapshot_s *s);
