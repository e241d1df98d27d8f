#include "c64/c64memhacks.h"

// No memory expansion is active: the 64's own RAM takes every store.
int c64_memhack_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
    return 0;
}
