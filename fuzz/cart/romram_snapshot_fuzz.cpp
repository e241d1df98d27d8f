// Fuzzes the snapshot readers of the SD-BOX, the Universal Cartridges, the
// switchable ROM cartridges and the bank-switching utility cartridges:
// the first byte picks the module, the second its version (the readers take
// one version only), the next bytes are the module's small fields and the
// rest of the input is laid over the start of its buffers, which are
// otherwise zero. A reader takes all or refuses.
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "cart/utility/bankcarts.h"
#include "cart/utility/romcarts.h"
#include "cart/flash/sdbox.h"
#include "cart/flash/uc.h"
#include "snapshot_module_fuzz.h"

namespace {

struct Module {
    const char *name;
    uint8_t major, minor;
    size_t fields;
    size_t buffers;  // bytes after the fields
    int (*read)(snapshot_t *);
    void (*detach)(void) = nullptr;  // after a good read (not the core's main id here)
};

const Module modules[] = {
    {"CARTSDBOX", 1, 0, 7, 0x20000, sdbox_snapshot_read_module},
    {"CARTUC1", 0, 2, 2, 0x28000, uc1_snapshot_read_module},
    {"CARTUC2", 0, 2, 3, 0x100000, uc2_snapshot_read_module},
    {"CARTUC2", 0, 2, 3, 0x100000, uc15_snapshot_read_module},
    {"CARTBB3", 1, 0, 1, 0x2000, blackbox3_snapshot_read_module, blackbox3_detach},
    {"CARTBB4", 1, 0, 1, 0x4000, blackbox4_snapshot_read_module, blackbox4_detach},
    {"CARTBB3", 1, 0, 2, 0x2000, bisplus_snapshot_read_module, bisplus_detach},
    {"CARTBMPDATATURBO", 0, 1, 1, 0x4000, bmpdataturbo_snapshot_read_module, bmpdataturbo_detach},
    {"CARTMACH5", 0, 1, 1, 0x2000, mach5_snapshot_read_module, mach5_detach},
    {"CARTWARP", 0, 1, 1, 0x4000, warpspeed_snapshot_read_module, warpspeed_detach},
    {"CARTSIMON", 0, 1, 1, 0x4000, simon_snapshot_read_module, simon_detach},
    {"CARTWEST", 0, 1, 1, 0x4000, westermann_snapshot_read_module, westermann_detach},
    {"CARTREXUTIL", 0, 1, 1, 0x80000, rexutil_snapshot_read_module, rexutil_detach},
    {"CARTZIPP", 0, 1, 1, 0x2000, zippcode48_snapshot_read_module, zippcode48_detach},
    {"CARTMIKROASS", 0, 0, 0, 0x2000, mikroass_snapshot_read_module, mikroass_detach},
    // the largest layout of each; older ones read the front of it
    {"CARTBB8", 1, 1, 2, 0x10000, blackbox8_snapshot_read_module, blackbox8_detach},
    {"CARTBLACKBOX9", 0, 2, 3, 0x8000, blackbox9_snapshot_read_module, blackbox9_detach},
    {"CARTCOMAL", 0, 2, 3, 0x20000, comal80_snapshot_read_module, comal80_detach},
    {"CARTEASYCALC", 0, 0, 0, 0x6000, easycalc_snapshot_read_module, easycalc_detach},
    {"CARTHYPERBASIC", 0, 0, 1, 0x10000, hyperbasic_snapshot_read_module, hyperbasic_detach},
    {"CARTKINGSOFT", 0, 0, 1, 0x6000, kingsoft_snapshot_read_module, kingsoft_detach},
    {"CARTP64", 0, 1, 2, 0x40000, prophet64_snapshot_read_module, prophet64_detach},
    {"CARTROSS", 0, 1, 2, 0x8000, ross_snapshot_read_module, ross_detach},
    {"CARTSTB", 0, 1, 2, 0x4000, stb_snapshot_read_module, stb_detach},
    {"CARTSTB", 0, 1, 1, 0x4000, turtle2_snapshot_read_module, turtle2_detach},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = okra_fuzz::start_cart_snapshot("romram.osf");
    if (size < 2 || size > 4096) {
        return 0;
    }
    const Module &mod = modules[data[0] % std::size(modules)];
    // mostly the right version, sometimes one off
    uint8_t minor = uint8_t(mod.minor + ((data[1] & 7) == 7 ? 1 : 0) - ((data[1] & 7) == 6 ? 1 : 0));
    std::vector<uint8_t> body = okra_fuzz::laid_body(data, size, mod.fields + mod.buffers);
    okra_fuzz::snapshot_round_trip(
        path, [&](snapshot_t *s) { okra_fuzz::write_module(s, mod.name, mod.major, minor, body); },
        [&](snapshot_t *r) {
            if (mod.read(r) == 0 && mod.detach != nullptr) {
                mod.detach();
            }
        });
    return 0;
}
