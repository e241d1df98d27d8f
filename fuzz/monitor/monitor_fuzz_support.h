// The monitor fuzz targets' shared set-up (monitor_fuzz_support.cpp): the
// started machine with the monitor on RAM, the filter that keeps commands
// writing outside the scratch directory out of the input, and the clean-up
// between two inputs.
#pragma once

#include <cstddef>
#include <string>

namespace monitor_fuzz {

// The machine started, the log quiet, the scratch directory current and the
// monitor's console output thrown away.
void start(void);
// True when the text holds a command that could leave the scratch directory
// or write outside it (looked for in the whole text, zero bytes included).
bool writes_outside(const std::string &text);
// The bytes the monitor's console took since the last reset.
size_t output_bytes(void);
// Leaves nothing of one input behind for the next.
void reset(void);

}  // namespace monitor_fuzz
