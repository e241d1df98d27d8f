// The Rockwell R65C02 of the CMD drives.
#include "drive/drivecpu.h"

#include "drive/drivecpu_internal.h"

// Binds the shared drive CPU routines to the 65C02: setup and shutdown forward to the common code,
// and a program counter change refreshes the fetch window from regs_65c02.
void drivecpu65c02_setup_context(drive_unit_context_t *unit, int first)
{
    drivecpu_common_setup(unit, first, 1);
}

void drivecpu65c02_shutdown(drive_unit_context_t *unit)
{
    drivecpu_common_shutdown(unit);
}

void drivecpu65c02_execute(drive_unit_context_t *unit, uint64_t clk_value)
{
    (void)unit;
    (void)clk_value;
}

void drivecpu65c02_pc_changed(void *context)
{
    auto *unit = static_cast<drive_unit_context_t *>(context);
    drivecpu_refresh_fetch(unit->cpu, unit->cpu_memory, unit->cpu->regs_65c02.pc);
}
