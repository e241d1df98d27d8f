// Fuzzes the snapshot readers of the DS12C887 clock cartridge and the ACIA
// cartridge. Byte 0: bit 0 picks the cartridge, bits 1-2 the minor version of
// its (last) module. DS12C887: byte 1 is the length of the "CARTDS12C887RTC"
// body, the rest the "RTC_DS12C887" body. ACIA: the rest is the "Acia1" body
// (major version 1). A reader either takes the whole state or leaves the
// cartridge off; then every register of the restored cartridge is read.
#include <cstdint>
#include <string>

#include "c64/bus/c64io.h"
#include "cart/io/aciacart.h"
#include "cart/io/ds12c887rtc.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "fuzz_support.h"

namespace {

void read_all_registers(void)
{
    int base = 0;
    if (ds12c887rtc_cart_enabled() && resources_get_int("DS12C887RTCbase", &base) == 0) {
        for (int reg = 0; reg < 128; reg++) {
            c64io_store((uint16_t)base, (uint8_t)reg);
            c64io_read((uint16_t)(base + 1));
            c64io_peek((uint16_t)(base + 1));
        }
    }
    if (aciacart_cart_enabled() && resources_get_int("Acia1Base", &base) == 0) {
        for (int reg = 0; reg < 8; reg++) {
            c64io_read((uint16_t)(base + reg));
            c64io_peek((uint16_t)(base + reg));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    okra_fuzz::start_machine();
    static bool ready = [] {
        okra_fuzz::quiet_log();
        // A DTR restored from the input opens a scratch file, never a host device.
        std::string out = okra_fuzz::scratch_dir() + "/acia.out";
        resources_set_string("RsDevice2", out.c_str());
        resources_set_int("Acia1Dev", 1);
        return true;
    }();
    (void)ready;
    if (size < 2) {
        return 0;
    }
    bool clock = (data[0] & 1) == 0;
    uint8_t minor = (data[0] >> 1) & 3;
    std::string path = okra_fuzz::write_input(nullptr, 0, "in.vsf");
    okra_fuzz::crafted_snapshot(
        path,
        [&](snapshot_t *s) {
            if (clock) {
                size_t first = data[1] < size - 2 ? data[1] : size - 2;
                okra_fuzz::write_module(s, "CARTDS12C887RTC", 0, 0, {data + 2, first});
                okra_fuzz::write_module(s, "RTC_DS12C887", 0, minor, {data + 2 + first, size - 2 - first});
            } else {
                okra_fuzz::write_module(s, "Acia1", 1, minor, {data + 1, size - 1});
            }
        },
        [&](snapshot_t *s) {
            if (clock) {
                ds12c887rtc_snapshot_read_module(s);
            } else {
                aciacart_snapshot_read_module(s);
            }
        });
    read_all_registers();
    resources_set_int("DS12C887RTC", 0);
    resources_set_int("Acia1Enable", 0);
    return 0;
}
