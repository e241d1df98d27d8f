// The snapshot container alone: the header and every module, read with each
// typed reader until the data ends.
#include <cstdint>
#include <cstdlib>

#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"
#include "fuzz_support.h"

namespace {

// Stores the input as a scratch file, opens it as a snapshot and tries each module name below in
// turn, draining those that open. Only container calls are made, so no machine is started. A name
// that does not open is skipped.
const char *const modules[] = {"MAINCPU", "C64MEM", "CIA1", "CIA2", "SID", "VIC-II",
                               "KEYBOARD", "RANDOM", "C64GLUE"};

void read_module(snapshot_t *s, const char *name)
{
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, name, &major, &minor);
    if (m == nullptr) {
        return;
    }
    // The readers take turns: one round asks for 1 byte, 8 bytes, 300 bytes, a string and 12
    // bytes. A negative result is the only way out, so the loop relies on the readers failing once
    // the module's data runs out.
    for (int kind = 0;; kind = (kind + 1) % 5) {
        int rc;
        uint8_t b;
        uint64_t q;
        uint8_t array[300];
        char *text = nullptr;
        switch (kind) {
        case 0: rc = snapshot_module_read_byte(m, &b); break;
        case 1: rc = snapshot_module_read_qword(m, &q); break;
        case 2: rc = snapshot_module_read_byte_array(m, array, sizeof array); break;
        case 3: rc = snapshot_module_read_string(m, &text); lib_free(text); break;
        default: rc = snapshot_module_read_dword_array(m, (uint32_t *)array, 3); break;
        }
        if (rc < 0) {
            break;
        }
    }
    snapshot_module_close(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = okra_fuzz::write_input(data, size, "in.osf");
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
    if (s != nullptr) {
        for (const char *name : modules) {
            read_module(s, name);
        }
        snapshot_close(s);
    }
    return 0;
}
