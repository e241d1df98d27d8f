// Directory listings of crafted disk images: the input becomes the start of a
// 35-track D64 (the rest zero), so the BAM and the directory chain of track
// 18 come from the input; the same bytes are also parsed as a loaded "$" file.
// A listing must end (looping chains, links out of range) without a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "storage/imagecontents.h"

namespace {

const size_t kD64Size = 174848;
const size_t kTrack18 = 357 * 256;  // the directory track's first block

std::string image_path()
{
    static std::string path = [] {
        char tmpl[] = "/tmp/okra-listing-fuzz-XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd >= 0) {
            close(fd);
        }
        return std::string(tmpl) + ".d64";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    image_contents_destroy(image_contents_from_listing(data, (unsigned int)size));

    // The input lands on track 18 (BAM and directory), wrapping into the rest.
    std::vector<uint8_t> d64(kD64Size, 0);
    for (size_t i = 0; i < size && i < kD64Size; ++i) {
        d64[(kTrack18 + i) % kD64Size] = data[i];
    }
    std::string path = image_path();
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    std::fwrite(d64.data(), 1, d64.size(), f);
    std::fclose(f);
    image_contents_destroy(image_contents_read_disk(path.c_str()));
    std::remove(path.c_str());
    return 0;
}
