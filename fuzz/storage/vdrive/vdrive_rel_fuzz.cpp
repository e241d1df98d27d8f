// Relative files on crafted images: open, position, read, grow, close.
#include "vdrive_fuzz_support.h"

// Moves through the base images' relative file by position commands, reading at each stop and
// writing at the higher record numbers.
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
    if (vdrive_fuzz::open(v, "REL", 3, 3) == 0) {
        const unsigned int records[] = {1, 2, 30, 31, 40, 3};
        for (unsigned int r : records) {
            // Channel 3 plus 0x60, the record number low byte first, then offset 1, the record's
            // first byte.
            char p[5] = {'P', (char)(0x60 + 3), (char)r, 0, 1};
            vdrive_fuzz::command(v, p, 5);
            vdrive_fuzz::drain(v, 3, 300);
            // The base file had 30 records written, so 31 and 40 lie beyond them.
            if (r >= 30) {
                vdrive_iec_write(v, 'Z', 3);
                vdrive_iec_listen(v, 3);
            }
        }
        vdrive_iec_close(v, 3);
    }
    vdrive_fuzz::command(v, "S:REL", 5);
    vdrive_fuzz::detach(v);
    return 0;
}
