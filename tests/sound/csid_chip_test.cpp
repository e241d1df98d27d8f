// A CSID chip clocked directly: envelope timing, the test bit, the read-back
// registers, and the spectra of what the voices and the filter make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "sound/csid.h"

using namespace csid;

namespace {

// Renders `seconds` of output at 48000 Hz (method 0) after the register writes.
std::vector<int16_t> render(csid_chip &chip, double seconds)
{
    std::vector<int16_t> out(size_t(48000 * seconds));
    int cycles = int(985248 * seconds) + 100;
    int n = chip.generate_samples(cycles, out.data(), int(out.size()), 1);
    out.resize(size_t(n));
    return out;
}

// A register write followed by one cycle, as a program's writes are spaced
// (the 8580 in fast mode takes a write one cycle late).
struct chip_t : csid_chip {
    void write_register(int r, uint8_t v)
    {
        csid_chip::write_register(r, v);
        run_cycle();
    }
};

chip_t make_chip(int model, bool filters = true)
{
    chip_t chip;
    chip.select_model(model);
    chip.reset();
    chip.set_filter_enabled(filters);
    chip.set_output_filter_enabled(filters);
    chip.configure_sampling(985248, SAMPLE_FAST, 48000, 20000, 0.97);
    return chip;
}

void tone(chip_t &chip, uint16_t freq, uint8_t control, uint8_t ad = 0x00, uint8_t sr = 0xf0)
{
    chip.write_register(0x18, 0x0f);
    chip.write_register(0x00, uint8_t(freq));
    chip.write_register(0x01, uint8_t(freq >> 8));
    chip.write_register(0x02, 0x00);
    chip.write_register(0x03, 0x08);
    chip.write_register(0x05, ad);
    chip.write_register(0x06, sr);
    chip.write_register(0x04, control);
}

double rms(const std::vector<int16_t> &s, size_t from);

double crossings_per_second(const std::vector<int16_t> &s, size_t from)
{
    double mean = 0;
    for (size_t i = from; i < s.size(); ++i) {
        mean += s[i];
    }
    mean /= double(s.size() - from);
    // With hysteresis: the 6581's DAC steps at the mid level must not count.
    double h = 0.3 * rms(s, from);
    int n = 0;
    bool low = false;
    for (size_t i = from; i < s.size(); ++i) {
        if (s[i] - mean < -h) {
            low = true;
        } else if (low && s[i] - mean > h) {
            low = false;
            ++n;
        }
    }
    return n * 48000.0 / double(s.size() - from);
}

double rms(const std::vector<int16_t> &s, size_t from)
{
    double mean = 0, sq = 0;
    for (size_t i = from; i < s.size(); ++i) {
        mean += s[i];
    }
    mean /= double(s.size() - from);
    for (size_t i = from; i < s.size(); ++i) {
        sq += (s[i] - mean) * (s[i] - mean);
    }
    return std::sqrt(sq / double(s.size() - from));
}

// Energy of the first difference: a measure of the high-frequency content.
double roughness(const std::vector<int16_t> &s, size_t from)
{
    double e = 0;
    for (size_t i = from + 1; i < s.size(); ++i) {
        double d = double(s[i]) - s[i - 1];
        e += d * d;
    }
    return std::sqrt(e / double(s.size() - from));
}

}  // namespace

TEST(CsidEnvelope, AttackTenReachesFullLevelAfter255Steps)
{
    chip_t chip = make_chip(MODEL_8580);
    chip.write_register(0x06, 0x00);  // release 0 from the power-up level down to 0
    for (int i = 0; i < 100000; ++i) {
        chip.run_cycle();
    }
    ASSERT_EQ(chip.voice(0).envelope.envelope_counter, 0u);
    chip.write_register(0x05, 0xa0);  // attack 10: 1954 cycles per step
    chip.write_register(0x06, 0xf0);
    chip.write_register(0x04, 0x11);
    int cycles = 0;
    while (chip.voice(0).envelope.envelope_counter != 0xff && cycles < 1000000) {
        chip.run_cycle();
        ++cycles;
    }
    EXPECT_NEAR(cycles, 255 * 1954, 1954);
    // Sustain at $F: stays at full level.
    for (int i = 0; i < 50000; ++i) {
        chip.run_cycle();
    }
    EXPECT_EQ(chip.voice(0).envelope.envelope_counter, 0xffu);
}

