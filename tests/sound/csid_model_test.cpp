// The CSID tables and the sampling set-up, against the values the chip
// models must produce.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sound/csid.h"

using namespace csid;

// Pins the data the CSID emulation runs on and the set-up of its sampling. The first tests take
// each model's tables by reference from model_tables and check constants, the slope of a solved
// stage, and the unpacked stages against freshly solved ones. The next group reads the 4096-entry
// waveform tables through wave_table, by shape, by checksum and entry by entry. The sampling tests
// build their own chips, call configure_sampling, and check both its verdict and the state or
// sample count that follows, so a refused call is tested for what it leaves behind.
TEST(CsidModelTables, ScaleConstantsOfBothModels)
{
    const csid_model_tables &a = model_tables(MODEL_6581);
    const csid_model_tables &b = model_tables(MODEL_8580);
    EXPECT_NEAR(a.n16, 6514.41, 0.01);
    EXPECT_EQ(a.kvddt, 65535);
    EXPECT_EQ(a.voice_scale, 2442);
    EXPECT_EQ(a.voice_dc, 27783);
    EXPECT_EQ(a.snake_factor, 15);
    EXPECT_NEAR(b.n16, 8611.70, 0.01);
    EXPECT_EQ(b.kvddt, 60196);
    EXPECT_EQ(b.voice_scale, 516);
    EXPECT_EQ(b.voice_dc, 30119);
    EXPECT_EQ(b.dac_current_factor, 4534);
    EXPECT_EQ(b.cutoff_dac[0], 3);
    EXPECT_EQ(b.cutoff_dac[1], 6);
    EXPECT_EQ(b.cutoff_dac[2047], 12889);
    // The u suffixes keep the comparison with size() unsigned; the products come to 1,835,009
    // entries here and 1,310,720 for the summer.
    EXPECT_EQ(a.mixer.size(), 1u + 28u * 65536u);
    EXPECT_EQ(a.summer.size(), 20u * 65536u);
}

TEST(CsidModelTables, SummerFollowsItsInputs)
{
    // A stage solved from the op-amp model is monotonic: more input voltage
    // at the inverting input gives less output.
    for (int m = 0; m < 2; ++m) {
        const csid_model_tables &t = model_tables(m);
        // Volume is laid out in blocks of 65536 entries, one entry per input level; block 15
        // starts at index 983040. Two levels within it are enough to show the direction of the
        // slope.
        const uint16_t *vol15 = &t.volume[15 * 65536];
        EXPECT_GT(vol15[10000], vol15[50000]) << "model " << m;
        EXPECT_NE(t.opamp_rev[32768], 0) << "model " << m;
    }
}

TEST(CsidModelTables, BuiltInStagesAreTheSolversOwn)
{
    // The stages the program unpacks are, entry for entry, what the solver
    // gives.
    for (int m = 0; m < 2; ++m) {
        // Solved and loaded tables live in separate objects, each with its constants built first,
        // so neither route can pick up entries left by the other.
        csid_model_tables solved;
        build_model_constants(solved, m);
        solve_model_stages(solved, m);
        csid_model_tables loaded;
        build_model_constants(loaded, m);
        // An assertion, because comparing stages after a failed load would say nothing; a failure
        // here ends the test before the next model.
        ASSERT_TRUE(load_model_stages(loaded, m)) << "model " << m;
        const csid_model_tables &used = model_tables(m);
        EXPECT_TRUE(loaded.summer == solved.summer) << "model " << m;
        EXPECT_TRUE(loaded.mixer == solved.mixer) << "model " << m;
        EXPECT_TRUE(loaded.volume == solved.volume) << "model " << m;
        EXPECT_TRUE(loaded.resonance == solved.resonance) << "model " << m;
        // The shared tables are compared as well, since the other tests read those and not the two
        // local copies.
        EXPECT_TRUE(used.summer == solved.summer && used.mixer == solved.mixer
                    && used.volume == solved.volume && used.resonance == solved.resonance)
            << "model " << m;
    }
}

// One expected shape for a combined waveform table. Indices start at 0, so -1 is free to mean that
// a check is skipped; nonzero and maximum are always compared.
struct WaveProps {
    int model, table;
    int nonzero;
    int first;      // -1: not checked
    int last_max;   // no entry above this index (-1: not checked)
    uint16_t maximum;
    int at;         // an index holding the maximum (-1: not checked)
};

class CombinedWaveform : public ::testing::TestWithParam<WaveProps> {};

