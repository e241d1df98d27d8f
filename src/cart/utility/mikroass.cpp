// Mikro Assembler: 8 KiB at $8000-$9FFF for good; $DE00-$DEFF and
// $DF00-$DFFF show the ROM's last two pages. No monitor lines.
#include "cart/utility/romcart_common.h"
#include "cart/utility/romcarts.h"

namespace {

RomCart cart = {
    .name = "Mikro Assembler", .id = 28, .game = 0, .raw_sizes = {0x2000}, .crt = {.sizes = {0x2000}},
    .split_16k = false, .initial = {1, CMODE_8KGAME},
    .pages = {RomCartPage{.answers = true}, RomCartPage{.answers = true}},
    .module = {"CARTMIKROASS", 0, 0, 0, 0x2000, 0, false},
};

}  // namespace

ROMCART_ENTRIES(mikroass, cart)
