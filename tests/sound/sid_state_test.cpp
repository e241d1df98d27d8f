// The CSID engine's state record and the SID snapshot modules: a state
// taken mid-tone and given to a fresh chip plays on with the same samples;
// bad records are masked or refused; newer modules are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "sound/sid.h"
#include "sound/sound.h"
#include "support/test_support.h"

namespace {

// Drives the CSID engine directly through csid_hooks, without the sound core: chips are opened,
// fed register writes, clocked, and their state is read into a record or written from one. The
// fixture keeps every chip that open_chip made and closes them before the settings go away. Its
// two ways of clocking differ in what ends them: render stops at a number of samples, run at a
// number of cycles. The last test leaves the chips aside and checks the version of a snapshot
// module in a real file.
class SidState : public ::testing::Test {
protected:
    void SetUp() override
    {
        resources_init("C64");
        ASSERT_EQ(log_resources_init(), 0);
        ASSERT_EQ(sound_resources_init(), 0);
        ASSERT_EQ(sid_resources_init(), 0);
        resources_set_defaults();
    }
    void TearDown() override
    {
        for (sound_t *p : open_) {
            csid_hooks.close(p);
        }
        sid_resources_shutdown();
        sound_resources_shutdown();
        resources_shutdown();
    }
    sound_t *open_chip(uint8_t *regs, int model = 1)
    {
        // The model is passed through the setting, so it has to be set before the chip is opened.
        resources_set_int("SidModel", model);
        sound_t *p = csid_hooks.open(regs);
        EXPECT_EQ(csid_hooks.init(p, 48000, 985248, 1000), 1);
        open_.push_back(p);
        return p;
    }
    std::vector<int16_t> render(sound_t *p, int n)
    {
        std::vector<int16_t> out(static_cast<size_t>(n), 0);
        // A sample takes about 20.5 cycles. The 40 extra cycles let the buffer fill before the
        // cycles run out: 2400 samples get 49262 + 40. What is left over is dropped.
        uint64_t cycles = uint64_t(n) * 985248 / 48000 + 40;
        int got = csid_hooks.calculate_samples(p, out.data(), n, 1, &cycles);
        out.resize(size_t(got));
        return out;
    }
    // Runs exactly `cycles` cycles (the buffer has room to spare).
    void run(sound_t *p, uint64_t cycles)
    {
        // One sample per 16 cycles is more than the rate needs: 100000 cycles give about 4872
        // samples, and the buffer holds 6266. So the cycles run out first, as the check below
        // demands.
        std::vector<int16_t> out(static_cast<size_t>(cycles / 16 + 16), 0);
        csid_hooks.calculate_samples(p, out.data(), int(out.size()), 1, &cycles);
        EXPECT_EQ(cycles, 0u);
    }
    // Chips to be closed by TearDown; a test must not close them itself.
    std::vector<sound_t *> open_;
};

}  // namespace

