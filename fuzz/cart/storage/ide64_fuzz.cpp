// Fuzzes the IDE64's readers: the first byte picks one.
//   0: the geometry probe on an image whose first bytes are the input (the
//      second byte picks the name's extension, the third autodetect), then
//      an ATA drive attached with what it found;
//   1: a "CARTIDE" module whose version and fields come from the input (the
//      ROM and RAM arrays are zero), behind the four drives' own modules;
//   2: a raw ROM of 64 KiB starting with the input, through the attach and
//      its version detection;
//   3: a whole V4 "CARTIDE" snapshot with a "SHORTBUS" module of the input's
//      bytes 2-6 (version 0.(byte 1 AND 1)) and a "SHORTBUSDIGIMAX" module of
//      the rest (version 0.(byte 1 >> 1 AND 1)).
// A reader takes all or refuses; nothing may crash or leak.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cart/core/cart_internal.h"
#include "cart/storage/ide64.h"
#include "chips/storage/ata.h"
#include "cart/snapshot_module_fuzz.h"

namespace {

std::string dir;

void probe(const uint8_t *data, size_t size)
{
    static const char *const ext[] = {".cfa", ".hdd", ".fdd", ".iso", ".img", ".", ""};
    if (size < 3) {
        return;
    }
    std::string path = okra_fuzz::write_input(data + 3, size - 3, std::string("image") + ext[data[1] % 7]);
    ide64_geometry_result_t r = ide64_probe_geometry(path, data[2] & 1, 1 + data[2] % 7, 1 + data[1] % 16, 63);
    ata_drive_t *drv = ata_drive_new(data[2] & 3);
    ata_image_attach(drv, path.c_str(), r.type, r.geometry);
    ata_image_detach(drv);
    ata_drive_destroy(drv);
}

// Writes a snapshot of the four drives' modules and those `cart` adds, and
// reads the cartridge back from it; `done` then drops what was taken.
template <class Cart, class Done>
void ide_round_trip(const std::string &path, Cart &&cart, Done &&done)
{
    okra_fuzz::snapshot_round_trip(
        path,
        [&](snapshot_t *s) {
            for (int n = 0; n < 4; n++) {
                ata_drive_t *drv = ata_drive_new(n);
                ata_snapshot_write(drv, s);
                ata_drive_destroy(drv);
            }
            cart(s);
        },
        [](snapshot_t *r) { ide64_snapshot_read_module(r); }, done);
}

void cartide(const uint8_t *data, size_t size)
{
    if (size < 6) {
        return;
    }
    ide_round_trip(
        dir + "/ide64.osf",
        [&](snapshot_t *s) {
            uint32_t version = data[2] % 4;
            snapshot_module_t *m = snapshot_module_create(s, "CARTIDE", 0, data[1] & 1);
            snapshot_module_write_dword(m, version);
            uint32_t rom = version == 0 || version == 3 ? 0x10000 : version == 1 ? 0x20000 : 0x80000;
            std::span<const uint8_t> zeros = okra_fuzz::zeros(rom + 0x8000);
            snapshot_module_write_byte_array(m, zeros.data(), unsigned(zeros.size()));
            snapshot_module_write_byte_array(m, data + 3, unsigned(size - 3));
            snapshot_module_close(m);
        },
        [] { ide64_detach(); });
}

void shortbus(const uint8_t *data, size_t size)
{
    if (size < 7) {
        return;
    }
    static std::vector<uint8_t> cartide = [] {
        std::vector<uint8_t> b(4 + 0x20000 + 0x8000 + 17);
        b[0] = 1;
        return b;
    }();
    ide_round_trip(
        dir + "/shortbus.osf",
        [&](snapshot_t *s) {
            okra_fuzz::write_module(s, "CARTIDE", 0, 0, cartide);
            okra_fuzz::write_module(s, "SHORTBUS", 0, data[1] & 1, {data + 2, 5});
            okra_fuzz::write_module(s, "SHORTBUSDIGIMAX", 0, (data[1] >> 1) & 1, {data + 7, size - 7});
        },
        [] {
            ide64_detach();
            resources_set_int("SBDIGIMAX", 0);
            resources_set_int("SBDIGIMAXbase", 0xde40);
        });
}

void raw(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> rom(0x10000, 0xff);
    std::memcpy(rom.data(), data + 1, size - 1 < rom.size() ? size - 1 : rom.size());
    std::string path = okra_fuzz::write_input(rom.data(), rom.size(), "ide64.bin");
    static std::vector<uint8_t> rawcart(0x80000);
    if (ide64_bin_attach(path.c_str(), rawcart.data()) == 0) {
        ide64_config_setup(rawcart.data());
        ide64_config_init();
    }
    ide64_detach();
    resources_set_int("IDE64version", 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = [] {
        okra_fuzz::start_cart_snapshot("ide64.osf", [] {
            for (int n = 1; n <= 4; n++) {
                resources_set_string(("IDE64Image" + std::to_string(n)).c_str(), "");
            }
            resources_set_int("IDE64USBServer", 0);
        });
        dir = okra_fuzz::scratch_dir();
        return true;
    }();
    (void)once;
    if (size < 2 || size > 8192) {
        return 0;
    }
    switch (data[0] % 4) {
        case 0: probe(data, size); break;
        case 1: cartide(data, size); break;
        case 2: raw(data, size); break;
        default: shortbus(data, size); break;
    }
    return 0;
}
