// Warp Speed: 16 KiB at $8000-$BFFF, both I/O pages showing the last two
// pages of ROML. A store to $DF00-$DFFF toggles the ROM, or switches it off
// when the last register store went there too; the first store to
// $DE00-$DEFF after one to $DF00 only ends that, later ones map the ROM in.
// Off lets go of the NMI line; a reset maps the ROM in.
#include "cart/utility/romcart_common.h"
#include "cart/utility/romcarts.h"

namespace {

constexpr RomCartSwitch kOn = {1, CMODE_16KGAME}, kOff = {0, CMODE_RAM, CMODE_RELEASE_FREEZE};
bool after_io2 = false;  // not saved in snapshots

void warpspeed_io1_store(uint16_t addr, uint8_t value);
void warpspeed_io2_store(uint16_t addr, uint8_t value);

void clear_flag(void)
{
    after_io2 = false;
}

RomCart cart = {
    .name = "Warp Speed", .id = 16, .game = 1, .raw_sizes = {0x4000}, .crt = {.start = 0x8000, .sizes = {0x4000}},
    .split_16k = true, .initial = kOn,
    .pages = {RomCartPage{.answers = true, .own_store = warpspeed_io1_store},
              RomCartPage{.answers = true, .own_store = warpspeed_io2_store}},
    .module = {"CARTWARP", 0, 1, 1, 0x2000, 0x2000, true}, .dump = {.label = "$8000-$9FFF ROM"},
    .on_init = clear_flag,
};

void warpspeed_io1_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
    if (!after_io2) {
        cart.set(kOn);
    }
    after_io2 = false;
}

void warpspeed_io2_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
    cart.set(!after_io2 && !cart.enabled ? kOn : kOff);
    after_io2 = true;
}

}  // namespace

ROMCART_ENTRIES(warpspeed, cart)

const cart_extra_hooks_t warpspeed_extra_hooks = {.reset = warpspeed_config_init};