TEST(CsidEnvelope, ReleaseFollowsTheExponentialSteps)
{
    // From 255 down to 0 at release rate 0 (9 cycles per step): the periods
    // 1, 2, 4, 8, 16, 30 from 255, 93, 54, 26, 14 and 6 downward.
    chip_t chip = make_chip(MODEL_8580);
    chip.write_register(0x05, 0x00);
    chip.write_register(0x06, 0xf0);
    chip.write_register(0x04, 0x11);
    for (int i = 0; i < 5000; ++i) {
        chip.run_cycle();
    }
    ASSERT_EQ(chip.voice(0).envelope.envelope_counter, 0xffu);
    chip.write_register(0x04, 0x10);
    int cycles = 0;
    while (chip.voice(0).envelope.envelope_counter != 0 && cycles < 200000) {
        chip.run_cycle();
        ++cycles;
    }
    int steps = (255 - 93) * 1 + (93 - 54) * 2 + (54 - 26) * 4 + (26 - 14) * 8 + (14 - 6) * 16
                + 6 * 30;
    EXPECT_NEAR(cycles, steps * 9, steps * 9 / 50);
    EXPECT_TRUE(chip.voice(0).envelope.hold_zero);
    for (int i = 0; i < 20000; ++i) {
        chip.run_cycle();
    }
    EXPECT_EQ(chip.voice(0).envelope.envelope_counter, 0u);
}

TEST(CsidEnvelope, MultiCycleStepsAgreeWithSingleCycles)
{
    chip_t a = make_chip(MODEL_6581), b = make_chip(MODEL_6581);
    for (chip_t *c : {&a, &b}) {
        c->write_register(0x05, 0x34);
        c->write_register(0x06, 0x85);
        c->write_register(0x04, 0x11);
    }
    for (int i = 0; i < 60000; ++i) {
        a.run_cycle();
    }
    for (int i = 0; i < 3000; ++i) {
        b.run_cycles(20);
    }
    EXPECT_NEAR(double(a.voice(0).envelope.envelope_counter),
                double(b.voice(0).envelope.envelope_counter), 2.0);
}

TEST(CsidWave, TestBitResetsAndHoldsPulse)
{
    chip_t chip = make_chip(MODEL_6581);
    tone(chip, 0x1000, 0x41);
    for (int i = 0; i < 1000; ++i) {
        chip.run_cycle();
    }
    chip.write_register(0x04, 0x49);
    EXPECT_EQ(chip.voice(0).wave.accumulator, 0u);
    EXPECT_EQ(chip.voice(0).wave.pulse_output, 0xfffu);
    for (int i = 0; i < 1000; ++i) {
        chip.run_cycle();
    }
    EXPECT_EQ(chip.voice(0).wave.accumulator, 0u);
    // Ring modulation with sawtooth has no effect on the index.
    chip.write_register(0x04, 0x24);
    EXPECT_EQ(chip.voice(0).wave.ring_msb_mask, 0u);
    chip.write_register(0x04, 0x14);
    EXPECT_EQ(chip.voice(0).wave.ring_msb_mask, 0x800000u);
}

