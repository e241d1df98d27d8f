// Fuzzes the snapshot readers of Capture, the KCS Power Cartridge, Snapshot
// 64, Game Killer and Diashow-Maker: the first byte picks the module, the
// second its version (one of those the reader knows, sometimes one newer),
// the next bytes are the module's small fields and the rest of the input is
// laid over the start of its buffers, which are otherwise zero. A reader takes
// all or refuses.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cart/cartridge.h"
#include "cart/smallfreezers.h"
#include "framework/snapshot.h"
#include "fuzz_support.h"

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

std::string path;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    okra_fuzz::start_machine();
    static bool once = [] {
        okra_fuzz::quiet_log();
        resources_set_int("CartridgeReset", 0);
        cart_banks_alloc();
        path = okra_fuzz::scratch_dir() + "/smallfreezers.osf";
        return true;
    }();
    (void)once;
    if (size < 2 || size > 4096) {
        return 0;
    }
    const Module &mod = modules[data[0] % kCount];
    uint8_t minor = uint8_t(mod.minor + ((data[1] & 7) == 7 ? 1 : 0));
    uint8_t major = (data[1] & 0x70) == 0x70 ? 1 : 0;
    std::vector<uint8_t> body(mod.fields + mod.buffers, 0);
    size_t n = std::min(size - 2, body.size());
    std::copy(data + 2, data + 2 + n, body.begin());
    if (data[1] & 0x80) {
        body.resize(body.size() - 1);  // truncated
    }
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    if (s == nullptr) {
        return 0;
    }
    snapshot_module_t *m = snapshot_module_create(s, mod.name, major, minor);
    snapshot_module_write_byte_array(m, body.data(), unsigned(body.size()));
    snapshot_module_close(m);
    if (snapshot_close(s) == 0) {
        uint8_t vmajor = 0, vminor = 0;
        if (snapshot_t *r = snapshot_open(path.c_str(), &vmajor, &vminor, "C64")) {
            mod.read(r);
            snapshot_close(r);
        }
    }
    cartridge_detach_image(-1);
    return 0;
}
