// The escapes of a WiC64 encoded GET: "<$", a 16-bit length and that many
// bytes become hexadecimal digits; the result stays within the command
// buffer plus the unprocessed rest.
#include <cstdint>
#include <cstdlib>

#include "ports/userport/wic64_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4 * WIC64_CMD_MAX) {
        return 0;
    }
    std::vector<uint8_t> out = wic64_encode_escapes(data, size);
    // Each input byte gives at most two.
    if (out.size() > 2 * size) {
        abort();
    }
    return 0;
}
