// The fliplist file and m3u playlist readers: the first byte picks the
// reader, the rest is the file; a loaded fliplist is saved again.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "storage/autostart/fliplist.h"

namespace {

bool entry(const char *, size_t)
{
    return true;
}

bool directive(m3u_ext_type_t, const char *, size_t)
{
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    // entries that exist beside the list
    for (const char *name : {"a.d64", "b.d64"}) {
        uint8_t d = 0;
        okra_fuzz::write_input(&d, 1, name);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    if (data[0] & 1) {
        std::string path = okra_fuzz::write_input(data + 1, size - 1, "in.m3u");
        if (m3u_reader_open(path.c_str(), entry, directive)) {
            m3u_reader_run();
        }
        m3u_file_close();
    } else {
        std::string path = okra_fuzz::write_input(data + 1, size - 1, "in.ofl");
        if (fliplist_load_file(FLIPLIST_ALL_UNITS, path.c_str(), 0) == 0) {
            fliplist_save_list(FLIPLIST_ALL_UNITS, (okra_fuzz::scratch_dir() + "/out.ofl").c_str());
        }
        for (unsigned int u = FLIPLIST_FIRST_UNIT; u <= FLIPLIST_LAST_UNIT; ++u) {
            fliplist_clear_list(u);
        }
    }
    return 0;
}
