// Fuzzes the .crt reader: the header check, the packet walker and the
// cartridge readers of the type the input names, attached to the machine.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "cart/core/cartridge.h"
#include "cart/core/crt.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    okra_fuzz::start_machine();
    static bool quiet = [] {
        okra_fuzz::quiet_log();
        resources_set_int("CartridgeReset", 0);
        resources_set_int("GMod3FlashWrite", 0);  // no 2 MiB write-back per input
        return true;
    }();
    (void)quiet;
    static std::vector<uint8_t> raw(CRT_RAW_BUFFER_SIZE);
    std::string path = okra_fuzz::write_input(data, size, "in.crt");

    crt_header_t header;
    if (FILE *fd = crt_open(path.c_str(), &header)) {
        crt_chip_header_t chip;
        uint32_t offset = 0;
        while (crt_read_chip_header(&chip, fd) == 0) {
            if (crt_read_chip(raw.data(), offset, &chip, fd) < 0) {
                break;
            }
            offset = (uint32_t)chip.bank * 0x2000u;
        }
        fclose(fd);
    }
    cartridge_attach_image(0, path.c_str());
    cartridge_detach_image(-1);
    return 0;
}
