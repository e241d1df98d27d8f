// Fuzzes the MMC Replay's loaders and registers. The first byte picks:
// 0, the rest is a raw image file for the attach (refused unless it is
// 64 KiB or 512 KiB); 1, the rest is the start of a 64 KiB image that is
// attached; 2, the rest is the I2C EEPROM's image file, loaded at the attach,
// and then drives the EEPROM's lines through $DF12 one byte a write; 3, the
// rest is pairs of (register, value) stored to $DE00-$DFFF (register bit 0
// of the first byte picks the page) between reads of the memory it maps.
// Nothing is written back.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "c64/bus/c64io.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "framework/settings/resources.h"
#include "cart/snapshot_module_fuzz.h"

namespace {

constexpr int kId = 38;

std::string blank_image(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> image(0x10000, 0xff);
    std::copy(data, data + std::min(size, image.size()), image.begin());
    return okra_fuzz::write_input(image.data(), image.size(), "mmcr.bin");
}

void touch_memory(void)
{
    for (uint16_t addr : {0x8000, 0x9fff}) {
        cart_roml_read(addr);
    }
    for (uint16_t addr : {0xa000, 0xe000, 0xffff}) {
        cart_romh_read(addr);
    }
    cart_ultimax_roml_store(0x9555, 0xaa);
    cart_ultimax_romh_store(0xe000, 0x11);
    cart_ultimax_a000_bfff_read(0xa000);
    for (uint16_t addr : {0xde00, 0xde02, 0xde80, 0xdf10, 0xdf11, 0xdf12, 0xdf13, 0xdfff}) {
        c64io_read(addr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = [] {
        okra_fuzz::start_cart_snapshot("mmcr.osf", [] {
            resources_set_int("MMCRImageWrite", 0);
            resources_set_int("MMCREEPROMRW", 0);
            resources_set_int("MMCRCardRW", 0);
        });
        return true;
    }();
    (void)once;
    if (size < 1 || size > 0x1000) {
        return 0;
    }
    const uint8_t *rest = data + 1;
    size_t n = size - 1;
    switch (data[0] & 3) {
        case 0:
            cartridge_attach_image(kId, okra_fuzz::write_input(rest, n, "raw.bin").c_str());
            break;
        case 1:
            if (cartridge_attach_image(kId, blank_image(rest, n).c_str()) == 0) {
                cartridge_init_config();
                touch_memory();
            }
            break;
        case 2: {
            std::string eeprom = okra_fuzz::write_input(rest, n, "eeprom.bin");
            resources_set_string("MMCREEPROMImage", eeprom.c_str());
            if (cartridge_attach_image(kId, blank_image(nullptr, 0).c_str()) == 0) {
                cartridge_init_config();
                for (size_t i = 0; i < n; i++) {
                    c64io_store(0xdf12, rest[i] & 0xbf);
                    c64io_read(0xdf12);
                }
            }
            break;
        }
        default:
            if (cartridge_attach_image(kId, blank_image(nullptr, 0).c_str()) == 0) {
                cartridge_init_config();
                for (size_t i = 0; i + 1 < n; i += 2) {
                    c64io_store(uint16_t(((data[0] & 4) ? 0xdf00 : 0xde00) | rest[i]), rest[i + 1]);
                    touch_memory();
                }
            }
            break;
    }
    cartridge_detach_image(-1);
    resources_set_string("MMCREEPROMImage", "");
    return 0;
}
