// Fuzzes the snapshot readers of the flash cartridges (Megabyter, GMod2,
// GMod3, EasyFlash, Retro Replay) with their chips' modules behind them: the first byte picks the
// cartridge, the second the module's minor version, the next eight are the
// cartridge's small fields (the flash banks that follow them are zero), and
// the rest is the chip module's body (for GMod2 the EEPROM's fields come
// first, then the flash chip's). A reader takes all or refuses.
#include <cstdint>
#include <string>
#include <vector>

#include "cart/cartridge.h"
#include "cart/easyflash.h"
#include "cart/gmod2.h"
#include "cart/gmod3.h"
#include "cart/megabyter.h"
#include "cart/retroreplay.h"
#include "framework/snapshot.h"
#include "fuzz_support.h"

namespace {

struct Cart {
    const char *module;
    uint8_t major;
    int small_fields;
    uint32_t banks;
    const char *chip_module;
    uint8_t chip_major, chip_minor;
    int (*read)(snapshot_t *);
};

const Cart carts[] = {
    {"CARTMEGABYTER", 0, 2, 0x100000, "FLASH800CB", 2, 0, megabyter_snapshot_read_module},
    {"CARTGMOD2", 0, 2, 0x80000, "FLASH040GMOD2", 2, 0, gmod2_snapshot_read_module},
    {"CARTGMOD3", 0, 8, 16u << 20, "EN25QH128A", 0, 1, gmod3_snapshot_read_module},
    // RAM and both chips' banks; two chip modules of one name, the rest split between them
    {"CARTEF", 0, 3, 0x100100, "FLASH040EF", 2, 0, easyflash_snapshot_read_module},
    // the Retro Replay's last five fields and its bank offset are zero too
    {"CARTRR", 0, 8, 5 + 4 + 0x20000 + 0x8000, "FLASH040RR", 2, 0, retroreplay_snapshot_read_module},
};

std::string path;

void add(snapshot_t *s, const char *name, uint8_t major, uint8_t minor, const uint8_t *a, size_t an,
         const std::vector<uint8_t> &tail)
{
    snapshot_module_t *m = snapshot_module_create(s, name, major, minor);
    if (an > 0) {
        snapshot_module_write_byte_array(m, a, unsigned(an));
    }
    if (!tail.empty()) {
        snapshot_module_write_byte_array(m, tail.data(), unsigned(tail.size()));
    }
    snapshot_module_close(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    okra_fuzz::start_machine();
    static bool once = [] {
        okra_fuzz::quiet_log();
        resources_set_int("CartridgeReset", 0);
        resources_set_int("GMod3FlashWrite", 0);
        cart_banks_alloc();
        path = okra_fuzz::scratch_dir() + "/flashcart.osf";
        return true;
    }();
    (void)once;
    if (size < 10 || size > 4096) {
        return 0;
    }
    const Cart &c = carts[data[0] % (sizeof carts / sizeof carts[0])];
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    if (s == nullptr) {
        return 0;
    }
    static std::vector<uint8_t> zeros(16u << 20);
    zeros.resize(c.banks);
    add(s, c.module, c.major, uint8_t(data[1] & 3), data + 2, size_t(c.small_fields), zeros);
    const uint8_t *rest = data + 10;
    size_t left = size - 10;
    if (c.read == gmod2_snapshot_read_module) {
        size_t fields = left < 14 ? left : 14;
        add(s, "M93C86", 0, 1, rest, fields, std::vector<uint8_t>(2048));
        rest += fields;
        left -= fields;
    }
    std::vector<uint8_t> chip_tail;
    if (c.read == gmod3_snapshot_read_module) {
        chip_tail.assign(16u << 20, 0xff);
    }
    if (c.read == easyflash_snapshot_read_module) {
        size_t first = left / 2;
        add(s, c.chip_module, c.chip_major, c.chip_minor, rest, first, chip_tail);
        rest += first;
        left -= first;
    }
    add(s, c.chip_module, c.chip_major, c.chip_minor, rest, left, chip_tail);
    if (snapshot_close(s) == 0) {
        uint8_t major = 0, minor = 0;
        if (snapshot_t *r = snapshot_open(path.c_str(), &major, &minor, "C64")) {
            c.read(r);
            snapshot_close(r);
        }
    }
    cartridge_detach_image(-1);
    if (c.read == retroreplay_snapshot_read_module) {
        retroreplay_detach();  // a restored module is not the attached cartridge
    }
    return 0;
}