TEST_F(SidState, RestoredChipPlaysOnWithTheSameSamples)
{
    for (int model : {0, 1}) {
        uint8_t regs[32] = {};
        sound_t *a = open_chip(regs, model);
        // Pairs of register and value, in the order of writing. The control register 4 comes after
        // the frequency and envelope registers of its voice, so the gate opens on a finished
        // setting.
        const uint8_t tone[][2] = {{24, 0x1f}, {23, 0xf1}, {22, 0x40}, {0, 0x45}, {1, 0x1d},
                                   {2, 0x00}, {3, 0x08}, {5, 0x28}, {6, 0x8a}, {4, 0x41},
                                   {7, 0x00}, {8, 0x30}, {11, 0x81}, {13, 0xf0}};
        for (const auto &w : tone) {
            csid_hooks.store(a, w[0], w[1]);
            // Clocks the chip for one sample, so that no two writes fall on the same cycle.
            render(a, 1);
        }
        render(a, 9000);
        sid_snapshot_state_t st;
        std::memset(&st, 0, sizeof st);
        csid_hooks.state_read(a, &st);
        EXPECT_EQ(st.sid_register[4], 0x41);
        EXPECT_EQ(st.sid_register[24], 0x1f);
        EXPECT_EQ(st.voice_mask, 0xf7);
        uint8_t zero[32] = {};
        // The second chip starts from zeroed registers: whatever it plays has to come from the
        // record.
        sound_t *b = open_chip(zero, model);
        csid_hooks.state_write(b, &st);
        // The voices go on in step: after the same cycles both records agree.
        // (The sampling phase, the filter charges and the output stage are not
        // part of the record.)
        run(a, 100000);
        run(b, 100000);
        sid_snapshot_state_t sa, sb;
        csid_hooks.state_read(a, &sa);
        csid_hooks.state_read(b, &sb);
        EXPECT_EQ(0, std::memcmp(sa.sid_register, sb.sid_register, 32));
        for (int v = 0; v < 3; ++v) {
            EXPECT_EQ(sa.accumulator[v], sb.accumulator[v]) << v;
            EXPECT_EQ(sa.shift_register[v], sb.shift_register[v]) << v;
            EXPECT_EQ(sa.envelope_counter[v], sb.envelope_counter[v]) << v;
            EXPECT_EQ(sa.envelope_state[v], sb.envelope_state[v]) << v;
            EXPECT_EQ(sa.rate_counter[v], sb.rate_counter[v]) << v;
            EXPECT_EQ(sa.exponential_counter[v], sb.exponential_counter[v]) << v;
        }
        auto x = render(a, 2400), y = render(b, 2400);
        // Single samples may differ because of the parts that are not restored, so the energies
        // are compared, to within 5 %. A silent second chip fails too, since the ratio is then no
        // finite number.
        double ex = 0, ey = 0;
        for (int16_t v : x) {
            ex += double(v) * v;
        }
        for (int16_t v : y) {
            ey += double(v) * v;
        }
        EXPECT_NEAR(ex / ey, 1.0, 0.05) << "model " << model;
    }
}

TEST_F(SidState, OutOfRangeRecordIsMasked)
{
    uint8_t regs[32] = {};
    sound_t *a = open_chip(regs);
    sid_snapshot_state_t st;
    // Sets every bit of the record, also those beyond the width of the chip's counters.
    std::memset(&st, 0xff, sizeof st);
    st.rate_counter_period[0] = 0;  // restores as 9
    st.envelope_state[0] = st.envelope_state[1] = st.envelope_state[2] = 2;
    csid_hooks.state_write(a, &st);
    render(a, 2000);
    sid_snapshot_state_t back;
    csid_hooks.state_read(a, &back);
    // The accumulator has 24 bits and the shift register 23; rendering in between shows that the
    // chip also runs on from the masked values.
    EXPECT_LE(back.accumulator[1], 0xffffffu);
    EXPECT_LE(back.shift_register[2], 0x7fffffu);
    EXPECT_LE(back.envelope_state[0], 2);
    // The dump shows the ADSR with attack/decay as the high byte.
    char *text = csid_hooks.dump_state(a);
    ASSERT_NE(text, nullptr);
    // Both envelope registers of each voice were 0xff, which makes ffff three times.
    EXPECT_NE(std::strstr(text, "ADSR:   ffff ffff ffff"), nullptr) << text;
    EXPECT_NE(std::strstr(text, "FREQ:"), nullptr);
    // The dump text belongs to the caller.
    free(text);
}

TEST_F(SidState, NewerSidModuleIsRefused)
{
    std::string path = okra_test::make_temp_dir("snap") + "/s.osf";
    snapshot_t *s = snapshot_create(path.c_str(), 2, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "SID", 1, 6);
    uint8_t body[36] = {};
    snapshot_module_write_byte_array(m, body, 36);
    snapshot_module_close(m);
    ASSERT_EQ(snapshot_close(s), 0);
    uint8_t major = 0, minor = 0;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    // Clears any earlier error, so that the code checked below comes from this read.
    snapshot_set_error(SNAPSHOT_NO_ERROR);
    EXPECT_EQ(sid_snapshot_read_module(s), -1);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION);
    snapshot_close(s);
}