TEST(CsidRegisters, ReadBackAndFadingBus)
{
    chip_t chip = make_chip(MODEL_6581);
    chip.write_register(0x0e, 0xff);
    chip.write_register(0x0f, 0xff);
    chip.write_register(0x12, 0x21);  // voice 3 sawtooth
    for (int i = 0; i < 100; ++i) {
        chip.run_cycle();
    }
    uint8_t osc = chip.read_register(0x1b);
    EXPECT_EQ(chip.read_register(0x00), osc);  // other reads give the bus value
    EXPECT_EQ(chip.read_register(0x19), 0xff);
    for (int i = 0; i < 7424; ++i) {
        chip.run_cycle();
    }
    EXPECT_EQ(chip.read_register(0x00), 0);
    // ENV3 is the counter of the previous cycle.
    uint32_t before = chip.voice(2).envelope.envelope_counter;
    chip.run_cycle();
    EXPECT_EQ(chip.read_register(0x1c), uint8_t(before));
}

TEST(CsidVoices, TriangleAt440Hz)
{
    for (int model : {MODEL_6581, MODEL_8580}) {
        chip_t chip = make_chip(model);
        tone(chip, 0x1d45, 0x11);
        auto s = render(chip, 1.0);
        EXPECT_NEAR(crossings_per_second(s, 4800), 440.03, 4.4) << model;
        EXPECT_GT(rms(s, 4800), 1000.0) << model;
    }
}

TEST(CsidVoices, WaveformsShowTheirSpectra)
{
    struct Case {
        uint8_t control;
        double min_rough;  // relative to the triangle's
        double max_rough;
    };
    chip_t ref = make_chip(MODEL_8580);
    tone(ref, 0x1d45, 0x11);
    auto tri = render(ref, 0.5);
    double tri_rough = roughness(tri, 2400) / rms(tri, 2400);
    const Case cases[] = {
        {0x21, 2.0, 100.0},   // sawtooth: its step makes wide-band energy
        {0x41, 2.0, 100.0},   // pulse
        {0x81, 5.0, 1000.0},  // noise: no tone at all
    };
    for (const Case &c : cases) {
        chip_t chip = make_chip(MODEL_8580);
        tone(chip, 0x1d45, c.control);
        auto s = render(chip, 0.5);
        double r = roughness(s, 2400) / rms(s, 2400) / tri_rough;
        EXPECT_GT(r, c.min_rough) << int(c.control);
        EXPECT_LT(r, c.max_rough) << int(c.control);
    }
}

TEST(CsidVoices, SyncAndRingFollowTheSourceVoice)
{
    // Voice 1 synced to voice 3 restarts at voice 3's rate.
    chip_t chip = make_chip(MODEL_8580);
    chip.write_register(0x0e, 0x45);
    chip.write_register(0x0f, 0x1d);  // voice 3 at 440 Hz, silent
    tone(chip, 0x1800, 0x23);         // sawtooth with sync, slower than voice 3
    auto s = render(chip, 1.0);
    EXPECT_NEAR(crossings_per_second(s, 4800), 440.0, 10.0);
    // Ring modulation of the triangle by voice 3 changes its sound.
    chip_t plain = make_chip(MODEL_8580), ring = make_chip(MODEL_8580);
    for (chip_t *c : {&plain, &ring}) {
        c->write_register(0x0e, 0x00);
        c->write_register(0x0f, 0x07);
    }
    tone(plain, 0x1d45, 0x11);
    tone(ring, 0x1d45, 0x15);
    auto a = render(plain, 0.5), b = render(ring, 0.5);
    EXPECT_NE(a, b);
}

TEST(CsidVoices, SawTriangle6581IsFarQuieterThanEither)
{
    auto level = [](uint8_t control) {
        chip_t chip = make_chip(MODEL_6581);
        tone(chip, 0x1d45, control);
        return rms(render(chip, 0.5), 2400);
    };
    double saw = level(0x21), tri = level(0x11), both = level(0x31);
    EXPECT_LT(both * 2, saw);
    EXPECT_LT(both * 2, tri);
}

