// The printers' ROM files, which are taken on their size alone: input byte
// 0 picks the printer, byte 1 whether the file has the right size (0), one
// byte less (1) or one more (2); the rest, repeated, fills the file. The
// printer then prints every printable character from its ROM.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/settings/resources.h"
#include "fuzz_support.h"
#include "ports/printer/printer_internal.h"

namespace {

struct Printer {
    const char *driver;
    const char *rom;
    size_t size;
};

const Printer printers[] = {
    {"mps801", "mps801.bin", 4096},
    {"mps802", "cbm1526-325341-08.bin", 8192},
    {"mps803", "mps803-D7811G-111-U32053A.bin", 4096},
    {"2022", "2022-901472-04.bin", 4096},
    {"4023", "4023-325360-02.bin", 8192},
    {"8023", "8023-325320-02.bin", 8192},
    {"nl10", "nl10.bin", 32768},
};

std::string rom_dir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    rom_dir = okra_fuzz::scratch_dir() + "/PRINTER";
    std::filesystem::create_directories(rom_dir);
    std::string path = okra_fuzz::scratch_dir() + ":" + OKRA_SOURCE_DATADIR;
    resources_set_string("Directory", path.c_str());
    resources_set_string("PrinterTextDevice1", "/dev/null");
    resources_set_string("Printer4Output", "text");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 4096) {
        return 0;
    }
    const Printer &p = printers[data[0] % (sizeof printers / sizeof printers[0])];
    size_t length = p.size + (data[1] % 3 == 1 ? -1 : data[1] % 3 == 2 ? 1 : 0);
    std::vector<uint8_t> rom(length, 0);
    for (size_t i = 0; size > 2 && i < length; ++i) {
        rom[i] = data[2 + i % (size - 2)];
    }
    std::string file = rom_dir + "/" + p.rom;
    FILE *f = fopen(file.c_str(), "wb");
    if (f == nullptr || fwrite(rom.data(), 1, rom.size(), f) != rom.size() || fclose(f) != 0) {
        abort();
    }
    if (resources_set_string("Printer4Driver", "ascii") < 0 || resources_set_string("Printer4Driver", p.driver) < 0) {
        return 0;
    }
    driver_select_open(0, 0xffff);
    if (driver_select_open(0, 0) >= 0) {
        // Every printable character code, each line ended by a carriage
        // return (the control codes have a target of their own).
        for (unsigned int c = 0x20; c < 0x100; ++c) {
            if ((c & 0x7f) >= 0x20) {
                driver_select_putc(0, 0, (uint8_t)c);
            }
            if ((c & 0x1f) == 0x1f) {
                driver_select_putc(0, 0, 0x0d);
            }
        }
        driver_select_close(0, 0);
    }
    driver_select_formfeed(0);
    driver_select_close(0, 0xffff);
    return 0;
}
