// The operations of one main-slot cartridge module, as the core calls them.
#pragma once

#include <cstdint>
#include <cstdio>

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

typedef struct cart_extra_hooks_s {
    uint8_t (*roml_read)(uint16_t addr);
    uint8_t (*romh_read)(uint16_t addr);
    // CPU writes to $8000-$9fff and $e000-$ffff in Ultimax configurations
    void (*ultimax_roml_store)(uint16_t addr, uint8_t value);
    void (*ultimax_romh_store)(uint16_t addr, uint8_t value);
    // The monitor's view: 1 with *value set, 0 where the core decides.
    int (*peek_mem)(uint16_t addr, uint8_t *value);
    // VIC-II fetches in Ultimax mode: 1 with *value set, 0 when RAM shows.
    int (*ultimax_fetch)(uint16_t addr, uint8_t *value);
    void (*mmu_translate)(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit);
    void (*powerup)(void);
    void (*reset)(void);
    int (*flush)(void);
    int (*bin_save)(const char *filename);
    int (*crt_save)(const char *filename);
    // CPU writes to $8000-$9fff and $a000-$bfff outside Ultimax, before the
    // core's own handling of the byte
    void (*roml_store)(uint16_t addr, uint8_t value) = nullptr;
    // replaces the core's store of the byte to the computer's RAM
    void (*romh_store)(uint16_t addr, uint8_t value) = nullptr;
    // The freeze: three cycles after the cartridge NMI was asserted.
    void (*freeze)(void) = nullptr;
} cart_extra_hooks_t;

// The module of a main-slot id, null for an id without one.
const cart_hooks_t *cart_hooks_of(int id);
// The extra hooks of the attached main-slot module, null when it has none.
const cart_extra_hooks_t *cart_main_extra(void);
