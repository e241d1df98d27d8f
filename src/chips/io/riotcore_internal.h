// Shared between the RIOT core's source files; not for the chip's owners.
#pragma once

#include <cstdint>

#include "chips/io/riotcore.h"

static inline uint64_t riotcore_now(const riot_context_t *riot)
{
    return *riot->clk_ptr;
}

// The byte count: after the count passed 0, after a write of 0 and after reset.
static inline bool riotcore_byte_count(const riot_context_t *riot)
{
    return riot->timer_divider == 1 && riot->timer_base == 255;
}

// The clock at which the count reaches 0 (in the byte count: the next one at
// or after clk).
uint64_t riotcore_zero_clk(const riot_context_t *riot, uint64_t clk);

// The timer value at clk, without changing anything.
uint8_t riotcore_timer_value(const riot_context_t *riot, uint64_t clk);
// Records a passed count as a byte count from its zero clock; in that state
// moves timer_start on by whole multiples of 256.
void riotcore_rebase(riot_context_t *riot, uint64_t clk);
void riotcore_update_irq(riot_context_t *riot);
