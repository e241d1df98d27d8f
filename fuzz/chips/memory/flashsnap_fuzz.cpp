// The module readers of the flash chips and the M93C86 EEPROM: any module is
// refused or applied, and the chip then takes a stream of commands and reads
// (the flash with its erase alarm running, the EEPROM bit by bit).
#include <cstdint>
#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "chips/memory/flash040.h"
#include "chips/memory/m93c86.h"
#include "framework/core/alarm.h"
#include "framework/snapshot/snapshot.h"
#include "fuzz_support.h"

namespace {

std::string path;
alarm_context_t *alarms;
std::vector<uint8_t> data040[FLASH040_TYPE_NUM];
std::vector<uint8_t> data800(0x100000, 0xff);
flash040_context_t f040[FLASH040_TYPE_NUM];
flash800_context_t f800;
const uint32_t sizes[FLASH040_TYPE_NUM] = {0x80000, 0x80000, 0x20000, 0x400000, 0x800000};

// Byte 0: the chip (0-4 the 040 types, 5 the 1 MiB chip, else the EEPROM), byte 1: the
// module version (minor in the low 2 bits, bit 7 one major up), then the
// module's bytes up to a $FF $FF pair, then (address, value) commands.
void build(snapshot_t *s, const uint8_t *data, size_t size, size_t &end)
{
    end = 2;
    while (end + 1 < size && !(data[end] == 0xff && data[end + 1] == 0xff)) {
        ++end;
    }
    bool eeprom = data[0] > FLASH040_TYPE_NUM;
    okra_fuzz::write_module(s, eeprom ? "M93C86" : "FLASH", uint8_t((eeprom ? 0 : 2) + (data[1] >> 7)),
                            uint8_t(data[1] & 3), {data + 2, end - 2});
}

void read_module(unsigned int chip, snapshot_t *s)
{
    if (chip < FLASH040_TYPE_NUM) {
        flash040core_snapshot_read(s, &f040[chip], "FLASH");
    } else if (chip == FLASH040_TYPE_NUM) {
        flash800core_snapshot_read(s, &f800, "FLASH");
    } else {
        m93c86_snapshot_read(s);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    path = okra_fuzz::scratch_dir() + "/flash.osf";
    alarms = alarm_context_new("Fuzz");
    for (int t = 0; t < FLASH040_TYPE_NUM; ++t) {
        data040[t].assign(sizes[t], 0xff);
        flash040core_init(&f040[t], alarms, t, data040[t].data());
    }
    flash800core_init(&f800, alarms, 0, data800.data());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 2400) {
        return 0;
    }
    unsigned chip = data[0] <= FLASH040_TYPE_NUM ? data[0] : FLASH040_TYPE_NUM + 1;
    size_t end = 0;
    if (!okra_fuzz::crafted_snapshot(
            path, [&](snapshot_t *s) { build(s, data, size, end); },
            [&](snapshot_t *s) { read_module(chip, s); })) {
        return 0;
    }
    if (chip > FLASH040_TYPE_NUM) {
        // Each byte: select, clock and data in bits 0-2; then a data-out read.
        for (size_t i = end + 2; i < size; ++i) {
            m93c86_write_select(data[i] & 1);
            m93c86_write_data((data[i] >> 2) & 1);
            m93c86_write_clock((data[i] >> 1) & 1);
            m93c86_read_data();
        }
        m93c86_write_select(0);
        return 0;
    }
    // Unlock addresses of every type, picked by the command's low bits.
    static const uint32_t addrs[8] = {0x5555, 0x2aaa, 0x555, 0x2aa, 0x556, 0x2a9, 0xaaa, 0x7fffff};
    for (size_t i = end + 2; i + 1 < size; i += 2) {
        uint32_t a = (data[i] & 0x80) ? addrs[data[i] & 7] : uint32_t(data[i]) << 15;
        maincpu_clock += uint64_t(data[i + 1]) * 4096;
        alarm_context_dispatch(alarms, maincpu_clock);
        if (chip < FLASH040_TYPE_NUM) {
            flash040core_store(&f040[chip], a, data[i + 1]);
            flash040core_read(&f040[chip], a);
        } else {
            flash800core_store(&f800, a, data[i + 1]);
            flash800core_read(&f800, a);
        }
    }
    // Every chip back to its read state for the next input.
    maincpu_clock += 70000000;
    alarm_context_dispatch(alarms, maincpu_clock);
    for (int t = 0; t < FLASH040_TYPE_NUM; ++t) {
        flash040core_reset(&f040[t]);
    }
    flash800core_reset(&f800);
    return 0;
}
