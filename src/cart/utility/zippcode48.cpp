// ZIPP-CODE 48: 8 KiB at $8000-$9FFF. A read of $DF00-$DFFF maps it out; a
// read of $DE00-$DEFF maps it in and answers with the ROM's page $1E00 (a
// monitor peek shows that byte and switches nothing), and every CPU read of
// the ROM maps it in too. A reset maps it in.
#include "cart/utility/romcart_common.h"
#include "cart/utility/romcarts.h"

namespace {

RomCart cart = {
    .name = "ZIPP-CODE 48", .id = 63, .game = 0, .raw_sizes = {0x2000}, .crt = {.sizes = {0x2000}},
    .split_16k = false, .initial = {1, CMODE_8KGAME},
    .pages = {RomCartPage{.read = {1, CMODE_8KGAME}, .answers = true}, RomCartPage{.read = {0, CMODE_RAM}}},
    .module = {"CARTZIPP", 0, 1, 1, 0x2000, 0, true}, .dump = {.label = "ROM at $8000-$9FFF"},
};

uint8_t zippcode48_roml_read(uint16_t addr)
{
    // ROML is seen only while the cart is on, so the switch is needed only
    // when the flag says otherwise (a snapshot may have left it so).
    if (!cart.enabled) {
        cart.set(cart.initial);
    }
    return cart_roml_banks[addr & 0x1fff];
}

}  // namespace

ROMCART_ENTRIES(zippcode48, cart)

const cart_extra_hooks_t zippcode48_extra_hooks = {.roml_read = zippcode48_roml_read,
                                                   .reset = zippcode48_config_init};
