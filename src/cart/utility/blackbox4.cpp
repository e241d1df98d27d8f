// Blackbox V4: 16 KiB at $8000-$BFFF; any read of $DE00-$DEFF maps it in,
// any read of $DF00-$DFFF maps it out. The registers take no stores and put
// nothing on the bus, and a monitor peek switches them as a CPU read does.
#include "cart/utility/romcart_common.h"
#include "cart/utility/romcarts.h"

namespace {

constexpr RomCartSwitch kOn = {1, CMODE_16KGAME};

RomCart cart = {
    .name = "Blackbox V4", .id = 66, .game = 1, .raw_sizes = {0x4000},
    .crt = {.bank = 0, .sizes = {0x4000}}, .split_16k = true, .initial = kOn,
    .pages = {RomCartPage{.read = kOn, .peek_switches = true},
              RomCartPage{.read = {0, CMODE_RAM}, .peek_switches = true}},
    .module = {"CARTBB4", 1, 0, 1, 0x2000, 0x2000, false}, .dump = {.label = "Status", .capital = true},
};

}  // namespace

ROMCART_ENTRIES(blackbox4, cart)
