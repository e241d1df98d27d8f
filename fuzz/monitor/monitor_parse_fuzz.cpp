// The monitor's command language on the started machine: each input is a
// few command lines run by parse_and_execute_line. Commands that leave the
// scratch directory or write outside it are kept out of the input.
#include <cstdint>
#include <string>

#include "monitor/mon_internal.h"
#include "monitor_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    monitor_fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096) {
        return 0;
    }
    std::string text(reinterpret_cast<const char *>(data), size);
    if (text.find('\0') != std::string::npos || monitor_fuzz::writes_outside(text)) {
        return 0;
    }
    size_t start = 0;
    for (int lines = 0; start <= text.size() && lines < 16; ++lines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        parse_and_execute_line(text.substr(start, end - start).c_str());
        start = end + 1;
    }
    monitor_fuzz::reset();
    return 0;
}
