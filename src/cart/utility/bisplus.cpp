// BIS-Plus: a 2, 4 or 8 KiB ROM repeated over $8000-$9FFF; a store to
// $DE00-$DEFF switches it off until the next reset. Its snapshot module has
// the name and version of Blackbox V3's with another layout: the id in the
// cartridge snapshot picks the reader.
#include "cart/utility/romcart_common.h"
#include "cart/utility/romcarts.h"

namespace {

RomCart cart = {
    .name = "BIS-Plus", .id = 68, .game = 0, .raw_sizes = {0x2000, 0x1000, 0x800},
    .crt = {.bank = 0, .sizes = {0x800, 0x1000, 0x2000}}, .split_16k = false,
    .initial = {1, CMODE_8KGAME}, .pages = {RomCartPage{.store = {0, CMODE_RAM}}, RomCartPage{}},
    .module = {"CARTBB3", 1, 0, 2, 0x2000, 0, false},
    .dump = {.label = "Status", .capital = true, .size = true},
};

}  // namespace

ROMCART_ENTRIES(bisplus, cart)
