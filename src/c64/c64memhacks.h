// The memory expansion hacks (256K, +60K, +256K): RAM beyond the 64's own.
#pragma once

#include <cstdint>

// Stores into the active expansion's RAM where it replaces the 64's RAM at
// `addr`; returns 0 when no expansion is active there (the caller stores).
int c64_memhack_store(uint16_t addr, uint8_t value);
