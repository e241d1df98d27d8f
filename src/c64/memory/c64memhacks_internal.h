// What the three memory expansions share: their image files, the table
// replacement and the VIC-II's standard I/O sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "c64/memory/mem.h"
#include "framework/core/log.h"

struct io_source_s;
struct io_source_list_s;
struct snapshot_s;
struct resource_int_s;
struct resource_string_s;

// One expansion as the shared switching code sees it: its log, its image
// file setting, whether it is in the map, and how it comes and goes.
typedef struct memhack_expansion_s {
    const char *log_name;  // opened at resources init
    const char *label;     // names the image in the messages
    log_t log;
    char *filename;
    bool active;
    // Brings the RAM in (allocated, image loaded) or out (image written,
    // freed): 0, or -1 with the expansion as it was.
    int (*activate)(void);
    int (*deactivate)(void);
    // Puts the I/O sources on the bus or takes them off.
    void (*plug)(bool on);
    // Whether an enable switch plugs (activate and deactivate do not).
    bool enable_plugs;
} memhack_expansion_t;

// Opens the log and registers the string (and, when given, int) settings.
int memhack_resources_init(memhack_expansion_t *x, const struct resource_string_s *strings,
                           const struct resource_int_s *ints);
void memhack_resources_shutdown(memhack_expansion_t *x);
// The image file setting's setter; `param` is the expansion. An active
// expansion writes its image back and loads the new one; when that fails
// it leaves the map.
int memhack_set_filename(const char *name, void *param);
// An active expansion whose RAM could not be brought back leaves the map.
void memhack_lost(memhack_expansion_t *x);
// Switches the expansion in or out; a hard reset follows unless the switch
// comes from a snapshot or the machine is not up yet.
int memhack_enable(memhack_expansion_t *x, int on, int from_snapshot);
// An expansion's own VIC-II source (in place of the standard ones) and its
// register source.
typedef struct memhack_sources_s {
    struct io_source_s *vicii;
    struct io_source_s *reg;
    struct io_source_list_s *vicii_item;
    struct io_source_list_s *reg_item;
} memhack_sources_t;

// own: the standard VIC-II sources leave and the pair comes in; otherwise
// the pair leaves and the standard sources come back.
void memhack_sources(memhack_sources_t *io, bool own);
// The monitor's dump of the expansion's VIC-II source.
int memhack_vicii_dump(void *context, uint16_t addr);

// Allocates `size` zeroed bytes and loads the image into them; on failure
// the RAM is freed again and -1 returned. `installed` is the log line.
int memhack_ram_open(memhack_expansion_t *x, const char *installed, size_t size,
                     std::vector<uint8_t> &ram);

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
