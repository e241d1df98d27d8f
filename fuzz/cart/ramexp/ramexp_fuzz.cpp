// Fuzzes the snapshot module readers of the RAM expansions: the first byte
// picks the reader (bits 0-2 and, above them, bits 5-7: REU, GEO-RAM,
// RamCart, DQBB, REX RAM-Floppy, the memory expansions C64 256K, +60K, +256K
// behind a "C64MEMHACKS" module selecting them, then the Lt. Kernal, IEEE
// Flash! 64, RAMLink, Expert Cartridge, ISEPIC and the IEEE-488 interface's TPI, with a ROM image) and the module's minor version (bits 3-4), the rest
// is the module's body (for the Lt. Kernal what is left after its fixed
// fields goes into its "LTKSCSI" module). A reader either takes the whole
// module or leaves the unit off.
#include <cstdint>
#include <string>

#include "c64/memory/c64memhacks.h"
#include "cart/ramexp/dqbb.h"
#include "cart/freezer/expert.h"
#include "cart/ramexp/georam.h"
#include "cart/utility/ieee488.h"
#include "cart/ramexp/ieeeflash64.h"
#include "cart/freezer/isepic.h"
#include "cart/ramexp/ltkernal.h"
#include "cart/ramexp/ramcart.h"
#include "cart/ramexp/ramlink.h"
#include "cart/ramexp/reu.h"
#include "cart/ramexp/rexramfloppy.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "fuzz_support.h"

namespace {

// The IEEE-488 interface takes its ROM image again before the TPI's module.
int ieee488_read(snapshot_t *s)
{
    static bool named = [] {
        std::string rom(0x1000, '\x49');
        std::string path = okra_fuzz::write_input(reinterpret_cast<const uint8_t *>(rom.data()),
                                                  rom.size(), "ieee488.bin");
        return resources_set_string("IEEE488Image", path.c_str()) == 0;
    }();
    (void)named;
    return ieee488_snapshot_read_module(s);
}

struct Reader {
    const char *module;
    int (*read)(snapshot_t *s);
};

const Reader readers[] = {
    {"REU1764", reu_snapshot_read_module},
    {"GEORAM", georam_snapshot_read_module},
    {"CARTRAMCART", ramcart_snapshot_read_module},
    {"CARTDQBB", dqbb_snapshot_read_module},
    {"CARTRRF", rexramfloppy_snapshot_read_module},
    {"C64_256K", memhack_snapshot_read_module},
    {"PLUS60K", memhack_snapshot_read_module},
    {"PLUS256K", memhack_snapshot_read_module},
    {"CARTLTK", ltkernal_snapshot_read_module},
    {"CARTIEEEFLASH64", ieeeflash64_snapshot_read_module},
    {"CARTRAMLINK", ramlink_snapshot_read_module},
    {"CARTEXPERT", expert_snapshot_read_module},
    {"CARTISEPIC", isepic_snapshot_read_module},
    {"TPI", ieee488_read},
};
// The Lt. Kernal's fields before its SCSI module: seven flags, two dwords, a
// qword, the boot ROM, the RAM and the PIA.
constexpr size_t kLtkFields = 7 + 4 + 4 + 8 + 0x2000 + 0x4000 + 10;
constexpr unsigned int kReaders = sizeof(readers) / sizeof(readers[0]);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    okra_fuzz::start_machine();
    static bool quiet = [] {
        okra_fuzz::quiet_log();
        // Switching a cartridge off must not reset the machine every time.
        resources_set_int("CartridgeReset", 0);
        return true;
    }();
    (void)quiet;
    if (size < 1) {
        return 0;
    }
    unsigned int kind = ((unsigned int)(data[0] >> 5) << 3 | (data[0] & 7)) % kReaders;
    const Reader &reader = readers[kind];
    uint8_t minor = (data[0] >> 3) & 3;
    std::string path = okra_fuzz::write_input(nullptr, 0, "in.vsf");
    size_t body = size - 1;
    if (reader.read == ltkernal_snapshot_read_module && body > kLtkFields) {
        body = kLtkFields;
    }
    okra_fuzz::crafted_snapshot(
        path,
        [&](snapshot_t *s) {
            if (kind >= 5 && kind <= 7) {
                const uint8_t hack = (uint8_t)(kind - 4);
                okra_fuzz::write_module(s, "C64MEMHACKS", 0, 0, {&hack, 1});
            }
            okra_fuzz::write_module(s, reader.module, 0, minor, {data + 1, body});
            if (body < size - 1) {
                okra_fuzz::write_module(s, "LTKSCSI", 0, 0, {data + 1 + body, size - 1 - body});
            }
        },
        [&](snapshot_t *s) { reader.read(s); });
    for (const char *name : {"REU", "GEORAM", "RAMCART", "DQBB", "MemoryHack", "IEEEFlash64", "RAMLINK",
                             "ExpertCartridgeEnabled", "IsepicCartridgeEnabled", "IEEE488"}) {
        resources_set_int(name, 0);
    }
    if (reader.read == rexramfloppy_snapshot_read_module) {
        rexramfloppy_detach();
    }
    if (reader.read == ltkernal_snapshot_read_module) {
        ltkernal_detach();
    }
    return 0;
}