TEST(CsidFilter, LowPassTakesTheHighsOffASawtooth)
{
    auto rough = [](bool filter_on) {
        chip_t chip = make_chip(MODEL_8580, true);
        chip.write_register(0x15, 0x00);
        chip.write_register(0x16, filter_on ? 0x10 : 0xff);
        chip.write_register(0x17, 0x01);  // voice 1 into the filter
        tone(chip, 0x1d45, 0x21);
        chip.write_register(0x18, 0x1f);  // low-pass, volume 15
        auto s = render(chip, 0.5);
        return roughness(s, 2400) / rms(s, 2400);
    };
    EXPECT_LT(rough(true) * 3, rough(false));
}

TEST(CsidFilter, VolumeZeroIsSilentAndModelsDiffer)
{
    chip_t chip = make_chip(MODEL_8580);
    tone(chip, 0x1d45, 0x21);
    chip.write_register(0x18, 0x00);
    auto s = render(chip, 0.3);
    EXPECT_LT(rms(s, 4800), 20.0);
    chip_t a = make_chip(MODEL_6581), b = make_chip(MODEL_8580);
    tone(a, 0x1d45, 0x21);
    tone(b, 0x1d45, 0x21);
    EXPECT_NE(render(a, 0.2), render(b, 0.2));
}

// A chip reset after filter, mode and volume writes must sound exactly as
// one that never had them: no routing of the old writes may survive into
// the summer's and the mixer's table offsets.
TEST(CsidReset, ResetChipSoundsAsAnUntouchedOne)
{
    struct Case {
        const char *name;
        int model;
        uint32_t mask;
        int external;
        std::vector<std::pair<int, uint8_t>> writes;
    };
    const Case cases[] = {
        {"6581 voices into the filter, low-pass", MODEL_6581, 0x07, 0, {{0x17, 0x07}, {0x18, 0x1f}}},
        {"8580 voices into the filter, low-pass", MODEL_8580, 0x07, 0, {{0x17, 0x07}, {0x18, 0x1f}}},
        {"6581 resonant cutoff", MODEL_6581, 0x07, 0,
         {{0x15, 0x07}, {0x16, 0xff}, {0x17, 0xf3}, {0x18, 0x3f}}},
        {"6581 all filter outputs, voice 3 off", MODEL_6581, 0x07, 0, {{0x18, 0xf0}}},
        {"8580 digi boost through the filter", MODEL_8580, 0x0f, -32768, {{0x17, 0x0f}, {0x18, 0x1f}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        chip_t fresh = make_chip(c.model), used = make_chip(c.model);
        used.load_extra(fresh.save_extra());  // the same dither table
        for (csid_chip *chip : {static_cast<csid_chip *>(&fresh), static_cast<csid_chip *>(&used)}) {
            chip->select_voice_mask(c.mask);
            chip->set_external_input(c.external);
        }
        for (const auto &[reg, value] : c.writes) {
            used.csid_chip::write_register(reg, value);
            fresh.run_cycle();
            used.run_cycle();
        }
        fresh.reset();
        used.reset();
        EXPECT_EQ(used.filter().sum_offset, fresh.filter().sum_offset);
        EXPECT_EQ(used.filter().mix_offset, fresh.filter().mix_offset);
        std::vector<int16_t> a(42000), b(42000);
        fresh.clock_cycles(2000, a.data());
        used.clock_cycles(2000, b.data());
        // a tone on voice 1 that leaves the filter and volume registers alone
        for (chip_t *chip : {&fresh, &used}) {
            chip->write_register(0x00, 0x45);
            chip->write_register(0x01, 0x1d);
            chip->write_register(0x06, 0xf0);
            chip->write_register(0x04, 0x21);
        }
        // then the filter's low-pass on voice 1 into the mixer at full volume:
        // what the summer did since the reset is heard now
        fresh.clock_cycles(20000, a.data() + 2000);
        used.clock_cycles(20000, b.data() + 2000);
        for (chip_t *chip : {&fresh, &used}) {
            chip->write_register(0x17, 0x01);
            chip->write_register(0x18, 0x1f);
        }
        fresh.clock_cycles(20000, a.data() + 22000);
        used.clock_cycles(20000, b.data() + 22000);
        int worst = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            worst = std::max(worst, std::abs(a[i] - b[i]));
        }
        EXPECT_EQ(worst, 0);
    }
}

TEST(CsidState, SaveAndLoadGiveTheSameSamples)
{
    chip_t a = make_chip(MODEL_6581);
    tone(a, 0x1d45, 0x41, 0x22, 0x84);
    render(a, 0.1);
    csid_chip_state st = a.save_state();
    chip_t b = make_chip(MODEL_6581);
    b.load_state(st);
    EXPECT_EQ(b.voice(0).wave.accumulator, a.voice(0).wave.accumulator);
    EXPECT_EQ(b.voice(0).envelope.envelope_counter, a.voice(0).envelope.envelope_counter);
    EXPECT_EQ(b.save_state().regs[4], 0x41);
    // Out-of-range fields are masked before they reach the tables.
    st.accumulator[0] = 0xffffffffu;
    st.envelope_state[1] = 7;
    b.load_state(st);
    EXPECT_EQ(b.voice(0).wave.accumulator, 0xffffffu);
    EXPECT_LE(b.voice(1).envelope.state, 2);
    render(b, 0.01);
}

TEST(CsidState, ExtraStateContinuesSampleForSample)
{
    for (int method : {SAMPLE_FAST, SAMPLE_INTERPOLATE, SAMPLE_RESAMPLE, SAMPLE_RESAMPLE_FAST}) {
        for (int model : {MODEL_6581, MODEL_8580}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " model " << model);
            chip_t a = make_chip(model);
            a.configure_sampling(985248, method, 48000, -1, 0.97);
            a.write_register(0x17, 0xf1);  // resonant low-pass on voice 1
            a.write_register(0x16, 0x30);
            a.write_register(0x0f, 0x28);  // voice 3 noise beside it
            a.write_register(0x14, 0xf0);
            a.write_register(0x12, 0x81);
            tone(a, 0x1d45, 0x21, 0x99, 0x8a);
            a.write_register(0x18, 0x1f);
            render(a, 0.05);
            // A chip built later draws another dither table: the extras carry it.
            chip_t b = make_chip(model);
            b.configure_sampling(985248, method, 48000, -1, 0.97);
            csid_chip_extra x = a.save_extra();
            ASSERT_TRUE(x.valid());
            b.load_state(a.save_state());
            b.load_extra(x);
            std::vector<int16_t> sa = render(a, 0.05), sb = render(b, 0.05);
            ASSERT_GT(sa.size(), 2000u);
            EXPECT_EQ(sa, sb);
        }
    }
}

