// Westermann Learning: 16 KiB at $8000-$BFFF; a read of $DF00-$DFFF leaves
// only $8000-$9FFF (8k game) until the next reset. A monitor peek reads 0
// and switches nothing.
#include "cart/utility/romcart_common.h"
#include "cart/utility/romcarts.h"

namespace {

RomCart cart = {
    .name = "Westermann Learning", .id = 11, .game = 1, .raw_sizes = {0x4000},
    .crt = {.start = 0x8000, .sizes = {0x4000}}, .split_16k = true, .initial = {1, CMODE_16KGAME},
    .pages = {RomCartPage{}, RomCartPage{.read = {0, CMODE_8KGAME}}},
    .module = {"CARTWEST", 0, 1, 1, 0x2000, 0x2000, true}, .dump = {.label = "$A000-$BFFF ROM"},
};

}  // namespace

ROMCART_ENTRIES(westermann, cart)
