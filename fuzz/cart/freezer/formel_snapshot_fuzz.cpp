// Fuzzes the snapshot readers of the Magic Formel and the Formel 64: the
// first byte picks the module, the second its version and whether it is cut
// short; then come the module's small fields and the ten PIA bytes, and the
// rest of the input is laid over the start of its ROM, which is otherwise
// zero. A module that reads is then driven through its PIA with the same
// bytes. A reader takes all or refuses.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "c64/bus/c64io.h"
#include "cart/freezer/formel.h"
#include "cart/snapshot_module_fuzz.h"

namespace {

struct Module {
    const char *name;
    size_t fields;
    size_t buffers;  // bytes between the fields and the PIA
    int (*read)(snapshot_t *);
};

constexpr size_t kPia = 10;

const Module modules[] = {
    {"CARTMF", 6, 0x20000 + 0x2000, magicformel_snapshot_read_module},
    {"CARTF64", 1, 0x8000, formel64_snapshot_read_module},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = okra_fuzz::start_cart_snapshot("formel.osf");
    if (size < 2 || size > 4096) {
        return 0;
    }
    const Module &mod = modules[data[0] % 2];
    // mostly version 0.0, sometimes 0.1
    uint8_t minor = (data[1] & 7) == 7 ? 1 : 0;
    std::vector<uint8_t> body(mod.fields + mod.buffers + kPia, 0);
    size_t at = 2;
    auto take = [&](size_t offset, size_t count) {
        size_t n = std::min(size - at, count);
        std::copy(data + at, data + at + n, body.begin() + (long)offset);
        at += n;
    };
    take(0, mod.fields);
    take(mod.fields + mod.buffers, kPia);
    take(mod.fields, mod.buffers);
    if (data[1] & 0x80) {
        body.resize(body.size() - 1 - (data[1] & 0x0f));  // truncated
    }
    okra_fuzz::snapshot_round_trip(
        path, [&](snapshot_t *s) { okra_fuzz::write_module(s, mod.name, 0, minor, body); },
        [&](snapshot_t *r) {
            if (mod.read(r) != 0) {
                return;
            }
            for (size_t i = 2; i + 1 < size && i < 66; i += 2) {
                uint16_t addr = (uint16_t)(((data[i] & 1) ? 0xde00 : 0xdf00) | data[i + 1]);
                if (data[i] & 2) {
                    c64io_read(addr);
                } else {
                    c64io_store(addr, data[i] ^ data[i + 1]);
                }
            }
        });
    return 0;
}
