// The palette file reader: the first byte picks the number of colours the
// palette wants, the rest is the file.
#include <cstdint>

#include "fuzz_support.h"
#include "video/canvas/palette.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    std::string path = okra_fuzz::write_input(data + 1, size - 1, "in.opl");
    palette_t *palette = palette_create(1 + data[0] % 32, nullptr);
    palette_load(path.c_str(), "C64", palette);
    palette_free(palette);
    return 0;
}
