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

// Input byte 0: the module's version (bit 7: major 1, low bits: minor), the
// rest its body.
bool build(const uint8_t *data, size_t size)
{
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    if (!s) {
        return false;
    }
    uint8_t v = size > 0 ? data[0] : 1;
    snapshot_module_t *m =
        snapshot_module_create(s, "UPPRINTER", (uint8_t)((v >> 7) & 1), (uint8_t)(v & 3));
    if (size > 1) {
        snapshot_module_write_byte_array(m, data + 1, (unsigned int)(size - 1));
    }
    snapshot_module_close(m);
    return snapshot_close(s) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    path = okra_fuzz::scratch_dir() + "/up.osf";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 || !build(data, size)) {
        return 0;
    }
    uint8_t major = 0, minor = 0;
    snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
    if (!s) {
        return 0;
    }
    userport_device_t *up = userport_printer_device();
    up->snapshot_read(s);
    snapshot_close(s);
    up->store_pa2(0);
    up->store_pa2(1);
    return 0;
}
