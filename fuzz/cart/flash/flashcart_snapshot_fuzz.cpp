// Fuzzes the snapshot readers of the flash cartridges (Megabyter, GMod2,
// GMod3, EasyFlash, Retro Replay) with their chips' modules behind them: the first byte picks the
// cartridge, the second the module's minor version, the next eight are the
// cartridge's small fields (the flash banks that follow them are zero), and
// the rest is the chip module's body (for GMod2 the EEPROM's fields come
// first, then the flash chip's). A reader takes all or refuses.
#include <cstdint>
#include <string>
#include <vector>

#include "cart/flash/easyflash.h"
#include "cart/flash/gmod2.h"
#include "cart/flash/gmod3.h"
#include "cart/flash/megabyter.h"
#include "cart/freezer/retroreplay.h"
#include "cart/snapshot_module_fuzz.h"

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

// The modules of one cartridge: its own with zero banks, then its chips'.
void add_modules(snapshot_t *s, const Cart &c, const uint8_t *data, size_t size)
{
    okra_fuzz::write_module(s, c.module, c.major, uint8_t(data[1] & 3), {data + 2, size_t(c.small_fields)},
                            okra_fuzz::zeros(c.banks));
    const uint8_t *rest = data + 10;
    size_t left = size - 10;
    if (c.read == gmod2_snapshot_read_module) {
        size_t fields = left < 14 ? left : 14;
        okra_fuzz::write_module(s, "M93C86", 0, 1, {rest, fields}, okra_fuzz::zeros(2048));
        rest += fields;
        left -= fields;
    }
    std::vector<uint8_t> chip_tail;
    if (c.read == gmod3_snapshot_read_module) {
        chip_tail.assign(16u << 20, 0xff);
    }
    if (c.read == easyflash_snapshot_read_module) {
        size_t first = left / 2;
        okra_fuzz::write_module(s, c.chip_module, c.chip_major, c.chip_minor, {rest, first}, chip_tail);
        rest += first;
        left -= first;
    }
    okra_fuzz::write_module(s, c.chip_module, c.chip_major, c.chip_minor, {rest, left}, chip_tail);
}

void settings()
{
    resources_set_int("GMod3FlashWrite", 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = okra_fuzz::start_cart_snapshot("flashcart.osf", settings);
    if (size < 10 || size > 4096) {
        return 0;
    }
    const Cart &c = carts[data[0] % (sizeof carts / sizeof carts[0])];
    okra_fuzz::snapshot_round_trip(
        path, [&](snapshot_t *s) { add_modules(s, c, data, size); }, [&](snapshot_t *r) { c.read(r); },
        [&] {
            cartridge_detach_image(-1);
            if (c.read == retroreplay_snapshot_read_module) {
                retroreplay_detach();  // a restored module is not the attached cartridge
            }
        });
    return 0;
}
