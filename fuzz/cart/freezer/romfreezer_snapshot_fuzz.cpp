// Fuzzes the snapshot readers of the Final Cartridges and the Super
// Snapshots: the first byte picks the module, the second its minor version
// (older layouts, the current one and a newer one), the next bytes are the
// module's small fields and the rest of the input is laid over the start of
// its buffers, which are otherwise zero; bit 7 of the second byte cuts the
// last byte off. A reader takes all or refuses.
#include <cstdint>
#include <string>
#include <vector>

#include "cart/freezer/finalcart.h"
#include "cart/freezer/supersnapshot.h"
#include "cart/snapshot_module_fuzz.h"

namespace {

struct Module {
    const char *name;
    uint8_t major, minor;
    size_t fields;
    size_t buffers;  // the largest the newest version holds
    int (*read)(snapshot_t *);
};

const Module modules[] = {
    {"CARTFINALV1", 0, 1, 1, 0x4000, final1_snapshot_read_module},
    {"CARTFC3", 1, 2, 3, 0x40000, final3_snapshot_read_module},
    {"CARTFCP", 0, 0, 4, 0x6000, fcplus_snapshot_read_module},
    {"CARTSS5", 0, 3, 7, 0x20000 + 0x8000, ss5_snapshot_read_module},
    {"CARTSS4", 0, 0, 2, 0x8000 + 0x2000, ss4_snapshot_read_module},
};
constexpr size_t kModules = sizeof modules / sizeof modules[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = okra_fuzz::start_cart_snapshot("romfreezer.osf");
    if (size < 2 || size > 4096) {
        return 0;
    }
    const Module &mod = modules[data[0] % kModules];
    uint8_t minor = uint8_t((data[1] & 7) % (mod.minor + 2));
    std::vector<uint8_t> body = okra_fuzz::laid_body(data, size, mod.fields + mod.buffers);
    okra_fuzz::snapshot_round_trip(
        path, [&](snapshot_t *s) { okra_fuzz::write_module(s, mod.name, mod.major, minor, body); },
        [&](snapshot_t *r) { mod.read(r); });
    return 0;
}
