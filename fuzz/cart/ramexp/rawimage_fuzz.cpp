// The loaders of raw images, which check little more than sizes: every raw
// cartridge image an attach option takes (game, utility and freezer ROMs,
// the RAM expansions' images, the ISEPIC and Expert RAM images), the GMod2's
// EEPROM image and the Lt. Kernal's disk image files. Input byte 0 picks
// the kind: below 0xf0 an attach option, 0xf0 and above the EEPROM or the
// disk files (then a cartridge of the right size takes them); byte 1 picks
// the file's size (low four bits) and a change of it (bits 4-5: none, a
// load address in front, one byte short, one byte more). The rest of the
// input, repeated, fills the file.
#include <cstdint>
#include <string>
#include <vector>

#include "cart/core/cartridge.h"
#include "cart/core/cartridge_info.h"
#include "framework/settings/resources.h"
#include "fuzz_support.h"

namespace {

const size_t sizes[16] = {0x800,   0x1000,  0x2000,  0x3000,   0x4000,   0x8000,   0x10000,  0x20000,
                          0x40000, 0x80000, 0x100000, 0x200000, 0x400000, 0x1000000, 0x1000200, 0x60};

size_t option_count = 0;
std::string gmod2_image, ltk_boot;

std::string make_file(const uint8_t *data, size_t size, uint8_t size_byte, const char *name)
{
    size_t length = sizes[size_byte & 0x0f];
    switch ((size_byte >> 4) & 3) {
        case 1: length += 2; break;
        case 2: length -= 1; break;
        case 3: length += 1; break;
        default: break;
    }
    std::vector<uint8_t> bytes(length, 0);
    for (size_t i = 0; size > 0 && i < length; ++i) {
        bytes[i] = data[i % size];
    }
    return okra_fuzz::write_input(bytes.data(), bytes.size(), name);
}

std::string make_fixed(size_t length, const char *name)
{
    std::vector<uint8_t> bytes(length, 0xea);
    return okra_fuzz::write_input(bytes.data(), bytes.size(), name);
}

// What the machine sees of the cartridge: ROM and I/O without side effects.
void look()
{
    for (uint16_t a : {0x8000, 0x9fff, 0xa000, 0xbfff, 0xe000, 0xfffc}) {
        (void)cartridge_peek_mem(a);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    // Nothing is written back into the input files, nothing resets.
    for (const char *setting : {"CartridgeReset", "GMod2FlashWrite", "GMod3FlashWrite", "GMod2EEPROMRW",
                                "REUImageWrite", "GEORAMImageWrite", "RAMCARTImageWrite", "DQBBImageWrite",
                                "RRFImageWrite", "IsepicImageWrite", "ExpertImageWrite", "EasyFlashWriteCRT",
                                "MMCREEPROMRW", "MMCRImageWrite", "MegabyterWriteCRT", "RAMLINKImageWrite"}) {
        resources_set_int(setting, 0);
    }
    for (const cart_attach_option_t *o = cart_attach_option_list(); o->name != nullptr; ++o) {
        option_count++;
    }
    gmod2_image = make_fixed(0x80000, "gmod2.bin");
    ltk_boot = make_fixed(0x2000, "ltk.bin");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 4096) {
        return 0;
    }
    std::string path = make_file(data + 2, size - 2, data[1], "in.bin");
    if (data[0] < 0xf0) {
        const cart_attach_option_t &o = cart_attach_option_list()[data[0] % option_count];
        if (cartridge_attach_image(o.crtid, path.c_str()) == 0) {
            look();
        }
    } else if (data[0] & 1) {
        resources_set_string("LTKimage0", path.c_str());
        if (cartridge_attach_image(72, ltk_boot.c_str()) == 0) {
            look();
        }
        cartridge_detach_image(-1);
        resources_set_string("LTKimage0", "");
    } else {
        resources_set_string("GMod2EEPROMImage", path.c_str());
        if (cartridge_attach_image(60, gmod2_image.c_str()) == 0) {
            look();
        }
        cartridge_detach_image(-1);
        resources_set_string("GMod2EEPROMImage", "");
    }
    cartridge_detach_image(-1);
    return 0;
}
