// Dot products for the resampler: a plain loop, SSE2 (every x86-64) and
// AVX2 where the processor has it. Integer sums, so every kernel gives the
// same result in any order of addition.
#include "sound/csid_dot.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace csid {

namespace {

int32_t dot_plain(const int16_t *r, const int16_t *f, int n)
{
    int32_t sum = 0;
    for (int j = 0; j < n; ++j) {
        sum += int32_t(r[j]) * int32_t(f[j]);
    }
    return sum;
}

void dot2_plain(const int16_t *r, const int16_t *f, const int16_t *g, int n, int32_t out[2])
{
    out[0] = dot_plain(r, f, n);
    out[1] = dot_plain(r, g, n);
}

#if defined(__x86_64__)
// Eight products at a time, pairs summed into four 32-bit lanes.
int32_t dot_sse2(const int16_t *r, const int16_t *f, int n)
{
    __m128i acc = _mm_setzero_si128();
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(r + j));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(f + j));
        acc = _mm_add_epi32(acc, _mm_madd_epi16(a, b));
    }
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(acc) + dot_plain(r + j, f + j, n - j);
}

void dot2_sse2(const int16_t *r, const int16_t *f, const int16_t *g, int n, int32_t out[2])
{
    out[0] = dot_sse2(r, f, n);
    out[1] = dot_sse2(r, g, n);
}

__attribute__((target("avx2"))) int32_t sum_lanes(__m256i acc)
{
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(s);
}

// Sixteen products at a time.
__attribute__((target("avx2"))) int32_t dot_avx2(const int16_t *r, const int16_t *f, int n)
{
    __m256i acc = _mm256_setzero_si256();
    int j = 0;
    for (; j + 16 <= n; j += 16) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r + j));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(f + j));
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(a, b));
    }
    return sum_lanes(acc) + dot_plain(r + j, f + j, n - j);
}

// Two rows against one window of the ring: the window is loaded once for
// both sums.
__attribute__((target("avx2"))) void dot2_avx2(const int16_t *r, const int16_t *f, const int16_t *g, int n,
                                                int32_t out[2])
{
    __m256i acc_f = _mm256_setzero_si256(), acc_g = _mm256_setzero_si256();
    int j = 0;
    for (; j + 16 <= n; j += 16) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r + j));
        acc_f = _mm256_add_epi32(acc_f, _mm256_madd_epi16(a, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(f + j))));
        acc_g = _mm256_add_epi32(acc_g, _mm256_madd_epi16(a, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(g + j))));
    }
    out[0] = sum_lanes(acc_f) + dot_plain(r + j, f + j, n - j);
    out[1] = sum_lanes(acc_g) + dot_plain(r + j, g + j, n - j);
}

const csid_dot_kernel kernels[] = {
    {"plain", true, dot_plain, dot2_plain},
    {"sse2", true, dot_sse2, dot2_sse2},
    {"avx2", __builtin_cpu_supports("avx2") != 0, dot_avx2, dot2_avx2},
};
#else
const csid_dot_kernel kernels[] = {
    {"plain", true, dot_plain, dot2_plain},
};
#endif

constexpr int KERNELS = int(sizeof kernels / sizeof kernels[0]);

// The last usable kernel is the widest.
const csid_dot_kernel &best(void)
{
    int i = KERNELS - 1;
    while (!kernels[i].usable) {
        --i;
    }
    return kernels[i];
}

}  // namespace

const csid_dot_fn csid_dot = best().dot;
const csid_dot2_fn csid_dot2 = best().dot2;

int csid_dot_kernels(const csid_dot_kernel **list)
{
    *list = kernels;
    return KERNELS;
}

}  // namespace csid
