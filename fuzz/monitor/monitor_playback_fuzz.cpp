// The monitor's command-file reader: each input is a command file played as
// the playback command plays it, line by line until its end (a file that
// plays itself nests until the depth limit) or until its output runs over a
// budget. Commands that leave the scratch directory or write outside it are
// kept out of the input.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "monitor/mon_internal.h"
#include "monitor_fuzz_support.h"

namespace {

constexpr size_t kOutputBudget = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    monitor_fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16384) {
        return 0;
    }
    std::string text(reinterpret_cast<const char *>(data), size);
    if (monitor_fuzz::writes_outside(text)) {
        return 0;
    }
    std::string path = okra_fuzz::write_input(data, size, "cmds");
    if (monitor_playback_open(path.c_str(), true) == 0) {
        // Bounded in lines and in output: a file that plays itself and shows
        // the whole memory on each level is slow, not wrong.
        for (int steps = 0; monitor_playback_active() && steps < 4096
                            && monitor_fuzz::output_bytes() < kOutputBudget;
             ++steps) {
            monitor_playback_step();
        }
    }
    monitor_fuzz::reset();
    return 0;
}
