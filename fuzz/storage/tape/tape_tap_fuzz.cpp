// TAP images: the header search and block decoder over every file the tape
// holds, then the datasette's length scan when the image is handed to it.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "storage/tape/tap.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = okra_fuzz::write_input(data, size, "in.tap");
    int ro = 1;
    tap_t *tap = tap_open(path.c_str(), &ro);
    if (tap != nullptr) {
        std::vector<uint8_t> buf(70000);
        for (int n = 0; n < 8 && tap_seek_to_next_file(tap, 0) == 0; ++n) {
            tap_get_current_file_record(tap);
            while (tap_read(tap, buf.data(), 4096) > 0) {
            }
        }
        tap_seek_start(tap);
        size_t len = 0;
        tap_cbm_read_block(tap, buf.data(), 256, &len);
        tap_close(tap);
    }
    unlink(path.c_str());
    return 0;
}
