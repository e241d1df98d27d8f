// Simons' BASIC: 16 KiB at $8000-$BFFF. A read of $DE00-$DEFF leaves only
// $8000-$9FFF (8k game), a store there maps $A000-$BFFF again; the enabled
// flag is the one of $A000-$BFFF. A monitor peek reads 0 and switches nothing.
#include "cart/utility/romcart_common.h"
#include "cart/utility/romcarts.h"

namespace {

RomCart cart = {
    .name = "Simons' BASIC", .id = 4, .game = 1, .raw_sizes = {0x4000},
    .crt = {.packets = 2, .at_start = true, .sizes = {0x2000}}, .split_16k = true,
    .initial = {1, CMODE_16KGAME},
    .pages = {RomCartPage{.store = {1, CMODE_16KGAME, CMODE_WRITE}, .read = {0, CMODE_8KGAME}}, RomCartPage{}},
    .module = {"CARTSIMON", 0, 1, 1, 0x2000, 0x2000, true},
    .dump = {.label = "$A000-$BFFF ROM", .head = "$8000-$9FFF ROM: enabled\n"},
};

}  // namespace

ROMCART_ENTRIES(simon, cart)
