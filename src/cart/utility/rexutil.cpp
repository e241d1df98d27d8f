// REX Utility: 8 KiB at $8000-$9FFF; a read of $DF00-$DFBF maps it out, a
// read of $DFC0-$DFFF maps it in. The page puts nothing on the bus, and a
// monitor peek reads 0. Its snapshot module keeps the first 512 KiB of the
// ROML bank buffer.
#include "cart/utility/romcart_common.h"
#include "cart/utility/romcarts.h"

namespace {

uint8_t rexutil_io2_read(uint16_t addr);

RomCart cart = {
    .name = "REX Utility", .id = 12, .game = 0, .raw_sizes = {0x2000}, .crt = {.sizes = {0x2000}},
    .split_16k = false, .initial = {1, CMODE_8KGAME},
    .pages = {RomCartPage{}, RomCartPage{.own_read = rexutil_io2_read}},
    .module = {"CARTREXUTIL", 0, 1, 1, 0x80000, 0, true}, .dump = {.label = "$8000-$9FFF ROM"},
};

uint8_t rexutil_io2_read(uint16_t addr)
{
    cart.set((addr & 0xff) >= 0xc0 ? RomCartSwitch{1, CMODE_8KGAME} : RomCartSwitch{0, CMODE_RAM});
    return 0;
}

}  // namespace

ROMCART_ENTRIES(rexutil, cart)