TEST(CsidState, ExtraStateOutOfRangeIsRefused)
{
    chip_t a = make_chip(MODEL_8580);
    a.configure_sampling(985248, SAMPLE_RESAMPLE, 48000, -1, 0.97);
    tone(a, 0x1d45, 0x41);
    render(a, 0.01);
    const csid_chip_extra good = a.save_extra();
    ASSERT_TRUE(good.valid());
    ASSERT_EQ(good.ring.size(), csid_chip_extra::RING_VALUES);
    void (*const bad[])(csid_chip_extra &) = {
        [](csid_chip_extra &x) { x.method = 4; },
        [](csid_chip_extra &x) { x.cycles_per_sample = 0; },
        [](csid_chip_extra &x) { x.sample_offset = 0x10001; },
        [](csid_chip_extra &x) { x.sample_offset = -(x.cycles_per_sample + 0x10001); },
        [](csid_chip_extra &x) { x.msb_rising[1] = 2; },
        [](csid_chip_extra &x) { x.waveform_output[2] = 0x1000; },
        [](csid_chip_extra &x) { x.state_pipeline[0] = 5; },
        [](csid_chip_extra &x) { x.next_state[0] = 3; },
        [](csid_chip_extra &x) { x.exponential_pipeline[2] = -1; },
        [](csid_chip_extra &x) { x.vbp = 0x10000; },   // indexes the resonance table
        [](csid_chip_extra &x) { x.vlp_x = -1; },
        [](csid_chip_extra &x) { x.vbp_vc = int32_t(1) << 30; },
        [](csid_chip_extra &x) { x.dither_index = 1024; },
        [](csid_chip_extra &x) { x.dither[1023] = 0x80000; },
        [](csid_chip_extra &x) { x.lp = (int32_t(1) << 27) + 1; },
        [](csid_chip_extra &x) { x.ring_index = 16384; },
        [](csid_chip_extra &x) { x.ring.resize(100); },
    };
    for (size_t i = 0; i < std::size(bad); ++i) {
        csid_chip_extra x = good;
        bad[i](x);
        EXPECT_FALSE(x.valid()) << "case " << i;
    }
    // Saved under another method: the chip keeps its own sampling phase.
    chip_t b = make_chip(MODEL_8580);
    csid_chip_extra x = good;
    x.sample_offset = 0x9000;
    b.load_extra(x);
    std::vector<int16_t> s = render(b, 0.01);
    EXPECT_EQ(s.size(), 480u);
}

