// Directory listings of crafted disk images: the input becomes track 18 of a
// 35-track D64 (the rest zero, longer inputs wrap around the image), so the
// BAM and the directory chain come from the input; the same bytes are also
// parsed as a "$" file loaded from a unit. A listing must end (looping
// chains, links out of range, garbage BAM) without a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "storage/disk/imagecontents.h"

namespace {

const size_t kD64Size = 174848;
const size_t kTrack18 = 357 * 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();

    image_contents_destroy(image_contents_from_listing(data, (unsigned int)size));

    std::vector<uint8_t> d64(kD64Size, 0);
    for (size_t i = 0; i < size && i < kD64Size; ++i) {
        d64[(kTrack18 + i) % kD64Size] = data[i];
    }
    std::string path = okra_fuzz::write_input(d64.data(), d64.size(), "listing.d64");
    image_contents_destroy(image_contents_read_disk(path.c_str()));
    return 0;
}
