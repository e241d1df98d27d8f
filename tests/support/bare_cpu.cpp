/*
 * Swaps the emulator's global alarm context, interrupt status and clock for private ones on
 * construction and puts the saved ones back on destruction, so nested objects must end in reverse
 * order of creation.
 */
#include "support/bare_cpu.h"

#include "c64/cpu/maincpu.h"

namespace okra_test {

BareMainCpu::BareMainCpu()
    : saved_alarms(maincpu_alarm_context), saved_status(maincpu_int_status),
      saved_clock(maincpu_clock)
{
    alarms = alarm_context_new("MainCPU");
    status = interrupt_status_new();
    interrupt_status_init(status, &opcode_info);
    maincpu_alarm_context = alarms;
    maincpu_int_status = status;
    maincpu_clock = 1000;
}

BareMainCpu::~BareMainCpu()
{
    alarm_context_destroy(alarms);
    interrupt_status_destroy(status);
    maincpu_alarm_context = saved_alarms;
    maincpu_int_status = saved_status;
    maincpu_clock = saved_clock;
}

void BareMainCpu::run(uint64_t cycles)
{
    for (uint64_t i = 0; i < cycles; i++) {
        maincpu_clock++;
        // The clock moves first: run(1) from 1000 dispatches at 1001.
        alarm_context_dispatch(maincpu_alarm_context, maincpu_clock);
    }
}

}  // namespace okra_test
