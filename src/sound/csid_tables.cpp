// The voice tables shared by every CSID chip: envelope rate periods, the
// R-2R ladder DACs of the waveform and envelope outputs, and the waveform
// tables, among them the combined waveforms.
//
// A combined waveform (two or three of triangle, sawtooth and pulse selected
// at once) is not a plain AND on the chip: the selected generators fight over
// the output lines, and a line stays high only while enough of its
// neighbours are high as well. The tables below come from a small model of
// that: each output bit is the AND of the selected waveforms' bits, weakened
// by the low neighbours around it; the strongest outputs survive, and per
// table the survivors are tuned to the counts, positions and maxima a real
// chip of that model shows.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <mutex>

#include "sound/csid.h"

namespace csid {

const uint16_t rate_periods[16] = {8,    31,   62,   94,    148,   219,   266,   312,
                                   391,  976,  1953, 3125,  3906,  11719, 19531, 31250};

namespace {

uint16_t waves[2][8][4096];
uint16_t wave_dacs[2][4096];
uint16_t env_dacs[2][256];
std::once_flag plain_built, combined_built[2];

uint32_t triangle(uint32_t index)
{
    uint32_t a = index * 0x1000u;
    uint32_t v = a ^ ((a & 0x800000u) ? 0xffffffffu : 0u);
    return (v >> 11) & 0xffeu;
}

// The model's strength of index i with the waveforms of `sel` (bit 0
// triangle, bit 1 sawtooth, bit 2 pulse), and its surviving output bits.
double strength(uint32_t i, int sel, uint32_t &bits)
{
    uint32_t a = 0xfff;
    if (sel & 1) {
        a &= triangle(i);
    }
    if (sel & 2) {
        a &= i;
    }
    static const double weights[12] = {1.0,         0.5,          0.25,        0.125,
                                       0.0625,      0.03125,      0.015625,    0.0078125,
                                       0.00390625,  0.001953125,  0.0009765625, 0.00048828125};
    // Per bit: the sum of its neighbours' weights, all of them high.
    static const auto totals = [] {
        std::array<double, 12> w{};
        for (int b = 0; b < 12; ++b) {
            for (int k = 0; k < 12; ++k) {
                w[size_t(b)] += weights[std::abs(b - k)];
            }
        }
        return w;
    }();
    bits = 0;
    double score = 0.0;
    for (int b = 0; b < 12; ++b) {
        if (!(a & (1u << b))) {
            continue;
        }
        // The high neighbours' weights, summed in the order of the bits (a
        // low one adds nothing).
        double s = 0.0;
        for (uint32_t rest = a; rest != 0; rest &= rest - 1) {
            s += weights[std::abs(b - std::countr_zero(rest))];
        }
        s /= totals[size_t(b)];
        score += s * double(1u << b);
        if (s > 0.6) {
            bits |= 1u << b;
        }
    }
    return score;
}

struct combined_spec {
    int count;        // non-zero entries in [lo, hi]
    int lo, hi;       // candidate range
    int first;        // forced first non-zero index, or -1
    uint16_t maxval;  // no entry above this
    int force = -1;   // an index that must be among them
};

void build_combined(uint16_t *t, int sel, const combined_spec &spec)
{
    std::vector<std::pair<double, int>> ranked;
    for (int i = spec.lo; i <= spec.hi; ++i) {
        if (i < spec.first) {
            continue;
        }
        uint32_t bits = 0;
        double s = strength(uint32_t(i), sel, bits);
        bool forced = i == spec.first || i == spec.force;
        if (s > 0.0 || forced) {
            ranked.emplace_back(forced ? 1e30 : s, i);
        }
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto &x, const auto &y) { return x.first > y.first; });
    int n = std::min<int>(spec.count, int(ranked.size()));
    for (int k = 0; k < n; ++k) {
        int i = ranked[size_t(k)].second;
        uint32_t bits = 0;
        strength(uint32_t(i), sel, bits);
        uint32_t v = bits & 0xff0u;
        if (v == 0) {
            v = 0x010;
        }
        t[i] = uint16_t(std::min<uint32_t>(v, spec.maxval));
    }
}

void build_combined_waves(int model)
{
    uint16_t(*w)[4096] = waves[model];
    if (model == MODEL_6581) {
        // Sawtooth+triangle: the upper half repeats the lower one.
        build_combined(w[3], 3, {108, 0, 2047, 126, 0x7f0, 2047});
        w[3][2047] = 0x7f0;
        std::copy(w[3], w[3] + 2048, w[3] + 2048);
        // All three: only the top of each half survives.
        static const int idx[8] = {1023, 2031, 2039, 2043, 2044, 2045, 2046, 2047};
        static const uint16_t val[8] = {0x3f0, 0x200, 0x300, 0x780, 0x780, 0x7e0, 0x7f0, 0x7f0};
        for (int k = 0; k < 8; ++k) {
            w[7][idx[k]] = val[k];
            w[7][idx[k] + 2048] = val[k];
        }
        build_combined(w[5], 5, {884, 0, 3586, -1, 0xfe0, 2041});
        w[5][2041] = 0xff0;
        build_combined(w[6], 6, {89, 0, 2047, -1, 0xff0});
        build_combined(w[6], 6, {1348, 2048, 4095, -1, 0xff0, 4095});
        w[6][4095] = 0xff0;
    } else {
        build_combined(w[3], 3, {543, 0, 4095, -1, 0xff0});
        uint16_t *mx = std::max_element(w[3], w[3] + 4096);
        *mx = 0xff0;
        build_combined(w[5], 5, {1700, 0, 3840, 255, 0xff0});
        build_combined(w[6], 6, {1500, 0, 4095, -1, 0xff0, 4095});
        w[6][4095] = 0xff0;
        build_combined(w[7], 7, {437, 0, 4095, -1, 0xff0, 4095});
        w[7][4095] = 0xff0;
    }
}

// The plain waveforms and the DACs of both models.
void build_plain()
{
    for (int m = 0; m < 2; ++m) {
        for (uint32_t i = 0; i < 4096; ++i) {
            waves[m][0][i] = 0xfff;
            waves[m][4][i] = 0xfff;
            waves[m][1][i] = uint16_t(triangle(i));
            waves[m][2][i] = uint16_t(i);
        }
    }
    build_dac_table(wave_dacs[MODEL_6581], 12, 2.20, false);
    build_dac_table(wave_dacs[MODEL_8580], 12, 2.00, true);
    build_dac_table(env_dacs[MODEL_6581], 8, 2.20, false);
    build_dac_table(env_dacs[MODEL_8580], 8, 2.00, true);
}

void ensure_built()
{
    std::call_once(plain_built, build_plain);
}

}  // namespace

