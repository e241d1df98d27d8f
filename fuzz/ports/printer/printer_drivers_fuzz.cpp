// Every printer driver over random bytes on random secondary addresses, with
// ROMs made here (each byte different) and the text output thrown away.
// Input byte 0 picks the driver; then each pair is a secondary address (low
// nibble; 0xf0 and above close and reopen that channel) and a byte.
#include <cstdint>
#include <filesystem>
#include <string>

#include "framework/settings/resources.h"
#include "fuzz_support.h"
#include "ports/printer/printer_internal.h"

namespace {

struct Rom {
    const char *name;
    size_t size;
};

const Rom roms[] = {
    {"mps801.bin", 4096},         {"cbm1526-325341-08.bin", 8192},
    {"mps803-D7811G-111-U32053A.bin", 4096}, {"2022-901472-04.bin", 4096},
    {"4023-325360-02.bin", 8192}, {"8023-325320-02.bin", 8192},
    {"nl10.bin", 32768},
};

const char *const drivers[] = {"ascii", "raw", "mps801", "mps802", "mps803", "2022",
                               "4023",  "8023", "nl10",  "1520"};

void write_roms(const std::string &dir)
{
    std::filesystem::create_directories(dir + "/PRINTER");
    for (const Rom &r : roms) {
        std::string bytes(r.size, '\0');
        for (size_t o = 0; o < r.size; ++o) {
            bytes[o] = (char)((o * 2654435761u) >> 13);
        }
        FILE *f = fopen((dir + "/PRINTER/" + r.name).c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    std::string dir = okra_fuzz::scratch_dir();
    write_roms(dir);
    std::string path = std::string(OKRA_TESTDATA) + "/roms:" + dir + ":" + OKRA_SOURCE_DATADIR;
    resources_set_string("Directory", path.c_str());
    resources_set_string("PrinterTextDevice1", "/dev/null");
    for (const char *s : {"Printer4Output", "Printer6Output"}) {
        resources_set_string(s, "text");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096) {
        return 0;
    }
    const char *driver = drivers[data[0] % (sizeof drivers / sizeof drivers[0])];
    bool plotter = std::string(driver) == "1520";
    unsigned int prnr = plotter ? 2 : 0;
    if (resources_set_string(plotter ? "Printer6Driver" : "Printer4Driver", driver) < 0) {
        return 0;
    }
    driver_select_open(prnr, 0xffff);
    for (size_t i = 1; i + 1 < size; i += 2) {
        unsigned int sa = data[i] & 0x0f;
        if (data[i] >= 0xf0) {
            driver_select_close(prnr, sa);
            driver_select_open(prnr, sa);
        }
        driver_select_putc(prnr, sa, data[i + 1]);
    }
    driver_select_formfeed(prnr);
    driver_select_close(prnr, 0xffff);
    return 0;
}
