// The WiC64's snapshot module "UPWIC64" behind a "USERPORT" module that
// selects it: refused or applied, after which the modem still answers.
#include <cstdint>
#include <string>

#include "framework/snapshot/snapshot.h"
#include "fuzz_support.h"
#include "ports/userport/userport.h"
#include "wic64_fuzz_support.h"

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
    snapshot_module_t *u = snapshot_module_create(s, "USERPORT", 1, 0);
    snapshot_module_write_byte(u, 1);
    snapshot_module_write_byte(u, USERPORT_DEVICE_WIC64);
    snapshot_module_close(u);
    uint8_t v = size > 0 ? data[0] : 1;
    snapshot_module_t *m =
        snapshot_module_create(s, "UPWIC64", (uint8_t)((v >> 7) & 1), (uint8_t)(v & 3));
    if (size > 1) {
        snapshot_module_write_byte_array(m, data + 1, (unsigned int)(size - 1));
    }
    snapshot_module_close(m);
    return snapshot_close(s) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    wic64_fuzz::start();
    path = okra_fuzz::scratch_dir() + "/wic64.osf";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 || !build(data, size)) {
        return 0;
    }
    wic64_fuzz::plug_in();
    uint8_t major = 0, minor = 0;
    snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
    if (!s) {
        return 0;
    }
    userport_snapshot_read_module(s);
    snapshot_close(s);
    const uint8_t bytes[] = {0x00, 'R', 0x00, 0x00, 0x00};
    wic64_fuzz::send(bytes, sizeof bytes);
    wic64_fuzz::receive(64);
    return 0;
}
