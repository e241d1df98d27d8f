// Blackbox V3: 8 KiB at $8000; a store to $DE00-$DEFF switches it off, a
// store to $DF00-$DFFF on again. Reads of either page change nothing.
#include "cart/utility/romcart_common.h"
#include "cart/utility/romcarts.h"

namespace {

constexpr RomCartSwitch kOn = {1, CMODE_8KGAME};

RomCart cart = {
    .name = "Blackbox V3", .id = 65, .game = 0, .raw_sizes = {0x2000},
    .crt = {.bank = 0, .sizes = {0x2000}}, .split_16k = false, .initial = kOn,
    .pages = {RomCartPage{.store = {0, CMODE_RAM}}, RomCartPage{.store = kOn}},
    .module = {"CARTBB3", 1, 0, 1, 0x2000, 0, false}, .dump = {.label = "Status", .capital = true},
};

}  // namespace

ROMCART_ENTRIES(blackbox3, cart)
