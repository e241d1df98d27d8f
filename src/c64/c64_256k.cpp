#include "c64/c64_256k.h"

#include "c64/mem.h"

// Without the expansion's banking the VIC-II sees the plain bank.
void c64_256k_set_vbank(int bank)
{
    mem_set_vbank(bank);
}
