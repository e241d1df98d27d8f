// Fuzzes the snapshot readers of Capture, the KCS Power Cartridge, Snapshot
// 64, Game Killer and Diashow-Maker: the first byte picks the module, the
// second its version (one of those the reader knows, sometimes one newer),
// the next bytes are the module's small fields and the rest of the input is
// laid over the start of its buffers, which are otherwise zero. A reader takes
// all or refuses.
#include <cstdint>
#include <string>
#include <vector>

#include "cart/freezer/smallfreezers.h"
#include "cart/snapshot_module_fuzz.h"

namespace {

struct Module {
    const char *name;
    uint8_t minor;
    size_t fields;
    size_t buffers;  // bytes after the fields
    int (*read)(snapshot_t *);
};

// The KCS's versions differ in their fields and RAM size.
const Module modules[] = {
    {"CARTCAPTURE", 0, 4, 0x4000, capture_snapshot_read_module},
    {"CARTKCS", 3, 1, 0x4080, kcs_snapshot_read_module},
    {"CARTKCS", 2, 2, 0x6000, kcs_snapshot_read_module},
    {"CARTKCS", 1, 1, 0x6000, kcs_snapshot_read_module},
    {"CARTKCS", 0, 0, 0x6000, kcs_snapshot_read_module},
    {"CARTSNAP64", 0, 1, 0x1000, snapshot64_snapshot_read_module},
    {"CARTGK", 0, 1, 0x2000, gamekiller_snapshot_read_module},
    {"CARTDSM", 1, 1, 0x2000, diashowmaker_snapshot_read_module},
    {"CARTDSM", 0, 0, 0x2000, diashowmaker_snapshot_read_module},
};
constexpr size_t kCount = sizeof modules / sizeof modules[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = okra_fuzz::start_cart_snapshot("smallfreezers.osf");
    if (size < 2 || size > 4096) {
        return 0;
    }
    const Module &mod = modules[data[0] % kCount];
    uint8_t minor = uint8_t(mod.minor + ((data[1] & 7) == 7 ? 1 : 0));
    uint8_t major = (data[1] & 0x70) == 0x70 ? 1 : 0;
    std::vector<uint8_t> body = okra_fuzz::laid_body(data, size, mod.fields + mod.buffers);
    okra_fuzz::snapshot_round_trip(
        path, [&](snapshot_t *s) { okra_fuzz::write_module(s, mod.name, major, minor, body); },
        [&](snapshot_t *r) { mod.read(r); });
    return 0;
}
