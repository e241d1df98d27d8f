// The virtual drive's BAM on crafted images: free count, allocation while
// saving, block allocate and free, initialize.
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
    vdrive_bam_count_free_blocks(v);
    if (vdrive_fuzz::open(v, "NEW", 3, 1) == 0) {
        for (int i = 0; i < 3000; i++) {
            vdrive_iec_write(v, (uint8_t)i, 1);
        }
        vdrive_iec_close(v, 1);
    }
    vdrive_fuzz::command(v, "B-A 0 1 0", 9);
    vdrive_fuzz::command(v, "B-F 0 18 5", 10);
    vdrive_fuzz::command(v, "I", 1);
    vdrive_bam_count_free_blocks(v);
    vdrive_fuzz::detach(v);
    return 0;
}
