// MACH 5: 8 KiB (or 4 KiB shown twice) at $8000-$9FFF; a store to
// $DE00-$DEFF maps it in, one to $DF00-$DFFF maps it out. Both pages always
// show the ROM's last two pages.
#include "cart/utility/romcart_common.h"
#include "cart/utility/romcarts.h"

namespace {

RomCart cart = {
    .name = "MACH 5", .id = 51, .game = 0, .raw_sizes = {0x2000, 0x1000}, .crt = {.sizes = {0x2000, 0x1000}},
    .split_16k = false, .initial = {1, CMODE_8KGAME},
    .pages = {RomCartPage{.store = {1, CMODE_8KGAME, CMODE_WRITE}, .answers = true},
              RomCartPage{.store = {0, CMODE_RAM, CMODE_WRITE}, .answers = true}},
    .module = {"CARTMACH5", 0, 1, 1, 0x2000, 0, true}, .dump = {.label = "ROM at $8000-$9FFF"},
};

}  // namespace

ROMCART_ENTRIES(mach5, cart)
