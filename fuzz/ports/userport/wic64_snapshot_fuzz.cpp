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

// The "USERPORT" module with the WiC64 selected, then its own module: input
// byte 0 the version, the rest its body.
void build(snapshot_t *s, const uint8_t *data, size_t size)
{
    const uint8_t port[] = {1, USERPORT_DEVICE_WIC64};
    okra_fuzz::write_module(s, "USERPORT", 1, 0, port);
    okra_fuzz::write_input_module(s, "UPWIC64", data, size);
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
    if (size > 64
        || !okra_fuzz::crafted_snapshot(
            path, [&](snapshot_t *s) { build(s, data, size); },
            [](snapshot_t *s) {
                wic64_fuzz::plug_in();
                userport_snapshot_read_module(s);
            })) {
        return 0;
    }
    const uint8_t bytes[] = {0x00, 'R', 0x00, 0x00, 0x00};
    wic64_fuzz::send(bytes, sizeof bytes);
    wic64_fuzz::receive(64);
    return 0;
}
