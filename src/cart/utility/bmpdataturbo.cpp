// BMP Data Turbo 2000: 16 KiB at $8000-$BFFF; a store to $DE00-$DEFF maps
// it in, a store to $DF00-$DFFF maps it out and lets go of the NMI line. A
// reset maps it in.
#include "cart/utility/romcart_common.h"
#include "cart/utility/romcarts.h"

namespace {

constexpr RomCartSwitch kOn = {1, CMODE_16KGAME};

RomCart cart = {
    .name = "BMP Data Turbo 2000", .id = 83, .game = 1, .raw_sizes = {0x4000},
    .crt = {.start = 0x8000, .sizes = {0x4000}}, .split_16k = true, .initial = kOn,
    .pages = {RomCartPage{.store = kOn}, RomCartPage{.store = {0, CMODE_RAM, CMODE_RELEASE_FREEZE}}},
    .module = {"CARTBMPDATATURBO", 0, 1, 1, 0x2000, 0x2000, true}, .dump = {.label = "$8000-$9FFF ROM"},
};

}  // namespace

ROMCART_ENTRIES(bmpdataturbo, cart)

const cart_extra_hooks_t bmpdataturbo_extra_hooks = {.reset = bmpdataturbo_config_init};
