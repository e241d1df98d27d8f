// Fuzzes the MMC64's readers: with the first byte even, the rest is a
// "CARTMMC64" snapshot module's body (the second byte its minor version);
// odd, the rest is a raw BIOS file for the attach. A reader takes all or
// refuses, and the cartridge is detached again without a write-back.
#include <cstdint>
#include <string>

#include "cart/core/cartridge.h"
#include "cart/flash/mmc64.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "cart/snapshot_module_fuzz.h"

namespace {

std::string path;

void read_module(const uint8_t *data, size_t size)
{
    okra_fuzz::crafted_snapshot(
        path,
        [&](snapshot_t *s) {
            okra_fuzz::write_module(s, "CARTMMC64", 0, uint8_t(data[0] & 1), okra_fuzz::input_from(data, size, 1));
        },
        [](snapshot_t *s) { mmc64_snapshot_read_module(s); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = [] {
        path = okra_fuzz::start_cart_snapshot("mmc64.osf", [] { resources_set_int("MMC64_bios_write", 0); });
        return true;
    }();
    (void)once;
    if (size < 2 || size > 0x4000) {
        return 0;
    }
    if ((data[0] & 1) == 0) {
        read_module(data + 1, size - 1);
    } else {
        std::string bios = okra_fuzz::write_input(data + 1, size - 1, "bios.bin");
        cartridge_attach_image(37, bios.c_str());
    }
    resources_set_int("MMC64", 0);
    cartridge_detach_image(-1);
    return 0;
}
