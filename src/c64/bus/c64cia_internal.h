// CIA glue internals shared by c64cia1.cpp, c64cia2.cpp and their tests.
#pragma once

#include <cstdint>

#include "chips/io/cia.h"

// Everything a CIA1 port read combines: the port registers, the last port
// outputs, the control-port lines and the keyboard matrix.
struct cia1_scan_t {
    uint8_t pra, prb, ddra, ddrb;
    uint8_t old_pa, old_pb;
    uint8_t joy1;              // control port 1 digital lines (port B side)
    uint8_t joy2;              // control port 2 digital lines (port A side)
    int keyboard_present;
    int shiftlock;
    const uint32_t *rows;      // row words 0-7
    const uint32_t *cols;      // column words 0-7
};

// Rows and columns connected to a start line through pressed keys.
void cia1_matrix_walk_row(const cia1_scan_t *scan, int row, uint8_t *rows, uint8_t *cols);
void cia1_matrix_walk_column(const cia1_scan_t *scan, int column, uint8_t *rows, uint8_t *cols);

uint8_t cia1_scan_port_a(const cia1_scan_t *scan);
uint8_t cia1_scan_port_b(const cia1_scan_t *scan);
// Level of the VIC-II light-pen input (PB4 pulled low) for port values pa, pb.
int cia1_lightpen_level(const cia1_scan_t *scan, uint8_t pa, uint8_t pb);

// CIA2 port A as read: the port value, the IEC inputs and PA2/PA3 of the
// user port. iec is the IEC read handler's result (0 when no bus).
uint8_t cia2_combine_port_a(uint8_t pra, uint8_t ddra, uint8_t iec, int iec_present,
                            uint8_t (*read_pa2)(uint8_t), uint8_t (*read_pa3)(uint8_t));

// A zeroed context with what the 64 gives both cores (main CPU clock and
// read-modify-write flag, 50 Hz TOD, the model from model_resource) and the
// VIC-II catch-up in the pre_store, pre_read and pre_peek slots; the caller
// fills the other slots.
cia_context_t *c64cia_new_context(const char *name, const char *model_resource, int irq_type);
// The value of model_resource ("CIA1Model" / "CIA2Model"), the old 6526 when unset.
int c64cia_model_setting(const char *model_resource);
// With "BurstMod" = burst_mode, runs all drives up to the current clock.
void c64cia_burst_catch_up(int burst_mode);
