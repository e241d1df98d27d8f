// A 6821 PIA in an I/O area of the expansion port, its register selects wired
// to the low address lines: RS1 (the port) to A1, RS0 (the register) to A0.
#pragma once

#include <cstdint>

#include "chips/io/mc6821core.h"

inline void cart_pia_store(mc6821_state_t *pia, uint16_t addr, uint8_t value)
{
    mc6821_store(pia, (addr >> 1) & 1, addr & 1, value);
}

inline uint8_t cart_pia_read(mc6821_state_t *pia, uint16_t addr)
{
    return mc6821_read(pia, (addr >> 1) & 1, addr & 1);
}

inline uint8_t cart_pia_peek(mc6821_state_t *pia, uint16_t addr)
{
    return mc6821_peek(pia, (addr >> 1) & 1, addr & 1);
}
