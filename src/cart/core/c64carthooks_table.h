// The operations of one main-slot cartridge module, as the core calls them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cart/core/cart_internal.h"

struct snapshot_s;

typedef struct cart_hooks_s {
    int id;
    int (*bin_attach)(const char *filename, uint8_t *rawcart);
    // null for the generic ids, whose .crt reader is the type-0 reader
    int (*crt_attach)(FILE *fd, uint8_t *rawcart, int subtype);
    void (*attach_setup)(const uint8_t *rawcart);
    void (*config_init)(void);
    void (*detach)(void);
    int (*snapshot_write)(struct snapshot_s *s);
    int (*snapshot_read)(struct snapshot_s *s);
    // What a module with memory handlers, a reset or a write-back of its own
    // adds; null where the core's default serves.
    const struct cart_extra_hooks_s *extra = nullptr;
} cart_hooks_t;

// Modules fill it with designated initializers (fields are added over time).
typedef struct cart_extra_hooks_s {
    uint8_t (*roml_read)(uint16_t addr) = nullptr;
    uint8_t (*romh_read)(uint16_t addr) = nullptr;
    // the side-effect-free ROMH read where it differs from romh_read
    uint8_t (*romh_peek)(uint16_t addr) = nullptr;
    // CPU writes to $8000-$9fff and $e000-$ffff in Ultimax configurations
    void (*ultimax_roml_store)(uint16_t addr, uint8_t value) = nullptr;
    void (*ultimax_romh_store)(uint16_t addr, uint8_t value) = nullptr;
    // The monitor's view: 1 with *value set, 0 where the core decides.
    int (*peek_mem)(uint16_t addr, uint8_t *value) = nullptr;
    // VIC-II fetches in Ultimax mode: 1 with *value set, 0 when RAM shows.
    int (*ultimax_fetch)(uint16_t addr, uint8_t *value) = nullptr;
    void (*mmu_translate)(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit) = nullptr;
    void (*powerup)(void) = nullptr;
    void (*reset)(void) = nullptr;
    int (*flush)(void) = nullptr;
    int (*bin_save)(const char *filename) = nullptr;
    int (*crt_save)(const char *filename) = nullptr;
    // CPU accesses to $1000-$7fff, $a000-$bfff and $c000-$cfff in Ultimax configurations
    uint8_t (*ultimax_1000_7fff_read)(uint16_t addr) = nullptr;
    void (*ultimax_1000_7fff_store)(uint16_t addr, uint8_t value) = nullptr;
    uint8_t (*ultimax_a000_bfff_read)(uint16_t addr) = nullptr;
    void (*ultimax_a000_bfff_store)(uint16_t addr, uint8_t value) = nullptr;
    uint8_t (*ultimax_c000_cfff_read)(uint16_t addr) = nullptr;
    void (*ultimax_c000_cfff_store)(uint16_t addr, uint8_t value) = nullptr;
    // CPU writes to ROML outside Ultimax; 1 when the cartridge took the byte
    // (the RAM underneath is then not written).
    int (*roml_store)(uint16_t addr, uint8_t value) = nullptr;
    // CPU writes to RAM at $8000-$9fff (the cartridge sees them on the bus);
    // 1 when the cartridge took the byte (the RAM is then not written).
    int (*roml_ram_watch)(uint16_t addr, uint8_t value) = nullptr;
    // CPU writes to ROMH outside Ultimax, instead of the RAM underneath.
    void (*romh_store)(uint16_t addr, uint8_t value) = nullptr;
    // The freeze button: whether this press may freeze, and the freeze itself.
    int (*freeze_allowed)(void) = nullptr;
    void (*freeze)(void) = nullptr;
} cart_extra_hooks_t;

// Whoever is asked first in each of the two front slots, in asking order.
inline constexpr int cart_slot0_order[] = {37, 49, 41, 75, 73};
inline constexpr int cart_slot1_order[] = {-103, 6, -104, -101};

// The module of a main-slot id, null for an id without one.
const cart_hooks_t *cart_hooks_of(int id);
// The extra hooks of the attached main-slot module, null when it has none.
// Asked at every cartridge memory access: the answer is kept for the id.
extern int cart_main_extra_id;
extern const cart_extra_hooks_t *cart_main_extra_hooks;
const cart_extra_hooks_t *cart_main_extra_lookup(void);
inline const cart_extra_hooks_t *cart_main_extra(void)
{
    return cart_main_extra_id == cart_main_id ? cart_main_extra_hooks : cart_main_extra_lookup();
}
