// The CP/M cartridge. Not emulated yet: the Z80 never owns the bus.
#include "cart/cpmcart.h"

z80_regs_t z80_regs;
int cpmcart_active_cpu = 0;

void cpmcart_check_run(void)
{
}
