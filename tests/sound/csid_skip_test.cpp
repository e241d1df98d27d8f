// A CSID chip whose samples nobody hears (warp) against the same chip
// rendering every sample: what a program can read back (OSC3, ENV3, the data
// bus), the voices' and envelopes' whole state and the sampling phase stay
// the same, and after the skipped stretch the sound returns to that of the
// chip that never skipped once the settle time has passed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

#include "sound/csid.h"
#include "csid_fields.h"

using namespace csid;

namespace {

// Everything a read or the voices' future depends on, and the sampling
// phase; none of the filter's or the output stage's charges.
std::vector<int64_t> digital(csid_chip &c)
{
    return csid_fields(c, false);
}

// Two chips alike down to the dither table.
void set_up(csid_chip &a, csid_chip &b, int model, int method)
{
    for (csid_chip *c : {&a, &b}) {
        c->select_model(model);
        c->reset();
        ASSERT_TRUE(c->configure_sampling(985248, method, 44100, -1, 0.97));
    }
    b.load_state(a.save_state());
    b.load_extra(a.save_extra());
}

struct Case {
    int model, method;
};

class CsidSkip : public ::testing::TestWithParam<Case> {};

void both(csid_chip &a, csid_chip &b, int r, uint8_t v)
{
    a.write_register(r, v);
    b.write_register(r, v);
}

// Register writes to both chips, in order: {register, value}.
void both(csid_chip &a, csid_chip &b, std::initializer_list<std::pair<int, uint8_t>> writes)
{
    for (const auto &w : writes) {
        both(a, b, w.first, w.second);
    }
}

}  // namespace

// Random register programs, each stretch rendered by one chip and skipped by
// the other: the counts, the cycles left, every OSC3 and ENV3 read and the
// digital state agree.
TEST_P(CsidSkip, SkippedSamplesKeepWhatTheMachineReads)
{
    const Case c = GetParam();
    csid_chip a, b;
    set_up(a, b, c.model, c.method);
    static const uint8_t controls[] = {0x00, 0x01, 0x08, 0x09, 0x11, 0x21, 0x41, 0x81, 0x15, 0x13,
                                       0x17, 0x31, 0x51, 0x61, 0x71, 0x43, 0x45, 0x80, 0x88, 0x20};
    std::mt19937 rng(77 + c.model * 4 + c.method);
    std::vector<int16_t> sa(4096), sb(4096);
    for (int round = 0; round < 400; ++round) {
        for (int w = 0; w < 3; ++w) {
            switch (rng() % 3) {
            case 0: both(a, b, 4 + 7 * int(rng() % 3), controls[rng() % std::size(controls)]); break;
            case 1: both(a, b, 5 + 7 * int(rng() % 3) + int(rng() % 2), uint8_t(rng())); break;
            default: both(a, b, int(rng() % 25), uint8_t(rng())); break;
            }
        }
        int cycles = round % 40 == 0 ? 30000 + int(rng() % 5000) : 1 + int(rng() % 600);
        int count = 1 + int(rng() % 300);
        int ca = cycles, cb = cycles;
        int na = a.generate_samples(ca, sa.data(), count, 1);
        int nb = b.skip_samples(cb, sb.data(), count, 1);
        ASSERT_EQ(na, nb) << "round " << round;
        ASSERT_EQ(ca, cb) << "round " << round;
        ASSERT_TRUE(b.unsettled() || cycles == cb);
        for (int i = 0; i < nb; ++i) {
            ASSERT_EQ(sb[size_t(i)], 0);
        }
        ASSERT_EQ(a.read_register(0x1b), b.read_register(0x1b)) << "round " << round;
        ASSERT_EQ(a.read_register(0x1c), b.read_register(0x1c)) << "round " << round;
        ASSERT_EQ(a.read_register(0x00), b.read_register(0x00)) << "round " << round;
        if (round % 25 == 0) {
            ASSERT_EQ(digital(a), digital(b)) << "round " << round;
            ASSERT_FALSE(b.unsettled());
        }
    }
    ASSERT_EQ(digital(a), digital(b));
}

// Voice 3 on noise and on a sawtooth with its envelope running, read every
// few cycles as a program reading OSC3 and ENV3 in a loop does.
TEST_P(CsidSkip, Osc3AndEnv3LoopReadsTheSameBytes)
{
    const Case c = GetParam();
    for (uint8_t control : {uint8_t(0x81), uint8_t(0x21)}) {
        csid_chip a, b;
        set_up(a, b, c.model, c.method);
        both(a, b, {{14, 0x35}, {15, 0x1c}, {19, 0x27}, {20, 0xa9}, {18, control}});
        std::vector<uint8_t> ra, rb;
        std::vector<int16_t> buf(64);
        for (int i = 0; i < 20000; ++i) {
            if (i == 12000) {
                both(a, b, 18, uint8_t(control & 0xfe));
            }
            int cycles = 7 + i % 13;
            int ca = cycles, cb = cycles;
            a.generate_samples(ca, buf.data(), 64, 1);
            b.skip_samples(cb, buf.data(), 64, 1);
            ra.push_back(a.read_register(0x1b));
            ra.push_back(a.read_register(0x1c));
            rb.push_back(b.read_register(0x1b));
            rb.push_back(b.read_register(0x1c));
        }
        EXPECT_EQ(ra, rb) << "control " << int(control);
        EXPECT_GT(std::count(ra.begin(), ra.end(), ra[0]), 0);
    }
}