// The samples of a fixed register program, as recorded before the cycle
// paths were reworked for speed: any change of the model's arithmetic, its
// step lengths or its sampling shows here.
TEST(CsidRecorded, SamplesMatchTheRecordedRun)
{
    struct Case {
        int method, model;
        uint64_t hash;
        uint8_t routing = 0xf3;  // resonant low-pass and band-pass on voices 1 and 2
    };
    const Case cases[] = {
        {SAMPLE_FAST, MODEL_6581, 18167588453554731494uLL},
        {SAMPLE_FAST, MODEL_8580, 10628071500767261218uLL},
        {SAMPLE_INTERPOLATE, MODEL_6581, 12581205497767116547uLL},
        {SAMPLE_INTERPOLATE, MODEL_8580, 12159823246112360824uLL},
        {SAMPLE_RESAMPLE, MODEL_6581, 5005818757850827907uLL},
        {SAMPLE_RESAMPLE, MODEL_8580, 17109275134145838145uLL},
        {SAMPLE_RESAMPLE_FAST, MODEL_6581, 506305886968898085uLL},
        {SAMPLE_RESAMPLE_FAST, MODEL_8580, 15666356750833659140uLL},
        // nothing routed: the filter rests between the voices' steps
        {SAMPLE_FAST, MODEL_6581, 15292873384892723399uLL, 0xf0},
        {SAMPLE_FAST, MODEL_8580, 7982936237806396353uLL, 0xf0},
    };
    for (const Case &c : cases) {
        std::srand(1);  // the dither table
        chip_t chip = make_chip(c.model);
        chip.configure_sampling(985248, c.method, 48000, -1, 0.97);
        chip.write_register(0x17, c.routing);
        chip.write_register(0x16, 0x30);
        chip.write_register(0x0f, 0x28);  // voice 3 noise, voice 2 ring-modulated triangle
        chip.write_register(0x14, 0xf0);
        chip.write_register(0x12, 0x81);
        chip.write_register(0x08, 0x11);
        chip.write_register(0x0d, 0xf0);
        chip.write_register(0x0b, 0x15);
        tone(chip, 0x1d45, 0x41, 0x99, 0x8a);
        chip.write_register(0x18, 0x3f);
        std::vector<int16_t> s;
        for (int chunk = 0; chunk < 8; ++chunk) {
            // uneven spans, as register accesses and raster lines split them
            std::vector<int16_t> more = render(chip, 0.01 + 0.003 * chunk);
            s.insert(s.end(), more.begin(), more.end());
            chip.write_register(0x16, uint8_t(0x30 + 16 * chunk));
        }
        uint64_t h = 1469598103934665603ull;
        for (int16_t v : s) {
            h = (h ^ uint16_t(v)) * 1099511628211ull;
        }
        EXPECT_EQ(h, c.hash) << "method " << c.method << " model " << c.model << " samples " << s.size();
    }
}
