// Validate on crafted images: chains, directories and BAM rebuilt or refused.
#include "vdrive_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    vdrive_fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    vdrive_t *v = vdrive_fuzz::attach(data, size);
    if (!v) {
        return 0;
    }
    vdrive_fuzz::command(v, "V", 1);
    vdrive_bam_count_free_blocks(v);
    vdrive_fuzz::command(v, "V", 1);
    vdrive_fuzz::detach(v);
    return 0;
}
