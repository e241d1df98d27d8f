// Fuzzes the snapshot readers of the bank-switching utility cartridges: the
// first byte picks the module, the second its version (the current one, one
// older or one newer) and whether the module is cut to the input's length;
// the rest is laid over the start of the module's bytes and ROM images,
// which are otherwise zero. A reader takes all or refuses.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cart/c64carthooks_table.h"
#include "cart/cartridge.h"
#include "framework/snapshot.h"
#include "fuzz_support.h"

namespace {

struct Module {
    const char *name;
    int id;
    uint8_t major, minor;
    size_t size;  // bytes of the largest layout
};

const Module modules[] = {
    {"CARTBB8", 64, 1, 1, 2 + 0x10000},       {"CARTBLACKBOX9", 71, 0, 2, 3 + 0x8000},
    {"CARTCOMAL", 21, 0, 2, 3 + 0x20000},     {"CARTEASYCALC", 59, 0, 0, 0x6000},
    {"CARTHYPERBASIC", 79, 0, 0, 1 + 0x10000}, {"CARTKINGSOFT", 54, 0, 0, 1 + 0x6000},
    {"CARTP64", 43, 0, 1, 2 + 0x40000},       {"CARTROSS", 23, 0, 1, 2 + 0x8000},
    {"CARTSTB", 22, 0, 1, 2 + 0x4000},        {"CARTSTB", 76, 0, 1, 1 + 0x4000},
};
constexpr size_t kCount = sizeof(modules) / sizeof(modules[0]);

std::string path;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    okra_fuzz::start_machine();
    static bool once = [] {
        okra_fuzz::quiet_log();
        resources_set_int("CartridgeReset", 0);
        cart_banks_alloc();
        path = okra_fuzz::scratch_dir() + "/bankcart.osf";
        return true;
    }();
    (void)once;
    if (size < 2 || size > 4096) {
        return 0;
    }
    const Module &mod = modules[data[0] % kCount];
    // mostly the right version, sometimes one older or one newer
    int step = (data[1] & 7) == 7 ? 1 : (data[1] & 7) == 6 ? -1 : 0;
    uint8_t minor = (uint8_t)(mod.minor + step);
    if (step < 0 && mod.minor == 0) {
        minor = 0;
    }
    std::vector<uint8_t> body((data[1] & 0x80) ? size - 2 : mod.size, 0);
    size_t n = std::min(size - 2, body.size());
    std::copy(data + 2, data + 2 + n, body.begin());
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
            const cart_hooks_t *h = cart_hooks_of(mod.id);
            if (h->snapshot_read(r) == 0) {
                h->detach();
            }
            snapshot_close(r);
        }
    }
    return 0;
}
