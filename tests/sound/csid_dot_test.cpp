// The resampler's dot-product kernels against the plain loop: every kernel
// this processor runs gives the plain loop's sums, for lengths around the
// vector widths and the resampler's own row length, and at the sample range's
// ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "sound/csid_dot.h"

using namespace csid;

namespace {

struct rows {
    std::vector<int16_t> ring, f, g;
};

// Raw samples over the whole 16-bit range against taps small enough that no
// sum leaves 32 bits (as the windowed-sinc rows are).
rows random_rows(std::mt19937 &rng, int n)
{
    std::uniform_int_distribution<int> sample(-32768, 32767), tap(-60, 60);
    rows r;
    for (int j = 0; j < n; ++j) {
        r.ring.push_back(int16_t(sample(rng)));
        r.f.push_back(int16_t(tap(rng)));
        r.g.push_back(int16_t(tap(rng)));
    }
    return r;
}

TEST(CsidDot, EveryKernelGivesThePlainSums)
{
    const csid_dot_kernel *k;
    int count = csid_dot_kernels(&k);
    ASSERT_GE(count, 1);
    ASSERT_STREQ(k[0].name, "plain");
    std::mt19937 rng(1234);
    const int lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 33, 784, 790, 1024};
    for (int n : lengths) {
        for (int round = 0; round < 20; ++round) {
            rows r = random_rows(rng, n);
            int32_t want = k[0].dot(r.ring.data(), r.f.data(), n);
            int32_t want2[2];
            k[0].dot2(r.ring.data(), r.f.data(), r.g.data(), n, want2);
            ASSERT_EQ(want2[0], want);
            for (int i = 1; i < count; ++i) {
                if (!k[i].usable) {
                    continue;
                }
                SCOPED_TRACE(std::string(k[i].name) + " n=" + std::to_string(n));
                EXPECT_EQ(k[i].dot(r.ring.data(), r.f.data(), n), want);
                int32_t got[2] = {-1, -1};
                k[i].dot2(r.ring.data(), r.f.data(), r.g.data(), n, got);
                EXPECT_EQ(got[0], want2[0]);
                EXPECT_EQ(got[1], want2[1]);
            }
        }
    }
}

TEST(CsidDot, TheRangeEndsAndTheKernelInUse)
{
    const csid_dot_kernel *k;
    int count = csid_dot_kernels(&k);
    std::vector<int16_t> lo(40, -32768), hi(40, 32767), one(40, 1), minus(40, -1);
    for (int i = 0; i < count; ++i) {
        if (!k[i].usable) {
            continue;
        }
        SCOPED_TRACE(k[i].name);
        EXPECT_EQ(k[i].dot(lo.data(), minus.data(), 40), 40 * 32768);
        EXPECT_EQ(k[i].dot(hi.data(), one.data(), 40), 40 * 32767);
        EXPECT_EQ(k[i].dot(lo.data(), lo.data(), 1), int32_t(1) << 30);
    }
    // The kernel chosen is the last one this processor runs.
    int best = count - 1;
    while (!k[best].usable) {
        --best;
    }
    EXPECT_EQ(csid_dot, k[best].dot);
    EXPECT_EQ(csid_dot2, k[best].dot2);
}

}  // namespace
