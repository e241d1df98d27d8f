// What the drives' VIAs share: the chip is the unit's (its context), runs on
// the unit's clock and the drive CPU's read-modify-write flag, and raises the
// drive CPU's IRQ. Each drive fills in only the ports it wires.
#pragma once

#include <cstdint>

#include "chips/io/via.h"
#include "drive/core/drive.h"

struct snapshot_s;

// The wired slots; a null one is not wired (the chip's writes and restored
// values go nowhere, a null read slot stays null).
struct drivevia_ports_t {
    void (*undump_pra)(via_context_t *, uint8_t) = nullptr;
    void (*undump_prb)(via_context_t *, uint8_t) = nullptr;
    void (*undump_pcr)(via_context_t *, uint8_t) = nullptr;
    void (*store_pra)(via_context_t *, uint8_t value, uint8_t old, uint16_t reg) = nullptr;
    void (*store_prb)(via_context_t *, uint8_t value, uint8_t old, uint16_t reg) = nullptr;
    void (*store_pcr)(via_context_t *, uint8_t byte, uint16_t reg) = nullptr;
    void (*store_sr)(via_context_t *, uint8_t byte) = nullptr;
    uint8_t (*read_pra)(via_context_t *, uint16_t reg) = nullptr;
    uint8_t (*read_prb)(via_context_t *) = nullptr;
    void (*set_ca2)(via_context_t *, int level) = nullptr;
    void (*set_cb2)(via_context_t *, int level, int offset) = nullptr;
    void (*reset_hook)(via_context_t *) = nullptr;
};

// Allocates a VIA of the unit and sets it up in the core; it takes over the
// names (lib-allocated). The alternative module names come after this.
via_context_t *drivevia_new(drive_unit_context_t *unit, char *name, char *module_name,
                            const drivevia_ports_t &ports);
// The unit a drive VIA belongs to.
drive_unit_context_t *drivevia_unit(via_context_t *via);
// Passes over the chip's module (by its own name) in a snapshot that an
// older program wrote for a drive type without this chip: it is read, not
// applied. 0.
int drivevia_snapshot_pass_over(via_context_t *via, struct snapshot_s *s);
