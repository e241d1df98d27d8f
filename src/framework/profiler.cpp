/*
 * Switches the CPU loop's profiler hook on and off; the functions meant to receive calls,
 * interrupts and cycles discard their arguments, so no data builds up.
 */
#include "framework/profiler.h"

#include "c64/maincpu.h"

int profiler_enabled = 0;

// Flag and hook must change together; writing profiler_enabled directly would leave the hook
// behind.
void profiler_set_enabled(int on)
{
    profiler_enabled = on;
    maincpu_hooks_set(MAINCPU_HOOK_PROFILER, on);
}

void profiler_push_call(uint16_t target, uint16_t from, uint8_t sp)
{
    (void)target;
    (void)from;
    (void)sp;
}

void profiler_push_interrupt(uint16_t target, uint16_t vector, uint8_t sp, uint16_t cycles)
{
    (void)target;
    (void)vector;
    (void)sp;
    (void)cycles;
}

void profiler_pop(uint8_t sp)
{
    (void)sp;
}

void profiler_update_context(uint16_t pc)
{
    (void)pc;
}

void profiler_add_cycles(uint16_t cycles, uint16_t stolen)
{
    (void)cycles;
    (void)stolen;
}

void profiler_shutdown(void)
{
}
