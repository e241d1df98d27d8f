// What the compressed-file layer reads of an archive before unpacking it:
// the listing that the archiver prints (unzip, lha, tar, zoo), from which
// the member to unpack is chosen, and the header of a Lynx file. The first
// input byte picks the kind, the rest is the listing or the file.
#include <cstdint>
#include <string>

#include "framework/files/zfile_internal.h"
#include "fuzz_support.h"

namespace {

// Names of archives the listing belongs to; the last entry is a Lynx file.
const char *const archives[] = {"in.zip", "in.lzh", "in.lha", "in.tar", "in.tar.gz", "in.tgz", "in.zoo",
                                "in.lnx"};
constexpr size_t kinds = sizeof archives / sizeof archives[0];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 65536) {
        return 0;
    }
    size_t kind = data[0] % kinds;
    std::string path = okra_fuzz::write_input(data + 1, size - 1, "listing");
    if (kind == kinds - 1) {
        (void)zfile_is_lynx(path.c_str());
        return 0;
    }
    std::string member = zfile_archive_member(archives[kind], path.c_str());
    // A member that would read as an option is never chosen.
    if (!member.empty() && member[0] == '-') {
        abort();
    }
    return 0;
}