// A chip restored from a snapshot while it skips samples (a snapshot read
// in warp) continues as the chip that wrote the snapshot once it renders
// again: the record's analog state is not settled away.
TEST_P(CsidSkip, RecordLoadedWhileSkippingContinuesExactly)
{
    const Case c = GetParam();
    csid_chip a, b;
    set_up(a, b, c.model, c.method);
    both(a, b, {{24, 0x1f}, {23, 0x71}, {1, 0x1d}, {6, 0xf0}, {4, 0x41}});
    std::vector<int16_t> sa(2048), sb(2048);
    int ca = 20000, cb = 20000;
    a.generate_samples(ca, sa.data(), 2048, 1);
    b.skip_samples(cb, sb.data(), 2048, 1);
    ASSERT_TRUE(b.unsettled());
    b.load_state(a.save_state());
    b.load_extra(a.save_extra());
    EXPECT_FALSE(b.unsettled());
    ca = cb = 20000;
    int na = a.generate_samples(ca, sa.data(), 2048, 1);
    int nb = b.generate_samples(cb, sb.data(), 2048, 1);
    ASSERT_EQ(na, nb);
    EXPECT_TRUE(std::equal(sa.begin(), sa.begin() + na, sb.begin()));
}

INSTANTIATE_TEST_SUITE_P(ModelsAndMethods, CsidSkip,
                         ::testing::Values(Case{MODEL_6581, SAMPLE_FAST}, Case{MODEL_8580, SAMPLE_FAST},
                                           Case{MODEL_6581, SAMPLE_INTERPOLATE},
                                           Case{MODEL_8580, SAMPLE_INTERPOLATE},
                                           Case{MODEL_6581, SAMPLE_RESAMPLE}, Case{MODEL_8580, SAMPLE_RESAMPLE},
                                           Case{MODEL_6581, SAMPLE_RESAMPLE_FAST},
                                           Case{MODEL_8580, SAMPLE_RESAMPLE_FAST}));

// A filtered tone that keeps playing: one chip renders all of it, the other
// skips a second of it and renders again. Past the settle time the samples
// agree within a small margin; until then they may differ.
TEST_P(CsidSkip, SoundAfterSkippingIsTheUninterruptedSound)
{
    const Case c = GetParam();
    csid_chip a, b;
    set_up(a, b, c.model, c.method);
    both(a, b, {{24, 0x1f}, {23, 0xf1}, {22, 0x40}, {5, 0x09}, {6, 0xa0}, {0, 0x00}, {1, 0x1d}, {4, 0x21},
                {12, 0x00}, {13, 0xf0}, {7, 0x00}, {8, 0x07}, {10, 0x08}, {11, 0x41}});
    const int chunk = 985248 / 50;
    std::vector<int16_t> sa(2048), sb(2048);
    std::vector<int> worst;
    for (int frame = 0; frame < 150; ++frame) {
        if (frame % 10 == 0) {
            both(a, b, 22, uint8_t(0x20 + frame));
            both(a, b, 1, uint8_t(0x10 + frame / 10));
        }
        bool skipping = frame >= 25 && frame < 75;
        int ca = chunk, cb = chunk;
        int na = a.generate_samples(ca, sa.data(), 2048, 1);
        int nb = skipping ? b.skip_samples(cb, sb.data(), 2048, 1) : b.generate_samples(cb, sb.data(), 2048, 1);
        ASSERT_EQ(na, nb);
        if (frame >= 75) {
            int d = 0;
            for (int i = 0; i < na; ++i) {
                d = std::max(d, std::abs(sa[size_t(i)] - sb[size_t(i)]));
            }
            worst.push_back(d);
        }
    }
    // The first frames after the skip carry the settle; from the fourth
    // (60 ms on) the sound is the uninterrupted one within 0.5% of full
    // scale: the integrators' charges below their outputs' steps keep two
    // runs from different charges apart at the dither's level for good.
    ASSERT_EQ(worst.size(), 75u);
    for (size_t f = 3; f < worst.size(); ++f) {
        EXPECT_LE(worst[f], 160) << "frame " << f << " after the skip";
    }
}
