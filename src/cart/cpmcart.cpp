// The CP/M cartridge. Not emulated yet: the Z80 never owns the bus.
#include "cart/cpmcart.h"

#include "c64/maincpu.h"

z80_regs_t z80_regs;
int cpmcart_active_cpu = 0;

void cpmcart_set_active_cpu(int cpu)
{
    cpmcart_active_cpu = cpu;
    maincpu_hooks_set(MAINCPU_HOOK_CPMCART, cpu);
}

void cpmcart_check_run(void)
{
}