TEST_P(CombinedWaveform, HasTheChipsShape)
{
    const WaveProps &p = GetParam();
    const uint16_t *t = wave_table(p.model, p.table);
    // Both indices stay -1 if the table is all zeros; the count of nonzero entries then reports
    // it.
    int nz = 0, first = -1, last = -1;
    uint16_t mx = 0;
    for (int i = 0; i < 4096; ++i) {
        // The low four bits are clear in every combined entry, which is why the expected maxima
        // end in a zero digit, such as 0x7f0.
        EXPECT_EQ(t[i] & 0xf, 0) << i;
        if (t[i]) {
            ++nz;
            if (first < 0) {
                first = i;
            }
            last = i;
        }
        mx = std::max(mx, t[i]);
    }
    EXPECT_EQ(nz, p.nonzero);
    EXPECT_EQ(mx, p.maximum);
    if (p.first >= 0) {
        EXPECT_EQ(first, p.first);
    }
    if (p.last_max >= 0) {
        // An upper bound only: the last nonzero entry may lie below it.
        EXPECT_LE(last, p.last_max);
    }
    if (p.at >= 0) {
        EXPECT_EQ(t[p.at], p.maximum);
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, CombinedWaveform,
                         ::testing::Values(WaveProps{0, 3, 216, 126, -1, 0x7f0, -1},
                                           WaveProps{0, 7, 16, 1023, -1, 0x7f0, 2047},
                                           WaveProps{0, 5, 884, -1, 3586, 0xff0, 2041},
                                           WaveProps{0, 6, 1437, -1, -1, 0xff0, 4095},
                                           WaveProps{1, 3, 543, -1, -1, 0xff0, -1},
                                           WaveProps{1, 5, 1700, 255, 3840, 0xff0, -1},
                                           WaveProps{1, 6, 1500, -1, -1, 0xff0, 4095},
                                           WaveProps{1, 7, 437, -1, -1, 0xff0, 4095}));

TEST(CsidWaveTables, EveryEntryAsRecorded)
{
    // FNV-1a over the eight tables of each model, in waveform order, as the
    // tables were first made: any entry that moves changes it.
    const uint64_t recorded[2] = {0xcc3e58a376b05985ull, 0x2fbfcd4cab9417a5ull};
    for (int m = 0; m < 2; ++m) {
        uint64_t h = 0xcbf29ce484222325ull;
        for (int w = 0; w < 8; ++w) {
            const uint16_t *t = wave_table(m, w);
            for (int i = 0; i < 4096; ++i) {
                // The hash takes a whole 16-bit entry per step, not a byte, so a bytewise FNV-1a
                // over the same tables gives another value. The product wraps modulo 2^64, and the
                // result depends on the order of tables and entries.
                h = (h ^ t[i]) * 0x100000001b3ull;
            }
        }
        EXPECT_EQ(h, recorded[m]) << "model " << m;
    }
}

TEST(CsidWaveTables, HalvesAndFixedEntriesOf6581)
{
    const uint16_t *t3 = wave_table(MODEL_6581, 3);
    EXPECT_TRUE(std::equal(t3, t3 + 2048, t3 + 2048));
    const uint16_t *t6 = wave_table(MODEL_6581, 6);
    // Only the upper half is counted here. The whole table has 1437 nonzero entries, which leaves
    // 89 for the lower half.
    EXPECT_EQ(std::count_if(t6 + 2048, t6 + 4096, [](uint16_t v) { return v != 0; }), 1348);
    const uint16_t *t7 = wave_table(MODEL_6581, 7);
    // These eight entries and their copies 2048 higher are all 16 nonzero entries the shape test
    // expects of this table.
    const int idx[8] = {1023, 2031, 2039, 2043, 2044, 2045, 2046, 2047};
    const uint16_t val[8] = {0x3f0, 0x200, 0x300, 0x780, 0x780, 0x7e0, 0x7f0, 0x7f0};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(t7[idx[k]], val[k]);
        EXPECT_EQ(t7[idx[k] + 2048], val[k]);
    }
    // The plain waveforms.
    EXPECT_EQ(wave_table(MODEL_8580, 2)[1234], 1234);
    // The triangle's two middle entries are equal: the rise ends at 2047 and the fall starts from
    // the same value at 2048.
    EXPECT_EQ(wave_table(MODEL_8580, 1)[2047], 0xffe);
    EXPECT_EQ(wave_table(MODEL_8580, 1)[2048], 0xffe);
    EXPECT_EQ(wave_table(MODEL_8580, 4)[0], 0xfff);
}

TEST(CsidWaveTables, AllThreeOn6581RepeatsInTheUpperHalf)
{
    const uint16_t *t7 = wave_table(MODEL_6581, 7);
    EXPECT_TRUE(std::equal(t7, t7 + 2048, t7 + 2048));
}

TEST(CsidWaveTables, PlainWaveformsOfBothModelsInEveryEntry)
{
    for (int m = 0; m < 2; ++m) {
        const uint16_t *none = wave_table(m, 0), *tri = wave_table(m, 1),
                       *saw = wave_table(m, 2), *pulse = wave_table(m, 4);
        for (uint32_t i = 0; i < 4096; ++i) {
            // The table index forms the top 12 bits of a 24-bit accumulator, so index 2048 gives
            // 0x800000, the first value with the top bit set.
            uint32_t a = i * 0x1000u;
            // With the top bit set the triangle runs backwards. For index 2048 the complement is
            // 0xff7fffff, and shifting by 11 and masking gives 0xffe; for 4095 it gives 0. The
            // mask also drops the high bits the complement sets.
            uint32_t folded = (a & 0x800000u) ? ~a : a;
            ASSERT_EQ(none[i], 0xfff) << m << " " << i;
            ASSERT_EQ(pulse[i], 0xfff) << m << " " << i;
            ASSERT_EQ(saw[i], i) << m << " " << i;
            ASSERT_EQ(tri[i], (folded >> 11) & 0xffe) << m << " " << i;
        }
    }
}

