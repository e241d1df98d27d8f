// A main-CPU clock of the test's own: a fresh alarm context and interrupt
// status take the machine's place (the clock starts at 1000) for as long as
// the object lives; the machine's own come back when it goes.
#pragma once

#include <cstdint>

#include "framework/core/alarm.h"
#include "framework/core/interrupt.h"

namespace okra_test {

class BareMainCpu {
public:
    BareMainCpu();
    ~BareMainCpu();
    BareMainCpu(const BareMainCpu &) = delete;
    BareMainCpu &operator=(const BareMainCpu &) = delete;

    // Advances the clock one cycle at a time, running due alarms.
    void run(uint64_t cycles);

    alarm_context_t *alarms = nullptr;
    interrupt_status_t *status = nullptr;

private:
    alarm_context_t *saved_alarms = nullptr;
    interrupt_status_t *saved_status = nullptr;
    uint64_t saved_clock = 0;
    uint32_t opcode_info = 0;
};

}  // namespace okra_test
