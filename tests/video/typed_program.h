// Runs a machine-code fixture in the real okra program: a BASIC loader with
// the fixture's bytes as DATA lines is typed in, run, and the screen is read
// back from the exit screenshot.
#pragma once

#include <cstdint>
#include <string>

#include "support/screen_text.h"

namespace okra_test {

// The loader typed for the bytes at `origin`, ending in SYS origin.
std::string basic_loader_text(const std::string &bytes, uint16_t origin);

// Types the loader for fixture video/<name> (assembled at `origin`), runs
// okra in warp until `cycles` and decodes the exit screenshot into `text`.
// False (with a failure reported) when the run or the decoding fails.
bool run_typed_program(const std::string &name, uint16_t origin, uint64_t cycles,
                       ScreenText &text);

}  // namespace okra_test
