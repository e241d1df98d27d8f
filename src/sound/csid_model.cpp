// The filter's model: the op-amp's measured transfer curve, and every stage
// built around it (summer, mixer, volume and resonance gain) solved from the
// op-amp model; the cutoff DACs and the 6581's voltage controlled resistor.
// The solved stages take millions of solutions: the build runs this solver
// once (csid_stagegen) and the program reads its results (csid_stages.cpp).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "sound/csid.h"
#include "sound/csid_stage_codec.h"

namespace csid {

namespace {

struct point {
    double x, y;
};

// Input volts against output volts. The first and last points are doubled because
// interpolate_curve() draws only between inner points and knows an end by two equal x. The first
// point also supplies vmin and the op-amp's top voltage, and the number of points is repeated in
// model_params.
const point opamp_6581[] = {
    {0.81, 10.31}, {0.81, 10.31}, {2.4, 10.31}, {2.6, 10.3},  {2.7, 10.29}, {2.8, 10.26},
    {2.9, 10.17},  {3.0, 10.04},  {3.1, 9.83},  {3.2, 9.58},  {3.3, 9.32},  {3.5, 8.69},
    {3.7, 8.0},    {4.0, 6.89},   {4.4, 5.21},  {4.54, 4.54}, {4.6, 4.19},  {4.8, 3.0},
    {4.9, 2.3},    {4.95, 2.03},  {5.0, 1.88},  {5.05, 1.77}, {5.1, 1.69},  {5.2, 1.58},
    {5.4, 1.44},   {5.6, 1.33},   {5.8, 1.26},  {6.0, 1.21},  {6.4, 1.12},  {7.0, 1.02},
    {7.5, 0.97},   {8.5, 0.89},   {10.0, 0.81}, {10.31, 0.81}, {10.31, 0.81},
};

const point opamp_8580[] = {
    {1.3, 8.91},   {1.3, 8.91},   {4.76, 8.91},  {4.77, 8.9},  {4.78, 8.88}, {4.785, 8.86},
    {4.79, 8.8},   {4.795, 8.6},  {4.8, 8.25},   {4.805, 7.5}, {4.81, 6.1},  {4.815, 4.05},
    {4.82, 2.27},  {4.825, 1.65}, {4.83, 1.55},  {4.84, 1.47}, {4.85, 1.43}, {4.87, 1.37},
    {4.9, 1.34},   {5.0, 1.3},    {5.1, 1.3},    {8.91, 1.3},  {8.91, 1.3},
};

// Gain of the resonance stage for each register value; the 6581's follows a formula in
// solve_model_stages().
const double resonance_8580[16] = {
    1.4, 1.282634730538922, 1.174712643678161, 1.078688524590164, 1.0, 0.9161676646706587,
    0.839080459770115, 0.7704918032786887, 0.7, 0.641317365269461, 0.5873563218390805,
    0.539344262295082, 0.5, 0.45808383233532934, 0.4195402298850575, 0.38524590163934436,
};

// Volts, farads and amperes per square volt; the wl_ fields are width to length ratios.
struct params {
    const point *pts;
    int npts;
    double voice_range, voice_dc, c, vdd, vth, ucox, wl_vcr, wl_snake, dac_zero, dac_scale;
};

// Indexed by the model number. The zeros in the 8580 row belong to fields that are read for the
// 6581 alone.
const params model_params[2] = {
    {opamp_6581, 35, 1.5, 5.075, 470e-12, 12.18, 1.31, 20e-6, 9.0, 1.0 / 115, 6.65, 2.63},
    {opamp_8580, 23, 0.24, 4.7975, 22e-9, 9.09, 0.8, 100e-6, 0, 0, 0, 0},
};

// A cubic spline through the points, plotted with step 1.
void interpolate_curve(const std::vector<point> &p, std::vector<uint32_t> &out)
{
    // Each pass draws from p1 to p2 and uses p0 and p3 only for slopes, so 35 points give 32
    // segments and fewer than four give none.
    for (size_t i = 1; i + 2 < p.size(); ++i) {
        const point &p0 = p[i - 1], &p1 = p[i], &p2 = p[i + 1], &p3 = p[i + 2];
        // A segment of no width would divide by zero in the slope.
        if (p1.x == p2.x) {
            continue;
        }
        double k1, k2;
        double m = (p2.y - p1.y) / (p2.x - p1.x);
        // k1 and k2 are the slopes at the two ends. An inner point takes the slope between its
        // neighbours; at an end of the curve (3 * m - k) / 2 makes the curvature there zero.
        // Neighbouring segments thus share a slope and join without a kink.
        if (p0.x == p1.x && p2.x == p3.x) {
            k1 = k2 = m;
        } else if (p0.x == p1.x) {
            k2 = (p3.y - p1.y) / (p3.x - p1.x);
            k1 = (3 * m - k2) / 2;
        } else if (p2.x == p3.x) {
            k1 = (p2.y - p0.y) / (p2.x - p0.x);
            k2 = (3 * m - k1) / 2;
        } else {
            k1 = (p2.y - p0.y) / (p2.x - p0.x);
            k2 = (p3.y - p1.y) / (p3.x - p1.x);
        }
        double dx = p2.x - p1.x;
        double a = (k1 + k2 - 2 * m) / (dx * dx);
        double b = ((k2 - k1) / dx - 3 * (p1.x + p2.x) * a) / 2;
        double c = k1 - (3 * p1.x * a + 2 * b) * p1.x;
        double d = p1.y - ((p1.x * a + b) * p1.x + c) * p1.x;
        // x starts at p1.x, which need not be whole, and the cell is its integer part. Where two
        // segments meet in one cell, the later one overwrites it. Negative results are cut to 0
        // before the unsigned conversion.
        for (double x = p1.x; x <= p2.x; x += 1.0) {
            double y = ((a * x + b) * x + c) * x + d;
            int ix = int(x);
            if (ix >= 0 && ix < int(out.size())) {
                out[size_t(ix)] = uint32_t(std::lround(std::max(y, 0.0)));
            }
        }
    }
}

// The op-amp's input voltage and its slope at one table index. The index x stands for half the
// difference of output and input plus 32768, so 32768 means the two are equal. The slope is scaled
// by 2048.
struct opamp_pair {
    int32_t vx;
    int32_t dvx;
};

// Finds the output of an inverting op-amp stage with gain n. It keeps the last solution as the
// next starting point, which is quick when inputs rise slowly, but makes a result depend on the
// calls before it.
class solver {
public:
    solver(const csid_model_tables &t, const std::vector<opamp_pair> &op)
        : t_(t), op_(op), x_(t.ak)
    {
    }
    // Puts the start back to the lowest index, so that a run gives the same values whatever this
    // solver did before.
    void restart() { x_ = t_.ak; }
    uint16_t solve(double n, int vi)
    {
        // The root is held between lo and hi, which begin as the ends of the op-amp's curve.
        int lo = t_.ak, hi = t_.bk;
        int x = x_;
        const double kvddt = t_.kvddt;
        int vo;
        for (;;) {
            int vx = op_[size_t(x)].vx;
            double dvx = op_[size_t(x)].dvx;
            // Undoes the index: the output is the input plus twice the distance from 32768.
            vo = std::clamp(vx + (x << 1) - 65536, 0, 65535);
            double b_vx = std::max(kvddt - vx, 0.0);
            double b_vo = std::max(kvddt - vo, 0.0);
            double b_vi = std::max(kvddt - vi, 0.0);
            // Balance of the currents into the op-amp's input, each a square of the voltage left
            // below kvddt, or zero when none is left. f is 0 at the solution.
            double f = (n + 1) * b_vx * b_vx - n * b_vi * b_vi - b_vo * b_vo;
            double df = 2 * dvx * (b_vo - (n + 1) * b_vx);
            if (df == 0.0) {
                break;
            }
            // A Newton step; 2048 cancels the scale of dvx. A step that rounds to 0 ends the
            // search.
            int step = int(f * 2048 / df);
            if (step == 0) {
                break;
            }
            if (f < 0) {
                lo = x;
            } else {
                hi = x;
            }
            // A step that would leave the bracket is replaced by its midpoint, so the search
            // cannot run off the table; it ends when the bracket can shrink no further.
            int nx = x - step;
            if (nx > lo && nx < hi) {
                x = nx;
            } else {
                x = (lo + hi) >> 1;
                if (x == lo) {
                    break;
                }
            }
        }
        x_ = x;
        return uint16_t(vo);
    }

private:
    const csid_model_tables &t_;
    const std::vector<opamp_pair> &op_;
    int x_;
};

// One run of a solved table: `entries` outputs for the inputs j / divisor.
struct run {
    uint16_t *out;
    int entries;
    double n;
    int divisor;
};

// The op-amp's curve on the scale of `t`: its range and, per input, the
// output and its slope.
struct opamp_curve {
    int ak, bk;
    std::vector<opamp_pair> op;
};

opamp_curve solve_opamp(const csid_model_tables &t, int model)
{
    const params &p = model_params[model];
    std::vector<point> scaled(size_t(p.npts));
    for (int i = 0; i < p.npts; ++i) {
        // Read backwards, because output minus input falls as the input rises and the spline needs
        // x ascending. The 6581 point {4.54, 4.54} lands on x = 32768. The voltage is spread over
        // 31 bits to keep precision for the slope.
        const point &q = p.pts[p.npts - 1 - i];
        scaled[size_t(i)] = {(q.y - q.x) * t.n16 / 2 + 32768,
                             (q.x - t.vmin) * 2147483647.0 / (t.vmax - t.vmin)};
    }
    // The 8580's curve ends at 7.61 * n16 / 2 + 32768 = 65535.5, past the last index. Both copies
    // of the end point move, so that they still mark an end.
    if (scaled.back().x > 65535) {
        scaled[scaled.size() - 1].x = scaled[scaled.size() - 2].x = 65535;
    }
    std::vector<uint32_t> curve(65536, 0);
    interpolate_curve(scaled, curve);
    opamp_curve c{int(scaled.front().x + 0.5), int(scaled.back().x + 0.5), {}};
    std::vector<opamp_pair> &op = c.op;
    op.assign(65536, opamp_pair{0, 0});
    int64_t prev = 0;
    for (int j = c.ak; j < c.bk; ++j) {
        int64_t v = curve[size_t(j)];
        // The spline can overshoot full scale, where the shift alone would give more than 16 bits.
        op[size_t(j)].vx = v > 0x7fff8000 ? 0xffff : int32_t(v >> 15);
        // Shifted by 4 where vx is shifted by 15, which leaves the slope 2^11 = 2048 times finer,
        // as solve() expects.
        op[size_t(j)].dvx = j == c.ak ? 0 : int16_t((v - prev) >> 4);
        prev = v;
    }
    // The first cell has no predecessor to take a difference from, so it borrows the next cell's
    // slope.
    op[size_t(c.ak)].dvx = op[size_t(c.ak + 1)].dvx;
    return c;
}

}  // namespace

// Fills the constants in order of need: the voltage scale first, as solve_opamp() reads it, then
// ak and bk, which the solver at the end starts from. Must run before build_model_resistor() and
// solve_model_stages().
void build_model_constants(csid_model_tables &t, int model)
{
    const params &p = model_params[model];
    t.vmin = p.pts[0].x;
    // The scale must cover both the op-amp's top and the supply less the threshold: 10.87 V from
    // the latter for the 6581, 8.91 V from the former for the 8580. n16 is then the number of
    // steps per volt.
    t.vmax = std::max(p.pts[0].y, p.vdd - p.vth);
    t.n16 = 65535.0 / (t.vmax - t.vmin);
    t.kvddt = int((p.vdd - p.vth - t.vmin) * t.n16 + 0.5);
    t.voice_scale = int(16384.0 / (t.vmax - t.vmin) * p.voice_range);
    t.voice_dc = int((p.voice_dc - t.vmin) * t.n16);
    t.output_scale = model == MODEL_6581 ? 3809 : 4096;

    opamp_curve curve = solve_opamp(t, model);
    t.ak = curve.ak;
    t.bk = curve.bk;
    t.opamp_rev.assign(65536, 0);
    for (size_t j = 0; j < 65536; ++j) {
        t.opamp_rev[j] = uint16_t(curve.op[j].vx);
    }

    t.cutoff_dac.assign(2048, 0);
    if (model == MODEL_6581) {
        std::vector<uint16_t> dac(2048);
        build_dac_table(dac.data(), 11, 2.20, false);
        for (size_t i = 0; i < 2048; ++i) {
            // DAC value to volts, then to the 16-bit scale: a DAC value of 0 means 6.65 V and
            // gives 38044.
            double v = (dac[i] * p.dac_scale / 2048 + p.dac_zero - t.vmin) * t.n16 + 0.5;
            t.cutoff_dac[i] = uint16_t(std::clamp(v, 0.0, 65535.0));
        }
        t.snake_factor = int(p.wl_snake * p.ucox * 0.5 * 1e-6 / p.c * (t.vmax - t.vmin) * 8192 + 0.5);
    } else {
        // The formula below would give 0 here; 3 keeps the cutoff current above zero at the lowest
        // setting. The top entry, 2047, comes to 12889.
        t.cutoff_dac[0] = 3;
        for (int n = 1; n < 2048; ++n) {
            t.cutoff_dac[size_t(n)] = uint16_t((n * 1612) >> 8);
        }
        t.dac_current_factor =
            int(p.ucox * 0.5 * 1e-6 / p.c * (t.vmax - t.vmin) * 8192 * 32 + 0.5);
    }
    t.mixer.assign(1, 0);  // the stages add the rest
    solver s(t, curve.op);
    // With gain 0 the balance holds where output equals input, near 24300 for the 6581. This entry
    // serves a mixer with no inputs and set_external_input().
    t.mixer[0] = s.solve(0.0, 0);
}

// Needs n16 and vmin from build_model_constants(). The 8580 has no such resistor and its tables
// are left alone.
void build_model_resistor(csid_model_tables &t, int model)
{
    if (model != MODEL_6581) {
        return;
    }
    const params &p = model_params[model];
    t.vcr_gate.assign(65536, 0);
    t.vcr_current.assign(65536, 0);
    for (int i = 0; i < 65536; ++i) {
        // The index is a squared voltage divided by 65536, hence the root. Index 0 gives the top
        // value 65535, and the last index gives 0.
        double g = t.n16 * (p.vdd - p.vth) - std::sqrt(double(i) * 65536.0) - t.n16 * t.vmin + 0.5;
        t.vcr_gate[size_t(i)] = uint16_t(std::clamp(g, 0.0, 65535.0));
        // The index is a voltage difference offset by 32768. The logarithm goes smoothly from
        // almost no current below the threshold to a square law above it; 0.052 is twice the
        // thermal voltage of 0.026 V.
        double l = std::log1p(std::exp(((i - 32768) / t.n16 - p.vth) / 0.052));
        double c = t.n16 * 0.5 * 1e-6 / p.c * 2 * p.ucox * 0.026 * 0.026 * p.wl_vcr * l * l;
        t.vcr_current[size_t(i)] = uint16_t(std::clamp(c, 0.0, 65535.0));
    }
}

void solve_model_stages(csid_model_tables &t, int model)
{
    const opamp_curve curve = solve_opamp(t, model);
    const std::vector<opamp_pair> &op = curve.op;
    // Every stage's table is solved in runs that each start the solver
    // afresh: the runs are independent and are shared out among threads.
    size_stage_tables(t);
    std::vector<run> runs;
    size_t off = 0;
    // The table index is the sum of i inputs, and dividing it by i gives the mean that the solver
    // takes as one input: with two inputs, 70001 gives 35000. The order and lengths of the runs
    // are what summer_offset and mixer_offset rely on.
    for (int i = 2; i <= 6; ++i) {
        runs.push_back({t.summer.data() + off, i * 65536, double(i), i});
        off += size_t(i) * 65536;
    }
    off = 0;
    off = 1;  // the entry for no inputs is made with the constants
    for (int l = 1; l <= 7; ++l) {
        double n = model == MODEL_6581 ? 8.0 * l / 6.0 : 8.0 * l / 5.0;
        runs.push_back({t.mixer.data() + off, l * 65536, n, l});
        off += size_t(l) * 65536;
    }
    for (int v = 0; v < 16; ++v) {
        double n = model == MODEL_6581 ? v / 12.0 : v / 16.0;
        runs.push_back({t.volume.data() + size_t(v) * 65536, 65536, n, 1});
    }
    for (int r = 0; r < 16; ++r) {
        double n = model == MODEL_6581 ? (15 - r) / 8.0 : resonance_8580[r];
        runs.push_back({t.resonance.data() + size_t(r) * 65536, 65536, n, 1});
    }
    // The longest runs first, so that no thread is left with one at the end.
    std::stable_sort(runs.begin(), runs.end(), [](const run &a, const run &b) { return a.entries > b.entries; });
    // Shared counter: each fetch hands out a different run, and the runs write to separate parts
    // of the tables, so no lock is needed.
    std::atomic<size_t> next{0};
    auto work = [&] {
        solver s(t, op);
        for (size_t k = next++; k < runs.size(); k = next++) {
            const run &r = runs[k];
            s.restart();
            for (int j = 0; j < r.entries; ++j) {
                r.out[j] = s.solve(r.n, j / r.divisor);
            }
        }
    };
    // This thread works too, hence the minus one: 8 hardware threads give 3 helpers, and never
    // more than 7 are started. An unknown count is reported as 0 and gives none.
    unsigned int helpers = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u) - 1;
    std::vector<std::thread> threads;
    for (unsigned int h = 0; h < helpers; ++h) {
        threads.emplace_back(work);
    }
    work();
    // The helpers use runs, next and op by reference, so they must finish before this function
    // returns.
    for (std::thread &th : threads) {
        th.join();
    }
}

}  // namespace csid
