// Fuzzes the snapshot readers of the Action Replay family and the Atomic
// Power: the first byte picks the cartridge, the second the module's
// version (major in bits 4-7, minor in bits 0-3), the third how many of the
// module's full-size ROM and RAM buffers follow the input's remaining bytes
// (the module's small fields). A reader takes all or refuses.
#include <cstdint>
#include <string>

#include "cart/freezer/actionreplay.h"
#include "cart/snapshot_module_fuzz.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = okra_fuzz::start_cart_snapshot("actionreplay.osf");
    if (size < 3 || size > 64) {
        return 0;
    }
    const Cart &c = carts[data[0] % 5];
    okra_fuzz::snapshot_round_trip(
        path, [&](snapshot_t *s) { okra_fuzz::write_fields_and_tail(s, c.module, data, size, c.buffers); },
        [&](snapshot_t *r) { c.read(r); });
    return 0;
}
