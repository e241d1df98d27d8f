// Opening a compressed file: the first byte picks the kind by its name, the
// rest is the file.  What opens must read to its end and close.
#include <cstdint>
#include <cstdio>

#include "framework/files/zfile.h"
#include "fuzz_support.h"

namespace {

const char *const names[] = {"in.gz", "in.d6z", "in.bz2", "1!in", "in.zip", "in.tgz", "in.prg"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const char *name = names[data[0] % (sizeof names / sizeof names[0])];
    std::string path = okra_fuzz::write_input(data + 1, size - 1, name);
    FILE *f = zfile_fopen(path.c_str(), "rb");
    if (f != nullptr) {
        char buf[4096];
        while (fread(buf, 1, sizeof buf, f) == sizeof buf) {
        }
        zfile_fclose(f);
    }
    unlink(path.c_str());
    return 0;
}
