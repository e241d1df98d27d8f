// Fuzzes the snapshot module readers of the RAM expansions: the first byte
// picks the REU or GEO-RAM and the module's minor version, the rest is the
// module's body. A reader either takes the whole module or leaves the unit off.
#include <cstdint>
#include <string>

#include "cart/georam.h"
#include "cart/reu.h"
#include "framework/resources.h"
#include "framework/snapshot.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    okra_fuzz::start_machine();
    static bool quiet = [] {
        okra_fuzz::quiet_log();
        return true;
    }();
    (void)quiet;
    if (size < 1) {
        return 0;
    }
    bool geo = data[0] & 1;
    uint8_t minor = (data[0] >> 1) & 3;
    std::string path = okra_fuzz::write_input(nullptr, 0, "in.vsf");
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    if (s == nullptr) {
        return 0;
    }
    snapshot_module_t *m = snapshot_module_create(s, geo ? "GEORAM" : "REU1764", 0, minor);
    if (m != nullptr) {
        snapshot_module_write_byte_array(m, data + 1, (unsigned int)(size - 1));
        snapshot_module_close(m);
    }
    snapshot_close(s);
    uint8_t major_v, minor_v;
    s = snapshot_open(path.c_str(), &major_v, &minor_v, "C64");
    if (s != nullptr) {
        if (geo) {
            georam_snapshot_read_module(s);
        } else {
            reu_snapshot_read_module(s);
        }
        snapshot_close(s);
    }
    resources_set_int("REU", 0);
    resources_set_int("GEORAM", 0);
    return 0;
}
