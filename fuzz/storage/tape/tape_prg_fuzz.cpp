// Program files as autostart reads them: a raw PRG or a P00 container.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "storage/autostart/autostart_internal.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = okra_fuzz::write_input(data, size, "in.prg");
    uint16_t load = 0;
    std::vector<uint8_t> bytes;
    if (autostart_prg_read(path.c_str(), &load, &bytes) == 0 && !bytes.empty()) {
        // the whole program lies below $10000
        if ((uint32_t)load + bytes.size() - 1 > 0xffff) {
            __builtin_trap();
        }
    }
    unlink(path.c_str());
    return 0;
}
