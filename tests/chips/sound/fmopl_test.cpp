// The FM OPL core in-process: phase steps, waveform select, the timers on a
// test alarm context, key and envelope rules, rhythm and CSM, clamping.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "chips/sound/fmopl.h"
#include "framework/core/alarm.h"

namespace {

constexpr uint32_t kClock = 3579545;

class Fmopl : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_context = maincpu_alarm_context;
        saved_clock = maincpu_clock;
        context = alarm_context_new("fmopl test");
        maincpu_alarm_context = context;
        maincpu_clock = 1000;
        fmopl_set_machine_parameter(985248);
    }
    void TearDown() override
    {
        for (fmopl_t *c : chips) {
            fmopl_shutdown(c);
        }
        alarm_context_destroy(context);
        maincpu_alarm_context = saved_context;
        maincpu_clock = saved_clock;
    }
    fmopl_t *make(uint8_t type, uint32_t rate = 48000)
    {
        fmopl_t *c = fmopl_create(kClock, rate, type);
        chips.push_back(c);
        return c;
    }
    static void reg(fmopl_t *c, uint8_t r, uint8_t v)
    {
        fmopl_write(c, 0, r);
        fmopl_write(c, 1, v);
    }
    // Channel ch as a held sine tone: operator 1 silent, operator 2 at full
    // level, F-number f, block b, keyed on.
    static void tone(fmopl_t *c, int ch, unsigned f, unsigned b, uint8_t op1_level = 0x3f)
    {
        static const uint8_t off[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
        uint8_t o = off[ch];
        reg(c, 0x20 + o, 0x21);
        reg(c, 0x23 + o, 0x21);
        reg(c, 0x40 + o, op1_level);
        reg(c, 0x43 + o, 0x00);
        reg(c, 0x60 + o, 0xf0);
        reg(c, 0x63 + o, 0xf0);
        reg(c, 0x80 + o, 0x00);
        reg(c, 0x83 + o, 0x00);
        reg(c, 0xc0 + ch, 0x01);
        reg(c, 0xa0 + ch, f & 0xff);
        reg(c, 0xb0 + ch, 0x20 | (b << 2) | (f >> 8));
    }
    static std::vector<int16_t> run(fmopl_t *c, int n)
    {
        std::vector<int16_t> out((size_t)n);
        fmopl_update(c, out.data(), n);
        return out;
    }
    // Runs the machine clock forward, dispatching the alarms.
    void advance(uint64_t cycles)
    {
        for (uint64_t i = 0; i < cycles; i++) {
            maincpu_clock++;
            alarm_context_dispatch(context, maincpu_clock);
        }
    }
    alarm_context_t *saved_context = nullptr;
    uint64_t saved_clock = 0;
    alarm_context_t *context = nullptr;
    std::vector<fmopl_t *> chips;
};

double peak(const std::vector<int16_t> &s)
{
    int m = 0;
    for (int16_t v : s) {
        m = std::max(m, std::abs((int)v));
    }
    return m;
}

// Rising zero crossings per second.
double frequency(const std::vector<int16_t> &s, int rate)
{
    int first = -1, last = -1, n = 0;
    for (size_t i = 1; i < s.size(); i++) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (first < 0) {
                first = (int)i;
            }
            last = (int)i;
            n++;
        }
    }
    return n > 1 ? (n - 1) * (double)rate / (last - first) : 0.0;
}

TEST_F(Fmopl, PhaseStepFollowsTheFrequencyTable)
{
    struct Case {
        unsigned fnum, block;
    };
    for (Case k : {Case{580, 4}, Case{1023, 7}, Case{1, 0}, Case{345, 2}}) {
        fmopl_t *c = make(FMOPL_TYPE_YM3812);
        tone(c, 0, k.fnum, k.block);
        uint32_t step = (c->fn_tab[k.fnum] >> (7 - k.block)) * 2;
        EXPECT_EQ(c->ch[0].slot[0].incr, step) << k.fnum << " " << k.block;
        EXPECT_EQ(c->ch[0].slot[1].incr, step);
        uint32_t before = c->ch[0].slot[1].cnt;
        run(c, 1);
        EXPECT_EQ(c->ch[0].slot[1].cnt - before, step);
    }
    // F-number 580 in block 4 sounds at 440 Hz.
    fmopl_t *c = make(FMOPL_TYPE_YM3526);
    tone(c, 0, 580, 4);
    auto s = run(c, 48000);
    EXPECT_NEAR(frequency(s, 48000), 440.0, 0.5);
    EXPECT_GT(peak(s), 3000);
}

