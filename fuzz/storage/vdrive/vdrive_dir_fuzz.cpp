// The virtual drive's directory on crafted images: listings, searches,
// loading, rename, lock and scratch.
#include "vdrive_fuzz_support.h"

// Runs one fixed series of directory operations on each input's drive, with later steps using
// names that earlier ones opened or renamed. The base images are built once at start-up, and an
// input that attach turns down ends the run early.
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
    static const char *const listings[] = {"$", "$=T", "$:*=L", "$:P*"};
    for (const char *name : listings) {
        if (vdrive_fuzz::open(v, name, __builtin_strlen(name), 0) == 0) {
            vdrive_fuzz::drain(v, 0, 1 << 16);
            vdrive_iec_close(v, 0);
        }
    }
    if (vdrive_fuzz::open(v, "PROG", 4, 0) == 0) {
        vdrive_fuzz::drain(v, 0, 1 << 20);
        vdrive_iec_close(v, 0);
    }
    if (vdrive_fuzz::open(v, "TEXT,S,A", 8, 2) == 0) {
        vdrive_iec_write(v, 'X', 2);
        vdrive_iec_close(v, 2);
    }
    // The new name comes first: TEXT becomes NAME, which the copy below then joins to PROG.
    vdrive_fuzz::command(v, "R:NAME=TEXT", 11);
    vdrive_fuzz::command(v, "L:PROG", 6);
    vdrive_fuzz::command(v, "C:BOTH=PROG,NAME", 16);
    // Last, because the pattern matches every name.
    vdrive_fuzz::command(v, "S:*", 3);
    vdrive_fuzz::detach(v);
    return 0;
}
