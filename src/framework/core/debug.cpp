#include "framework/core/debug.h"

// Debug tracing is not built; the machine still hands its geometry on.
void debug_set_machine_timing(uint32_t cycles_per_line, uint32_t lines_per_frame)
{
    (void)cycles_per_line;
    (void)lines_per_frame;
}
