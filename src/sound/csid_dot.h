// The resampler's dot products of 16-bit taps against 16-bit raw samples,
// 32-bit sums. The kernels in use are picked once from what the processor
// offers; the plain loops stay for other processors and as the reference.
#pragma once

#include <cstdint>

namespace csid {

// One row of taps against a window of the ring.
using csid_dot_fn = int32_t (*)(const int16_t *ring, const int16_t *taps, int n);
// Two rows of taps against the same window; the sums go to out[0] and out[1].
using csid_dot2_fn = void (*)(const int16_t *ring, const int16_t *taps1, const int16_t *taps2, int n,
                              int32_t out[2]);

extern const csid_dot_fn csid_dot;
extern const csid_dot2_fn csid_dot2;

// Every kernel built into this program, the plain one first; `usable` says
// whether this processor runs it.
struct csid_dot_kernel {
    const char *name;
    bool usable;
    csid_dot_fn dot;
    csid_dot2_fn dot2;
};
int csid_dot_kernels(const csid_dot_kernel **list);

}  // namespace csid
