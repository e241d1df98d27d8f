// T64 archives: open with its directory repairs, then every entry read.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "storage/tape/t64.h"

// Each input goes into a scratch file that is opened, walked and deleted again, using the machine
// that the initializer started once beforehand.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = okra_fuzz::write_input(data, size, "in.t64");
    int ro = 0;
    t64_t *t64 = t64_open(path.c_str(), &ro);
    if (t64 != nullptr) {
        std::vector<uint8_t> buf(4096);
        uint8_t name[24];
        t64_get_header(t64, name);
        // Stops after 64 entries even if seeking keeps succeeding; each entry is read in 4096-byte
        // pieces until nothing more comes.
        for (int n = 0; n < 64 && t64_seek_to_next_file(t64, 0) >= 0; ++n) {
            t64_get_current_file_record(t64);
            while (t64_read(t64, buf.data(), buf.size()) > 0) {
            }
        }
        t64_close(t64);
    }
    unlink(path.c_str());
    return 0;
}
