// Fuzzes the snapshot readers of Epyx FastLoad, StarDOS and Super Explode
// V5.0: the first byte picks the cartridge, the second the module's version
// (major in bits 4-7, minor in bits 0-3), the third cuts that many bytes off
// the ROM behind the small fields when its bit 7 is set; the rest of the
// input is the module's small fields (flags, alarm clock, charge, bank). A
// reader takes all or refuses; what it took is detached again.
#include <cstdint>
#include <string>
#include <vector>

#include "cart/cart_internal.h"
#include "cart/cartridge.h"
#include "cart/fastloaders.h"
#include "framework/snapshot.h"
#include "fuzz_support.h"

namespace {

struct Cart {
    const char *module;
    uint32_t rom;  // ROM bytes behind the small fields
    int (*read)(snapshot_t *);
    void (*detach)(void);
};

const Cart carts[] = {
    {"CARTEPYX", 0x2000, epyxfastload_snapshot_read_module, epyxfastload_detach},
    {"CARTSTARDOS", 0x4000, stardos_snapshot_read_module, stardos_detach},
    {"CARTSE5", 0x4000, superexplode5_snapshot_read_module, superexplode5_detach},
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
        path = okra_fuzz::scratch_dir() + "/fastloader.osf";
        return true;
    }();
    (void)once;
    if (size < 3 || size > 64) {
        return 0;
    }
    const Cart &c = carts[data[0] % 3];
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    if (s == nullptr) {
        return 0;
    }
    snapshot_module_t *m = snapshot_module_create(s, c.module, uint8_t(data[1] >> 4), uint8_t(data[1] & 15));
    if (m != nullptr) {
        if (size > 3) {
            snapshot_module_write_byte_array(m, data + 3, unsigned(size - 3));
        }
        static const std::vector<uint8_t> zeros(0x4000);
        uint32_t tail = (data[2] & 0x80) ? c.rom - (data[2] & 0x7f) : c.rom;
        snapshot_module_write_byte_array(m, zeros.data(), tail);
        snapshot_module_close(m);
    }
    if (snapshot_close(s) == 0) {
        uint8_t major = 0, minor = 0;
        if (snapshot_t *r = snapshot_open(path.c_str(), &major, &minor, "C64")) {
            if (c.read(r) == 0) {
                c.detach();
            }
            snapshot_close(r);
        }
    }
    cartridge_detach_image(-1);
    return 0;
}