TEST_F(Fmopl, NoteSelectPicksTheKeyCodeBitAndKsrScalesTheRates)
{
    struct Case {
        uint8_t mode;
        unsigned fnum, block;
        uint8_t kcode;
    };
    const Case cases[] = {
        {0x00, 0x200, 3, 7}, {0x00, 0x100, 3, 6}, {0x40, 0x100, 3, 7}, {0x40, 0x200, 3, 6},
        {0x00, 0x3ff, 7, 15}, {0x40, 0x0ff, 0, 0},
    };
    for (const Case &k : cases) {
        fmopl_t *c = make(FMOPL_TYPE_YM3812);
        reg(c, 0x08, k.mode);
        tone(c, 0, k.fnum, k.block);
        EXPECT_EQ(c->ch[0].kcode, k.kcode) << (int)k.mode << " " << k.fnum;
        // KSR bit set (0x10): the full key code joins the rates, else a quarter.
        reg(c, 0x23, 0x31);
        EXPECT_EQ(c->ch[0].slot[1].ksr, k.kcode);
        reg(c, 0x23, 0x21);
        EXPECT_EQ(c->ch[0].slot[1].ksr, k.kcode >> 2);
    }
}

TEST_F(Fmopl, VibratoBendsThePhaseStep)
{
    fmopl_t *c = make(FMOPL_TYPE_YM3812);
    tone(c, 0, 0x380, 4);  // F-number bits 9-7 = 7: the widest row
    reg(c, 0x23, 0x61);    // vibrato on operator 2
    reg(c, 0xbd, 0x40);  // deep
    uint32_t lo = ~0u, hi = 0;
    for (int i = 0; i < 48000; i++) {
        uint32_t before = c->ch[0].slot[1].cnt;
        run(c, 1);
        uint32_t step = c->ch[0].slot[1].cnt - before;
        lo = std::min(lo, step);
        hi = std::max(hi, step);
    }
    uint32_t plain = c->ch[0].slot[1].incr;
    EXPECT_LT(lo, plain);
    EXPECT_GT(hi, plain);
    // Seven F-number steps either way at the deep setting.
    EXPECT_EQ(hi, (c->fn_tab[0x387] >> 3) * 2);
    EXPECT_EQ(lo, (c->fn_tab[0x379] >> 3) * 2);
}

TEST_F(Fmopl, WaveformSelectOnlyOnTheYm3812AfterItsEnableBit)
{
    struct Case {
        uint8_t type;
        bool enable_first;
        bool enable_after;
        uint16_t wave;
    };
    const Case cases[] = {
        {FMOPL_TYPE_YM3812, true, false, 2 * 1024},
        {FMOPL_TYPE_YM3812, false, false, 0},
        {FMOPL_TYPE_YM3812, false, true, 0},  // enabling later does not apply an earlier write
        {FMOPL_TYPE_YM3526, true, false, 0},
    };
    for (const Case &k : cases) {
        fmopl_t *c = make(k.type);
        if (k.enable_first) {
            reg(c, 0x01, 0x20);
        }
        reg(c, 0xe3, 0x02);
        if (k.enable_after) {
            reg(c, 0x01, 0x20);
        }
        EXPECT_EQ(c->ch[0].slot[1].wavetable, k.wave) << (int)k.type << k.enable_first << k.enable_after;
    }
    // The absolute sine doubles the tone's frequency; disabling keeps it.
    fmopl_t *c = make(FMOPL_TYPE_YM3812);
    reg(c, 0x01, 0x20);
    reg(c, 0xe3, 0x02);
    reg(c, 0x01, 0x00);
    tone(c, 0, 580, 4);
    auto s = run(c, 48000);
    std::vector<int16_t> centred;
    double mean = 0;
    for (int16_t v : s) {
        mean += v;
    }
    mean /= (double)s.size();
    for (int16_t v : s) {
        centred.push_back((int16_t)(v - mean));
    }
    EXPECT_NEAR(frequency(centred, 48000), 880.0, 1.0);
}

TEST_F(Fmopl, TimerAFiresEveryStepAndTheStatusShowsIt)
{
    fmopl_t *c = make(FMOPL_TYPE_YM3812);
    uint32_t step = 985248 / 12500;
    reg(c, 0x02, 0xff);
    reg(c, 0x04, 0x01);  // start timer A, flag unmasked
    EXPECT_EQ(fmopl_read(c, 0), 0x06);
    advance(step - 1);
    EXPECT_EQ(fmopl_read(c, 0), 0x06);
    advance(1);
    EXPECT_EQ(fmopl_read(c, 0), 0xc6);
    EXPECT_EQ(fmopl_read(c, 1), 0xff);
    // A write returns the IRQ bit; 0x80 clears the flags and the IRQ bit.
    EXPECT_EQ(fmopl_write(c, 0, 0x04), 1);
    EXPECT_EQ(fmopl_write(c, 1, 0x80), 0);
    EXPECT_EQ(fmopl_read(c, 0), 0x06);
    // Still running: the next overflow one step later, masked this time.
    reg(c, 0x04, 0x40);
    advance(step);
    EXPECT_EQ(c->status & 0x40, 0x40);
    EXPECT_EQ(fmopl_read(c, 0), 0x06);
    // Timer B: value 0xFE overflows after two of its steps.
    reg(c, 0x04, 0x80);
    reg(c, 0x03, 0xfe);
    reg(c, 0x04, 0x02 | 0x40);
    uint32_t step_b = 985248 / 3125;
    advance(2 * step_b - 1);
    EXPECT_EQ(fmopl_read(c, 0), 0x06);
    advance(1);
    EXPECT_EQ(fmopl_read(c, 0), 0xa6);
    // Stopping timer A unsets its alarm.
    reg(c, 0x04, 0x00);
    EXPECT_FALSE(alarm_is_pending(c->timer_alarm[0]));
}

