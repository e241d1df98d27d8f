// The T6721 speech chip with a fake owner: commands on the write strobe, the
// status nibble, frame timing by condition 1 and speed, the end of speech,
// and what the synthesis puts out at 8000 samples per second.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "chips/sound/t6721.h"
#include "support/test_support.h"

namespace {

constexpr int kPal = 985248;
constexpr int kFormat0Bits[12] = {6, 6, 6, 5, 5, 5, 3, 3, 3, 2, 2, 2};

// One frame of the 48-bit format, each field first bit lowest.
std::vector<uint8_t> frame_bits(std::vector<int> fields)
{
    std::vector<uint8_t> bits;
    for (size_t i = 0; i < fields.size(); i++) {
        for (int b = 0; b < kFormat0Bits[i]; b++) {
            bits.push_back((uint8_t)((fields[i] >> b) & 1));
        }
    }
    return bits;
}

// A voiced frame: energy, pitch and K1..K10 (K fields as raw field values).
std::vector<uint8_t> voiced(int energy, int pitch, int k1 = 0)
{
    std::vector<int> f{energy, pitch, k1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return frame_bits(f);
}

struct Rig {
    t6721_state_t chip{};
    std::vector<uint8_t> bits;
    size_t next = 0;
    std::vector<uint64_t> dtrd_rises;  // step of each DTRD 0 -> 1
    std::vector<std::pair<uint64_t, uint32_t>> eos;  // (step, level)
    int apd_calls = 0;
    uint64_t step = 0;
    uint32_t last_dtrd = 0;

    static Rig &of(t6721_state_t *c) { return *static_cast<Rig *>(c->prv); }

    Rig()
    {
        chip.prv = this;
        chip.read_data_bit = [](t6721_state_t *c, uint8_t *bit) {
            Rig &r = of(c);
            if (r.next >= r.bits.size()) {
                return 0;
            }
            *bit = r.bits[r.next++];
            return 1;
        };
        chip.apd_changed = [](t6721_state_t *c) { of(c).apd_calls++; };
        chip.eos_changed = [](t6721_state_t *c) { of(c).eos.push_back({of(c).step, c->eos}); };
        chip.dtrd_changed = [](t6721_state_t *c) {
            Rig &r = of(c);
            if (c->dtrd && !r.last_dtrd) {
                r.dtrd_rises.push_back(r.step);
            }
            r.last_dtrd = c->dtrd;
        };
        // The synthesis state is shared: a reset while playing clears what
        // the rig of another test left in it.
        chip.playing = 1;
        t6721_reset(&chip);
        t6721_set_rates(&chip, 8000, kPal);
    }
    void nibble(uint8_t n)
    {
        chip.write_strobe = 0;
        t6721_store(&chip, n);
        chip.write_strobe = 1;
        t6721_store(&chip, n);
    }
    void commands(std::initializer_list<uint8_t> list)
    {
        for (uint8_t n : list) {
            nibble(n);
        }
    }
    // Steps one at a time, so callbacks see the step they happen in.
    void run(uint64_t n)
    {
        for (uint64_t i = 0; i < n; i++) {
            step++;
            t6721_run_cycles(&chip, 1);
        }
    }
    void speak(uint8_t condition1 = 0, uint8_t speed = 0)
    {
        commands({7, condition1, 5, speed, 4, 1});
    }
    void add(const std::vector<uint8_t> &more) { bits.insert(bits.end(), more.begin(), more.end()); }
    std::vector<int16_t> output(int count)
    {
        std::vector<int16_t> out((size_t)count);
        t6721_update_output(&chip, out.data(), count);
        return out;
    }
};

TEST(T6721, CommandsAndStatus)
{
    Rig r;
    EXPECT_EQ(r.chip.apd, 1);
    EXPECT_EQ(r.apd_calls, 1);
    // Only a rising strobe acts.
    r.chip.write_strobe = 1;
    t6721_store(&r.chip, 12);
    EXPECT_EQ(t6721_read(&r.chip), 0x08);
    t6721_store(&r.chip, 4);  // strobe still high
    EXPECT_EQ(r.chip.apd, 1);
    r.commands({4});
    EXPECT_EQ(r.chip.apd, 0);
    r.commands({10});
    EXPECT_EQ(r.chip.apd, 1);
    // Command 8 mutes the status until another command.
    r.commands({8});
    EXPECT_EQ(t6721_read(&r.chip), 0);
    r.commands({0});
    EXPECT_EQ(t6721_read(&r.chip), 0x08);
    // The five address nibbles of command 3 are taken as parameters: the
    // command after them is command 4 again.
    r.commands({3, 4, 4, 4, 4, 4});
    EXPECT_EQ(r.chip.apd, 1);
    r.commands({4});
    EXPECT_EQ(r.chip.apd, 0);
    struct Case {
        uint8_t condition1;
        uint32_t order;
        int factor, format;
    } cases[] = {{0x0, 10, 2, 0}, {0xd, 8, 1, 1}, {0x4, 10, 1, 0}, {0x9, 8, 2, 1}};
    for (const Case &c : cases) {
        r.commands({7, c.condition1});
        EXPECT_EQ(r.chip.filter_order, c.order) << (int)c.condition1;
        EXPECT_EQ(r.chip.frame_factor, c.factor) << (int)c.condition1;
        EXPECT_EQ(r.chip.frame_format, c.format) << (int)c.condition1;
    }
    r.commands({5, 10});
    EXPECT_EQ(r.chip.speed, 10);
}

TEST(T6721, FramesFollowConditionAndSpeed)
{
    struct Case {
        uint8_t condition1, speed;
        uint64_t period;  // steps from one data request to the next
    } cases[] = {
        // 20 ms less the 480 bit steps, plus the 48 steps the bits take
        {0x0, 0, 2 * kPal / 100 - 480 + 48},
        {0x0, 10, 2LL * kPal * 155 / 10000 - 480 * 155 / 100 + 48},
        {0x0, 11, 2 * kPal / 100 - 480 + 48},
        {0x4, 0, kPal / 100 - 480 + 48},
    };
    for (const Case &c : cases) {
        Rig r;
        r.speak(c.condition1, c.speed);
        for (int i = 0; i < 4; i++) {
            r.add(voiced(30, 40));
        }
        r.run(65536 + 4 * 40000);
        ASSERT_GE(r.dtrd_rises.size(), 4u) << (int)c.speed;
        EXPECT_EQ(r.dtrd_rises[0], 65537u);
        for (size_t i = 1; i < 4; i++) {
            EXPECT_EQ(r.dtrd_rises[i] - r.dtrd_rises[i - 1], c.period)
                << "condition " << (int)c.condition1 << " speed " << (int)c.speed;
        }
    }
}

TEST(T6721, EndOfSpeech)
{
    // A zero-energy frame with flag 1, and two silence frames in a row.
    std::vector<std::vector<uint8_t>> ends = {{0, 0, 0, 0, 0, 0, 1},
                                              {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    for (const auto &end : ends) {
        Rig r;
        r.speak();
        r.add(voiced(30, 40));
        r.add(end);
        r.run(65536 + 3 * 20000);
        ASSERT_EQ(r.eos.size(), 2u);
        EXPECT_EQ(r.eos[0].second, 1u);
        EXPECT_EQ(r.eos[1].second, 0u);
        // EOS stays for one frame time (20 ms at speed 100).
        EXPECT_EQ(r.eos[1].first - r.eos[0].first, (uint64_t)(2 * kPal / 100 + 1));
        EXPECT_EQ(r.chip.playing, 0);
        EXPECT_EQ(t6721_read(&r.chip) & 1, 0);
    }
    // The status shows EOS while it is up.
    Rig r;
    r.speak();
    r.add(ends[0]);
    r.run(65536 + 10);
    EXPECT_EQ(t6721_read(&r.chip), 0x01);
    EXPECT_EQ(r.chip.eos, 1u);
}

// Runs voiced frames and returns the output at 8000 Hz (one output sample
// per chip sample).
std::vector<int16_t> speak_frames(int frames, int pitch, int k1, int energy = 40)
{
    Rig r;
    r.speak();
    for (int i = 0; i < frames; i++) {
        r.add(voiced(energy, pitch, k1));
    }
    std::vector<int16_t> out;
    for (int i = 0; i < frames * 200 / 40 + 200; i++) {
        auto chunk = r.output(40);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

// The lag with the strongest normalised autocorrelation, the first one
// within 90% of the best.
int period_of(const std::vector<int16_t> &s, size_t from, size_t n)
{
    std::vector<double> c(400, 0.0);
    double best = 0.0;
    for (int lag = 4; lag < 400; lag++) {
        double sum = 0.0;
        for (size_t i = from; i < from + n; i++) {
            sum += (double)s[i] * s[i + (size_t)lag];
        }
        c[(size_t)lag] = sum;
        best = std::max(best, sum);
    }
    for (int lag = 5; lag < 399; lag++) {
        if (c[(size_t)lag] >= 0.9 * best && c[(size_t)lag] >= c[(size_t)lag - 1]
            && c[(size_t)lag] >= c[(size_t)lag + 1]) {
            return lag;
        }
    }
    return 0;
}

TEST(T6721, VoicedFramesSoundAtTheirPitch)
{
    for (int pitch : {20, 40, 57}) {
        auto out = speak_frames(30, pitch, 0);
        // The frames start after the start delay (65536 steps, 532 samples).
        size_t from = 532 + 8 * 160;
        ASSERT_GT(out.size(), from + 2000);
        EXPECT_EQ(period_of(out, from, 1600), pitch) << pitch;
    }
}

TEST(T6721, UnvoicedAndPauseFrames)
{
    // Unvoiced (pitch 0, K1..K4 only): noise without a period. A pause
    // (96-bit format, energy 1, pitch 126) after voiced frames: silence.
    Rig r;
    r.speak();
    for (int i = 0; i < 12; i++) {
        r.add(frame_bits({50, 0, 0, 0, 0, 0}));
    }
    std::vector<int16_t> out;
    for (int i = 0; i < 100; i++) {
        auto chunk = r.output(40);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    size_t from = 532 + 3 * 160;
    double energy = 0.0, best = 0.0;
    for (size_t i = from; i < from + 800; i++) {
        energy += (double)out[i] * out[i];
    }
    for (size_t lag = 10; lag < 200; lag++) {
        double c = 0.0;
        for (size_t i = from; i < from + 800; i++) {
            c += (double)out[i] * out[i + lag];
        }
        best = std::max(best, c);
    }
    EXPECT_GT(energy, 800.0 * 1000 * 1000);  // RMS above 1000
    EXPECT_LT(best, 0.5 * energy);

    Rig p;
    p.commands({7, 0x8, 5, 0, 4, 1});  // 96-bit frames
    std::vector<uint8_t> bits;
    const int widths[12] = {7, 7, 10, 10, 10, 8, 8, 8, 7, 7, 7, 7};
    auto frame96 = [&](int energy_value, int pitch) {
        int fields[12] = {energy_value, pitch};
        for (int i = 0; i < 12; i++) {
            for (int b = 0; b < widths[i]; b++) {
                bits.push_back((uint8_t)((fields[i] >> b) & 1));
            }
        }
    };
    for (int i = 0; i < 4; i++) {
        frame96(120, 40);
    }
    for (int i = 0; i < 4; i++) {
        frame96(1, 126);
    }
    p.add(bits);
    std::vector<int16_t> all;
    for (int i = 0; i < 100; i++) {
        auto chunk = p.output(40);
        all.insert(all.end(), chunk.begin(), chunk.end());
    }
    // Samples of the voiced frames, then the pauses' zeros.
    size_t voiced_at = 532 + 2 * 160, pause_at = 532 + 5 * 160;
    int loud = 0, silent = 0;
    for (size_t i = voiced_at; i < voiced_at + 160; i++) {
        loud += all[i] != 0;
    }
    for (size_t i = pause_at; i < pause_at + 320; i++) {
        silent += all[i] == 0;
    }
    EXPECT_GT(loud, 150);
    EXPECT_EQ(silent, 320);
}

TEST(T6721, OutputWaitsForFortySamples)
{
    Rig r;
    r.speak();
    r.add(voiced(63, 30));
    // Start delay and the first frame's bits: nothing buffered yet.
    auto before = r.output(532);
    for (int16_t v : before) {
        ASSERT_EQ(v, 0);
    }
    auto after = r.output(400);
    int nonzero = 0;
    for (int16_t v : after) {
        nonzero += v != 0;
    }
    EXPECT_GT(nonzero, 100);
}

TEST(T6721, FirstReflectionCoefficientShapesTheSound)
{
    auto flat = speak_frames(10, 40, 0);
    auto shaped = speak_frames(10, 40, 0x18);  // K1 = 0.75
    ASSERT_EQ(flat.size(), shaped.size());
    size_t differ = 0;
    for (size_t i = 0; i < flat.size(); i++) {
        differ += flat[i] != shaped[i];
    }
    EXPECT_GT(differ, flat.size() / 4);
}

TEST(T6721, SynthesisWritesNoFile)
{
    auto old = std::filesystem::current_path();
    std::string dir = okra_test::make_temp_dir("t6721");
    std::filesystem::current_path(dir);
    auto out = speak_frames(5, 40, 0);
    std::filesystem::current_path(old);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    int nonzero = 0;
    for (int16_t v : out) {
        nonzero += v != 0;
    }
    EXPECT_GT(nonzero, 100);
}

}  // namespace
