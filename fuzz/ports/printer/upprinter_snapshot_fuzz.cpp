// The user-port printer's snapshot reader: any "UPPRINTER" module is refused
// or applied, and the handshake runs afterwards.
#include <cstdint>
#include <string>

#include "framework/snapshot/snapshot.h"
#include "fuzz_support.h"
#include "ports/printer/printer_internal.h"
#include "ports/userport/userport.h"

namespace {

std::string path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    path = okra_fuzz::start_quiet("up.osf");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Input byte 0: the module's version, the rest its body.
    userport_device_t *up = userport_printer_device();
    if (size > 64
        || !okra_fuzz::crafted_snapshot(
            path, [&](snapshot_t *s) { okra_fuzz::write_input_module(s, "UPPRINTER", data, size); },
            [&](snapshot_t *s) { up->snapshot_read(s); })) {
        return 0;
    }
    up->store_pa2(0);
    up->store_pa2(1);
    return 0;
}
