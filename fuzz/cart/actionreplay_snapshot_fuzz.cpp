// Fuzzes the snapshot readers of the Action Replay family and the Atomic
// Power: the first byte picks the cartridge, the second the module's
// version (major in bits 4-7, minor in bits 0-3), the third how many of the
// module's full-size ROM and RAM buffers follow the input's remaining bytes
// (the module's small fields). A reader takes all or refuses.
#include <cstdint>
#include <string>
#include <vector>

#include "cart/actionreplay.h"
#include "cart/cartridge.h"
#include "framework/snapshot.h"
#include "fuzz_support.h"

namespace {

struct Cart {
    const char *module;
    uint32_t buffers;  // bytes of ROM and RAM behind the small fields
    int (*read)(snapshot_t *);
};

const Cart carts[] = {
    {"CARTAR", 0x8000 + 0x8000 + 0x2000, actionreplay_snapshot_read_module},
    {"CARTAP", 0x8000 + 0x2000, atomicpower_snapshot_read_module},
    {"CARTAR4", 0x8000, actionreplay4_snapshot_read_module},
    {"CARTAR3", 0x4000, actionreplay3_snapshot_read_module},
    {"CARTAR2", 0x4000, actionreplay2_snapshot_read_module},
};

std::string path;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    okra_fuzz::start_machine();
    static bool once = [] {
        okra_fuzz::quiet_log();
        resources_set_int("CartridgeReset", 0);
        cart_banks_alloc();
        path = okra_fuzz::scratch_dir() + "/actionreplay.osf";
        return true;
    }();
    (void)once;
    if (size < 3 || size > 64) {
        return 0;
    }
    const Cart &c = carts[data[0] % 5];
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    if (s == nullptr) {
        return 0;
    }
    snapshot_module_t *m = snapshot_module_create(s, c.module, uint8_t(data[1] >> 4), uint8_t(data[1] & 15));
    if (m != nullptr) {
        if (size > 3) {
            snapshot_module_write_byte_array(m, data + 3, unsigned(size - 3));
        }
        // a short tail when the third byte says so
        static const std::vector<uint8_t> zeros(0x12000);
        uint32_t tail = (data[2] & 0x80) ? c.buffers - (data[2] & 0x7f) : c.buffers;
        snapshot_module_write_byte_array(m, zeros.data(), tail);
        snapshot_module_close(m);
    }
    if (snapshot_close(s) == 0) {
        uint8_t major = 0, minor = 0;
        if (snapshot_t *r = snapshot_open(path.c_str(), &major, &minor, "C64")) {
            c.read(r);
            snapshot_close(r);
        }
    }
    cartridge_detach_image(-1);
    return 0;
}
