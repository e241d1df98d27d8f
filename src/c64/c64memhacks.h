// The memory expansion hacks (C64 256K, +60K, +256K): RAM beyond the 64's own,
// selected with "MemoryHack".
#pragma once

#include <cstdint>

int memhacks_resources_init(void);
int memhacks_cmdline_options_init(void);

// Stores into the active expansion's RAM where it replaces the 64's RAM at
// `addr`; returns 0 when no expansion is active there (the caller stores).
int c64_memhack_store(uint16_t addr, uint8_t value);
