// The CPU profiler's call tree, fed by the main CPU loop while profiling is on.
#pragma once

#include <cstdint>

// Non-zero while the monitor's profiler records; the CPU loop tests it first.
extern int profiler_enabled;
// Sets profiler_enabled and the CPU loop's hook for it.
void profiler_set_enabled(int on);

void profiler_push_call(uint16_t target, uint16_t from, uint8_t sp);
void profiler_push_interrupt(uint16_t target, uint16_t vector, uint8_t sp, uint16_t cycles);
void profiler_pop(uint8_t sp);
void profiler_update_context(uint16_t pc);
void profiler_add_cycles(uint16_t cycles, uint16_t stolen);
void profiler_shutdown(void);