TEST_F(Fmopl, KeyOffReleasesToSilence)
{
    fmopl_t *c = make(FMOPL_TYPE_YM3812);
    tone(c, 0, 580, 4);
    reg(c, 0x80, 0x0f);  // fastest release on both operators
    reg(c, 0x83, 0x0f);
    auto s = run(c, 4800);
    EXPECT_GT(peak(s), 3000);
    EXPECT_EQ(c->ch[0].slot[1].state, FMOPL_EG_SUSTAIN);
    reg(c, 0xb0, 0x12);  // key off, same frequency
    EXPECT_EQ(c->ch[0].slot[1].state, FMOPL_EG_RELEASE);
    run(c, 4800);
    for (const fmopl_slot_t &s : c->ch[0].slot) {
        EXPECT_EQ(s.state, FMOPL_EG_OFF);
        EXPECT_EQ(s.volume, FMOPL_MAX_ATT_INDEX);
    }
    EXPECT_EQ(peak(run(c, 480)), 0);
}

TEST_F(Fmopl, RhythmKeysItsOperatorsAndCsmRestartsSilentOnes)
{
    fmopl_t *c = make(FMOPL_TYPE_YM3812);
    reg(c, 0xbd, 0x20 | 0x10 | 0x01);  // rhythm: bass drum and hi-hat
    EXPECT_EQ(c->ch[6].slot[0].key, 2u);
    EXPECT_EQ(c->ch[6].slot[1].key, 2u);
    EXPECT_EQ(c->ch[7].slot[0].key, 2u);
    EXPECT_EQ(c->ch[7].slot[1].key, 0u);
    EXPECT_EQ(c->ch[8].slot[1].state, FMOPL_EG_OFF);
    reg(c, 0xbd, 0x00);
    EXPECT_EQ(c->ch[6].slot[0].key, 0u);
    EXPECT_EQ(c->ch[6].slot[0].state, FMOPL_EG_RELEASE);

    // CSM: timer A's overflow keys every operator on and off again.
    fmopl_t *d = make(FMOPL_TYPE_YM3526);
    reg(d, 0x08, 0x80);
    reg(d, 0x02, 0xff);
    reg(d, 0x04, 0x01);
    d->ch[3].slot[1].cnt = 12345;
    advance(985248 / 12500);
    for (const fmopl_channel_t &ch : d->ch) {
        EXPECT_EQ(ch.slot[0].state, FMOPL_EG_RELEASE);
        EXPECT_EQ(ch.slot[1].key, 0u);
    }
    EXPECT_EQ(d->ch[3].slot[1].cnt, 0u);
}

TEST_F(Fmopl, RateZeroIsSilentAndNineChannelsClamp)
{
    fmopl_t *z = make(FMOPL_TYPE_YM3812, 0);
    EXPECT_EQ(z->freqbase, 0.0);
    tone(z, 0, 580, 4);
    EXPECT_EQ(peak(run(z, 1000)), 0);

    // Nine channels in step, each with operator 1 added at full level too.
    fmopl_t *c = make(FMOPL_TYPE_YM3812);
    for (int ch = 0; ch < 9; ch++) {
        tone(c, ch, 580, 4, 0x00);
    }
    auto s = run(c, 4800);
    int hi = 0, lo = 0;
    for (int16_t v : s) {
        hi = std::max(hi, (int)v);
        lo = std::min(lo, (int)v);
    }
    EXPECT_EQ(hi, 32767);
    EXPECT_EQ(lo, -32768);
}

TEST_F(Fmopl, ResetStopsTheTimersAndSilences)
{
    fmopl_t *c = make(FMOPL_TYPE_YM3812);
    tone(c, 0, 580, 4);
    reg(c, 0x01, 0x20);
    reg(c, 0x02, 0x10);
    reg(c, 0x04, 0x01);
    run(c, 100);
    fmopl_reset_chip(c);
    EXPECT_FALSE(alarm_is_pending(c->timer_alarm[0]));
    EXPECT_EQ(c->wavesel, 0);
    EXPECT_EQ(c->ch[0].slot[1].state, FMOPL_EG_OFF);
    EXPECT_EQ(c->ch[0].slot[0].connect, FMOPL_CONNECT_PHASE);
    EXPECT_EQ(peak(run(c, 480)), 0);
    EXPECT_EQ(fmopl_read(c, 0), 0x06);
}

}  // namespace
