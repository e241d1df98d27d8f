// Debug tracing of the machine: the raster geometry it stamps its lines with.
#pragma once

#include <cstdint>

void debug_set_machine_timing(uint32_t cycles_per_line, uint32_t lines_per_frame);