void build_dac_table(uint16_t *out, int bits, double ratio, bool terminated)
{
    const double r = 1.0;
    const double r2 = ratio;
    const double leakage = terminated ? 0.0035 : 0.0075;
    const double inf = INFINITY;
    std::vector<double> weight(static_cast<size_t>(bits), 0.0);
    auto par = [&](double a, double b) { return b == inf ? a : a * b / (a + b); };
    for (int b = 0; b < bits; ++b) {
        double rn = terminated ? r2 : inf;
        for (int k = 0; k < b; ++k) {
            rn = r + par(r2, rn);
        }
        double vn;
        if (rn == inf) {
            rn = r2;
            vn = 1.0;
        } else {
            rn = par(r2, rn);
            vn = rn / r2;
        }
        for (int k = b + 1; k < bits; ++k) {
            rn += r;
            double i = vn / rn;
            rn = par(r2, rn);
            vn = rn * i;
        }
        weight[size_t(b)] = vn;
    }
    const double top = double((1 << bits) - 1);
    for (int i = 0; i < (1 << bits); ++i) {
        double v = 0.0;
        for (int b = 0; b < bits; ++b) {
            v += weight[size_t(b)] * ((i >> b) & 1 ? 1.0 : leakage);
        }
        out[i] = uint16_t(std::min(65535.0, v * top + 0.5));
    }
}

// The combined waveforms (two or more generators selected) are built for
// the models that select them.
const uint16_t *wave_table(int model, int waveform)
{
    int m = model & 1;
    int w = waveform & 7;
    ensure_built();
    if (w == 3 || w >= 5) {
        std::call_once(combined_built[m], [m] { build_combined_waves(m); });
    }
    return waves[m][w];
}

const uint16_t *wave_dac(int model)
{
    ensure_built();
    return wave_dacs[model & 1];
}

const uint16_t *env_dac(int model)
{
    ensure_built();
    return env_dacs[model & 1];
}

}  // namespace csid
