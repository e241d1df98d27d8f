// A CSID chip clocked a run of cycles at a time against the same chip
// clocked cycle by cycle: every raw output and the whole chip state agree,
// through register programs that reach sync, ring modulation, the test bit,
// noise, combined waveforms, gate changes, filter routing and volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "sound/csid.h"
#include "csid_fields.h"

using namespace csid;

namespace {

std::vector<int64_t> flat(csid_chip &c)
{
    return csid_fields(c, true);
}

// Register writes weighted towards what couples the voices or changes a
// waveform's form.
void random_write(std::mt19937 &rng, csid_chip &a, csid_chip &b)
{
    static const uint8_t controls[] = {0x00, 0x01, 0x08, 0x09, 0x11, 0x21, 0x41, 0x81, 0x15, 0x13,
                                       0x17, 0x31, 0x51, 0x61, 0x71, 0x43, 0x45, 0x80, 0x88, 0x20};
    int r;
    uint8_t v = uint8_t(rng());
    switch (rng() % 4) {
    case 0:
        r = 4 + 7 * int(rng() % 3);
        v = controls[rng() % std::size(controls)];
        break;
    case 1:
        // fast rates: the exponential pipelines come round often
        r = 5 + 7 * int(rng() % 3) + int(rng() % 2);
        v &= rng() % 2 ? 0xf1 : 0xff;
        break;
    case 2: r = 21 + int(rng() % 4); break;
    default: r = int(rng() % 21); break;
    }
    a.write_register(r, v);
    b.write_register(r, v);
}

}  // namespace

TEST(CsidBlock, RunsOfCyclesMatchSingleCycles)
{
    for (int model : {MODEL_6581, MODEL_8580}) {
        for (bool filters : {true, false}) {
            SCOPED_TRACE(testing::Message() << "model " << model << " filters " << filters);
            csid_chip a, b;
            for (csid_chip *c : {&a, &b}) {
                c->select_model(model);
                c->reset();
                c->configure_sampling(985248, SAMPLE_RESAMPLE, 48000, -1, 0.97);
                c->set_filter_enabled(filters);
                c->set_output_filter_enabled(filters);
            }
            b.load_state(a.save_state());
            b.load_extra(a.save_extra());
            ASSERT_EQ(flat(a), flat(b));
            std::mt19937 rng(1234 + model);
            std::vector<int16_t> single, runs;
            for (int round = 0; round < 1500; ++round) {
                random_write(rng, a, b);
                // Lengths from one cycle to past a block, now and then long
                // enough for rate counters and floating outputs to run out.
                int n = round % 50 == 0 ? 40000 + int(rng() % 5000) : 1 + int(rng() % 150);
                single.resize(size_t(n));
                runs.resize(size_t(n));
                for (int i = 0; i < n; ++i) {
                    a.run_cycle();
                    single[size_t(i)] = a.raw_output();
                }
                b.clock_cycles(n, runs.data());
                ASSERT_EQ(single, runs) << "round " << round;
                ASSERT_EQ(a.read_register(0x1b), b.read_register(0x1b));
                ASSERT_EQ(a.read_register(0x1c), b.read_register(0x1c));
                std::vector<int64_t> fa = flat(a), fb = flat(b);
                auto at = std::mismatch(fa.begin(), fa.end(), fb.begin());
                ASSERT_TRUE(at.first == fa.end()) << "round " << round << " field " << (at.first - fa.begin());
            }
        }
    }
}