TEST(CsidWaveTables, NoiseBitSelectsNoTableOfItsOwn)
{
    for (int m = 0; m < 2; ++m) {
        for (int w = 0; w < 8; ++w) {
            // This compares pointers: both selectors must return the same table, not merely equal
            // contents.
            EXPECT_EQ(wave_table(m, w | 8), wave_table(m, w)) << m << " " << w;
        }
    }
}

TEST(CsidSampling, ResamplingSetUp)
{
    csid_chip chip;
    // A new chip already has the ratio that 985248 Hz and 44100 Hz give: 22.3412 cycles per sample
    // in 16.16 fixed point, 1464154.
    EXPECT_EQ(chip.cycles_per_sample(), 1464154);
    ASSERT_TRUE(chip.configure_sampling(985248, SAMPLE_RESAMPLE, 44100, 19845, 0.97));
    EXPECT_EQ(chip.cycles_per_sample(), 1464154);
    EXPECT_EQ(chip.fir_length(), 1387);
    EXPECT_EQ(chip.fir_phases(), 16);
    ASSERT_TRUE(chip.configure_sampling(985248, SAMPLE_RESAMPLE_FAST, 44100, 19845, 0.97));
    EXPECT_EQ(chip.fir_phases(), 4096);
    // Refused: ring too short, pass band too wide, gain out of range; the
    // previous set-up stays.
    EXPECT_FALSE(chip.configure_sampling(985248, SAMPLE_RESAMPLE, 7500, 3000, 0.97));
    // The accepted 19845 Hz is exactly 0.9 of half the sample rate (22050 Hz); 20000 Hz goes
    // beyond that.
    EXPECT_FALSE(chip.configure_sampling(985248, SAMPLE_RESAMPLE, 44100, 20000, 0.97));
    EXPECT_FALSE(chip.configure_sampling(985248, SAMPLE_RESAMPLE, 44100, 19845, 0.8));
    // 4096 phases belong to the last accepted call, not to the 16-phase method the refused calls
    // asked for.
    EXPECT_EQ(chip.fir_phases(), 4096);
    // The rate and pass band refused for resampling are accepted here, as this method has no such
    // ring limit.
    EXPECT_TRUE(chip.configure_sampling(985248, SAMPLE_FAST, 7500, 3000, 0.97));
}

TEST(CsidSampling, RatesWhoseSamplesSpanTooManyCyclesAreRefused)
{
    struct Case {
        int method;
        double rate;
        bool taken;
    };
    // The boundary lies between 31 and 30 Hz. At 31 Hz a sample spans about 31782 cycles, which in
    // 16.16 fixed point still fits a signed 32-bit integer; at 30 Hz it spans about 32842, which
    // does not.
    const Case cases[] = {
        {SAMPLE_FAST, 31, true},         {SAMPLE_FAST, 30, false},
        {SAMPLE_FAST, 24, false},        {SAMPLE_FAST, 1, false},
        {SAMPLE_INTERPOLATE, 31, true},  {SAMPLE_INTERPOLATE, 24, false},
        {SAMPLE_FAST, 0, false},         {SAMPLE_INTERPOLATE, -48000, false},
    };
    for (const Case &c : cases) {
        // A new chip for each case, so that a refused rate falls back to the initial 44100 Hz and
        // not to the previous case's rate.
        csid_chip chip;
        EXPECT_EQ(chip.configure_sampling(985248, c.method, c.rate, -1, 0.97), c.taken)
            << c.method << " at " << c.rate << " Hz";
        // a second of the chip's time gives the rate's samples (the refused
        // rates leave 44100 Hz)
        std::vector<int16_t> buf(50000);
        int cycles = 985248;
        int made = chip.generate_samples(cycles, buf.data(), int(buf.size()), 1);
        // One sample of tolerance, since a second need not end on a sample point.
        EXPECT_NEAR(made, c.taken ? c.rate : 44100, 1) << c.method << " at " << c.rate << " Hz";
        EXPECT_EQ(cycles, 0);
    }
}

TEST(CsidSampling, ShortSpanKeepsTheRemainder)
{
    csid_chip chip;
    int16_t buf[4] = {};
    int cycles = 10;
    EXPECT_EQ(chip.generate_samples(cycles, buf, 4, 1), 0);
    // The cycles are used up even though no sample came out of them.
    EXPECT_EQ(cycles, 0);
    cycles = 23;  // 10 + 23 cycles pass the first sample point (22.34)
    EXPECT_EQ(chip.generate_samples(cycles, buf, 4, 1), 1);
}
