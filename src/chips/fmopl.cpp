#include "chips/fmopl.h"

namespace {
long timer_a_step = 0;  // 80 us in machine cycles
long timer_b_step = 0;  // 320 us in machine cycles
}  // namespace

void fmopl_set_machine_parameter(long cycles_per_second)
{
    timer_a_step = cycles_per_second / 12500;
    timer_b_step = cycles_per_second / 3125;
    (void)timer_a_step;
    (void)timer_b_step;
}
