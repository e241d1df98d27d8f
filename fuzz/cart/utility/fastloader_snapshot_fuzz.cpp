// Fuzzes the snapshot readers of Epyx FastLoad, StarDOS and Super Explode
// V5.0: the first byte picks the cartridge, the second the module's version
// (major in bits 4-7, minor in bits 0-3), the third cuts that many bytes off
// the ROM behind the small fields when its bit 7 is set; the rest of the
// input is the module's small fields (flags, alarm clock, charge, bank). A
// reader takes all or refuses; what it took is detached again.
#include <cstdint>
#include <iterator>
#include <string>

#include "cart/utility/fastloaders.h"
#include "cart/snapshot_module_fuzz.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = okra_fuzz::start_cart_snapshot("fastloader.osf");
    if (size < 3 || size > 64) {
        return 0;
    }
    const Cart &c = carts[data[0] % std::size(carts)];
    okra_fuzz::snapshot_round_trip(
        path, [&](snapshot_t *s) { okra_fuzz::write_fields_and_tail(s, c.module, data, size, c.rom); },
        [&](snapshot_t *r) {
            if (c.read(r) == 0) {
                c.detach();
            }
        });
    return 0;
}
