// Temporary weak stand-ins for services the main CPU calls that are not there yet.
#include <cstdint>

__attribute__((weak)) int profiler_enabled = 0;
__attribute__((weak)) void profiler_push_call(uint16_t, uint16_t, uint8_t) {}
__attribute__((weak)) void profiler_push_interrupt(uint16_t, uint16_t, uint8_t, uint16_t) {}
__attribute__((weak)) void profiler_pop(uint8_t) {}
__attribute__((weak)) void profiler_update_context(uint16_t) {}
__attribute__((weak)) void profiler_add_cycles(uint16_t, uint16_t) {}
