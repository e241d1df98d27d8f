// The preference body of an HTTP 201 answer to the WiC64: parsed on its own,
// then answered by the plugged-in modem in revised framing.
#include <cstdint>
#include <cstdlib>

#include "ports/userport/wic64_internal.h"
#include "wic64_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    wic64_fuzz::start();
    wic64_fuzz::plug_in();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536) {
        return 0;
    }
    wic64_prefs_t p = wic64_parse_prefs(data, size);
    if (p.key.size() >= 31 || p.value.size() >= 31) {
        abort();
    }
    // A revised command sets the framing of the answer.
    const uint8_t version[] = {'R', 0x00, 0x00, 0x00};
    wic64_fuzz::send(version, sizeof version);
    wic64_fuzz::receive(64);
    wic64_update_prefs(data, size);
    wic64_fuzz::receive(1 << 17);
    return 0;
}
