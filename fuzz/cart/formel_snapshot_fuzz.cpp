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

#include "c64/c64io.h"
#include "cart/cartridge.h"
#include "cart/formel.h"
#include "framework/snapshot.h"
#include "fuzz_support.h"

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

std::string path;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    okra_fuzz::start_machine();
    static bool once = [] {
        okra_fuzz::quiet_log();
        resources_set_int("CartridgeReset", 0);
        cart_banks_alloc();
        path = okra_fuzz::scratch_dir() + "/formel.osf";
        return true;
    }();
    (void)once;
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
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    if (s == nullptr) {
        return 0;
    }
    snapshot_module_t *m = snapshot_module_create(s, mod.name, 0, minor);
    snapshot_module_write_byte_array(m, body.data(), unsigned(body.size()));
    snapshot_module_close(m);
    if (snapshot_close(s) == 0) {
        uint8_t major = 0, vminor = 0;
        if (snapshot_t *r = snapshot_open(path.c_str(), &major, &vminor, "C64")) {
            if (mod.read(r) == 0) {
                for (size_t i = 2; i + 1 < size && i < 66; i += 2) {
                    uint16_t addr = (uint16_t)(((data[i] & 1) ? 0xde00 : 0xdf00) | data[i + 1]);
                    if (data[i] & 2) {
                        c64io_read(addr);
                    } else {
                        c64io_store(addr, data[i] ^ data[i + 1]);
                    }
                }
            }
            snapshot_close(r);
        }
    }
    cartridge_detach_image(-1);
    return 0;
}
