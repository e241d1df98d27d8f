// Fuzzes the snapshot readers of the Final Cartridges and the Super
// Snapshots: the first byte picks the module, the second its minor version
// (older layouts, the current one and a newer one), the next bytes are the
// module's small fields and the rest of the input is laid over the start of
// its buffers, which are otherwise zero; bit 7 of the second byte cuts the
// last byte off. A reader takes all or refuses.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cart/cartridge.h"
#include "cart/finalcart.h"
#include "cart/supersnapshot.h"
#include "framework/snapshot.h"
#include "fuzz_support.h"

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

std::string path;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    okra_fuzz::start_machine();
    static bool once = [] {
        okra_fuzz::quiet_log();
        resources_set_int("CartridgeReset", 0);
        cart_banks_alloc();
        path = okra_fuzz::scratch_dir() + "/romfreezer.osf";
        return true;
    }();
    (void)once;
    if (size < 2 || size > 4096) {
        return 0;
    }
    const Module &mod = modules[data[0] % kModules];
    uint8_t minor = uint8_t((data[1] & 7) % (mod.minor + 2));
    std::vector<uint8_t> body(mod.fields + mod.buffers, 0);
    size_t n = std::min(size - 2, body.size());
    std::copy(data + 2, data + 2 + n, body.begin());
    if (data[1] & 0x80) {
        body.resize(body.size() - 1);
    }
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    if (s == nullptr) {
        return 0;
    }
    snapshot_module_t *m = snapshot_module_create(s, mod.name, mod.major, minor);
    snapshot_module_write_byte_array(m, body.data(), unsigned(body.size()));
    snapshot_module_close(m);
    if (snapshot_close(s) == 0) {
        uint8_t major = 0, vminor = 0;
        if (snapshot_t *r = snapshot_open(path.c_str(), &major, &vminor, "C64")) {
            mod.read(r);
            snapshot_close(r);
        }
    }
    cartridge_detach_image(-1);
    return 0;
}
