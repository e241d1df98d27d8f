// The real program with the sound cartridges: the SFX Sound Expander's FM
// chip, the DigiMAX and the SFX Sound Sampler play test programs, recorded
// with "-soundrecdev wav" at normal speed and measured with sox; their
// snapshot modules carry the sound into a fresh okra.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

using Regs = std::vector<std::pair<int, int>>;

okra_test::RunResult run(std::vector<std::string> extra, const char *cycles = "2000000")
{
    std::vector<std::string> args{"-console", "-default", "-directory", okra_test::testdata("roms"),
                                  "-limitcycles", cycles, "-sounddev", "dummy", "-debugcart"};
    args.insert(args.end(), extra.begin(), extra.end());
    return okra_test::run_okra(args);
}

// The FM test program with the register list `regs` and `mode` (0 play on,
// 1 report the status after the IRQ bit or a time-out).
std::string opl_program(const std::string &dir, const Regs &regs, int mode = 0)
{
    std::string image = okra_test::read_file(okra_test::fixture("cart", "sfx_opl"));
    size_t at = 0x1e00;
    for (auto [r, v] : regs) {
        image[at++] = (char)r;
        image[at++] = (char)v;
    }
    image[at++] = (char)0xff;
    image[at] = (char)mode;
    std::string path = dir + "/opl" + std::to_string(regs.size()) + "_" + std::to_string(mode) + ".bin";
    okra_test::write_file(path, image);
    return path;
}

// Channel 0 as a held sine: MULT 1 on both operators (sustained), operator
// 1 silent, F-number 580 in block 4 (440 Hz), keyed on.
Regs tone(void)
{
    return {{0x20, 0x21}, {0x23, 0x21}, {0x40, 0x3f}, {0x43, 0x00}, {0x60, 0xf0}, {0x63, 0xf0},
            {0x80, 0x00}, {0x83, 0x00}, {0xc0, 0x01}, {0xa0, 0x44}, {0xb0, 0x32}};
}

Regs operator+(Regs a, const Regs &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The figures of "sox FILE -n EFFECTS stat".
std::map<std::string, double> sox_stat(const std::string &wav, const std::string &effects)
{
    std::string out = wav + ".stat";
    std::string cmd = "sox '" + wav + "' -n " + effects + " stat > '" + out + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << okra_test::read_file(out);
    std::map<std::string, double> figures;
    std::string text = okra_test::read_file(out);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string key = line.substr(0, colon);
            while (!key.empty() && key.back() == ' ') {
                key.pop_back();
            }
            figures[key] = std::atof(line.c_str() + colon + 1);
        }
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    return figures;
}

// The channel and span that `effects` pick, converted by sox to raw 16-bit
// samples at 48000 Hz.
std::vector<int16_t> samples(const std::string &wav, const std::string &effects)
{
    std::string raw = wav + ".raw";
    std::string cmd = "sox '" + wav + "' -t s16 -r 48000 '" + raw + "' " + effects + " 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string d = okra_test::read_file(raw);
    std::vector<int16_t> s(d.size() / 2);
    for (size_t i = 0; i < s.size(); i++) {
        s[i] = (int16_t)((uint8_t)d[2 * i] | ((uint8_t)d[2 * i + 1] << 8));
    }
    return s;
}

// Periods per second: crossings of the mean upwards, with hysteresis
// (steps and harmonics do not count twice). The effects pick one channel.
double frequency(const std::string &wav, const std::string &effects = "remix 1 trim 1")
{
    std::vector<int16_t> s = samples(wav, effects);
    if (s.empty()) {
        return 0.0;
    }
    double mean = 0, sq = 0;
    for (int16_t v : s) {
        mean += v;
    }
    mean /= (double)s.size();
    for (int16_t v : s) {
        sq += (v - mean) * (v - mean);
    }
    double h = 0.3 * std::sqrt(sq / (double)s.size());
    int n = 0, first = -1, last = -1;
    bool low = false;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] - mean < -h) {
            low = true;
        } else if (low && s[i] - mean > h) {
            low = false;
            first = first < 0 ? (int)i : first;
            last = (int)i;
            n++;
        }
    }
    return n > 1 ? (n - 1) * 48000.0 / (last - first) : 0.0;
}

double rms(const std::string &wav, const std::string &effects)
{
    return sox_stat(wav, effects)["RMS     amplitude"];
}

TEST(SfxSoundExpanderRun, ToneRecordsAt440HzOnBothChips)
{
    std::string dir = okra_test::make_temp_dir("sfxtone");
    std::string program = opl_program(dir, tone());
    for (const char *type : {"3526", "3812"}) {
        std::string wav = dir + "/" + type + ".wav";
        auto r = run({"-sfxse", "-sfxsetype", type, "-cart8", program, "-soundrecdev", "wav",
                      "-soundrecarg", wav});
        ASSERT_TRUE(okra_test::file_exists(wav)) << r.out << r.err;
        EXPECT_NEAR(frequency(wav), 440.0, 4.4) << type;
        EXPECT_GT(rms(wav, "trim 1"), 0.02) << type;
    }
}

TEST(SfxSoundExpanderRun, WaveformSelectNeedsTheYm3812AndItsEnableBit)
{
    // Operator 2 on the absolute sine sounds an octave up.
    struct Case {
        const char *type;
        Regs before;
        double hz;
    };
    const Case cases[] = {
        {"3812", {{0x01, 0x20}, {0xe3, 0x02}}, 880.0},
        {"3812", {{0xe3, 0x02}}, 440.0},
        {"3812", {{0xe3, 0x02}, {0x01, 0x20}}, 440.0},
        {"3526", {{0x01, 0x20}, {0xe3, 0x02}}, 440.0},
    };
    std::string dir = okra_test::make_temp_dir("sfxwave");
    int n = 0;
    for (const Case &c : cases) {
        std::string wav = dir + "/w" + std::to_string(n++) + ".wav";
        auto r = run({"-sfxse", "-sfxsetype", c.type, "-cart8", opl_program(dir, c.before + tone()),
                      "-soundrecdev", "wav", "-soundrecarg", wav});
        ASSERT_TRUE(okra_test::file_exists(wav)) << r.out << r.err;
        EXPECT_NEAR(frequency(wav), c.hz, c.hz / 100) << "case " << n;
    }
}

TEST(SfxSoundExpanderRun, ChipTypeChangeClearsTheChipOtherReinitsKeepIt)
{
    // At about one second the monitor changes a setting; the second half of
    // the recording is silent only when the chip was created anew.
    struct Case {
        const char *command;
        bool silent_after;
    };
    const Case cases[] = {
        {"resourceset \"SFXSoundExpanderChip\" \"3812\"", true},
        {"resourceset \"SidModel\" \"0\"", false},  // the sound core re-initialises its chips
    };
    std::string dir = okra_test::make_temp_dir("sfxswitch");
    std::string program = opl_program(dir, tone());
    int n = 0;
    for (const Case &c : cases) {
        std::string wav = dir + "/s" + std::to_string(n++) + ".wav";
        auto r = run({"-sfxse", "-cart8", program, "-soundrecdev", "wav", "-soundrecarg", wav,
                      "-testmon", "1000000", c.command},
                     "2200000");
        ASSERT_TRUE(okra_test::file_exists(wav)) << r.out << r.err;
        EXPECT_GT(rms(wav, "trim 0.5 0.4"), 0.02) << c.command;
        double after = rms(wav, "trim 1.4");
        if (c.silent_after) {
            EXPECT_LT(after, 0.001) << c.command;
        } else {
            EXPECT_GT(after, 0.02) << c.command;
            EXPECT_NEAR(frequency(wav, "remix 1 trim 1.4"), 440.0, 4.4) << c.command;
        }
    }
}

TEST(SfxSoundExpanderRun, StatusShowsTimerAIrq)
{
    std::string dir = okra_test::make_temp_dir("sfxtimer");
    struct Case {
        Regs regs;
        int status;
    };
    const Case cases[] = {
        {{{0x02, 0xff}, {0x04, 0x80}, {0x04, 0x01}}, 0xc6},
        // masked after the start: the timer runs on, the flag is hidden
        {{{0x02, 0xff}, {0x04, 0x80}, {0x04, 0x01}, {0x04, 0x40}}, 0x06},
        {{{0x02, 0xff}, {0x04, 0x80}}, 0x06},  // never started
    };
    for (const Case &c : cases) {
        auto r = run({"-sfxse", "-cart8", opl_program(dir, c.regs, 1)}, "3000000");
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
    }
}

TEST(DigimaxRun, SquareWaveOnVoice0IsLeftOnly)
{
    std::string dir = okra_test::make_temp_dir("digimax");
    std::string wav = dir + "/d.wav";
    auto r = run({"-digimax", "-cart8", okra_test::fixture("cart", "digimax_square"), "-soundoutput",
                  "2", "-soundrecdev", "wav", "-soundrecarg", wav});
    ASSERT_TRUE(okra_test::file_exists(wav)) << r.out << r.err;
    EXPECT_GT(rms(wav, "remix 1 trim 1"), 0.05);
    EXPECT_LT(rms(wav, "remix 2 trim 1"), 0.001);
    EXPECT_NEAR(frequency(wav), 440.0, 30.0);
}

TEST(SfxSoundSamplerRun, SampledToneIsCopiedToTheDac)
{
    std::string dir = okra_test::make_temp_dir("sfxss");
    std::string in = dir + "/in.wav", wav = dir + "/out.wav";
    std::string cmd = "sox -n -r 44100 -c 1 -b 16 '" + in + "' synth 4 sine 440 vol 0.8";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto r = run({"-sfxss", "-samplerdev", "0", "-samplename", in, "-cart8",
                  okra_test::fixture("cart", "sfx_sampler_copy"), "-soundrecdev", "wav",
                  "-soundrecarg", wav});
    ASSERT_TRUE(okra_test::file_exists(wav)) << r.out << r.err;
    EXPECT_NEAR(frequency(wav), 440.0, 4.4);
    EXPECT_GT(rms(wav, "trim 1"), 0.05);
}

// A module's version in a snapshot file, -1 when it is missing.
int module_minor(const std::string &path, const char *name)
{
    uint8_t major = 0, minor = 0;
    snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
    if (s == nullptr) {
        return -2;
    }
    snapshot_module_t *m = snapshot_module_open(s, name, &major, &minor);
    int v = m != nullptr ? minor : -1;
    if (m != nullptr) {
        snapshot_module_close(m);
    }
    snapshot_close(s);
    return v;
}

TEST(SoundCartSnapshots, ModulesCarryTheSoundIntoAFreshOkra)
{
    std::string dir = okra_test::make_temp_dir("sndsnap");
    std::string in = dir + "/in.wav";
    std::string cmd = "sox -n -r 44100 -c 1 -b 16 '" + in + "' synth 6 sine 440 vol 0.8";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string digimax = dir + "/digimax.bin";
    std::string image = okra_test::read_file(okra_test::fixture("cart", "digimax_square"));
    image[0x1ff0] = 0x20;  // voice 0 at $DF20
    image[0x1ff1] = (char)0xdf;
    okra_test::write_file(digimax, image);
    struct Case {
        const char *module;
        int minor;
        std::vector<std::string> first;   // the run that dumps
        std::vector<std::string> second;  // the fresh one that reads it
        double hz;
        std::string channel;  // sox remix of the measured channel
    };
    const std::vector<Case> cases = {
        {"CARTSFXSE", 1,
         {"-sfxse", "-sfxsetype", "3812", "-cart8",
          opl_program(dir, Regs{{0x01, 0x20}, {0xe3, 0x02}} + tone())},
         {}, 880.0, "remix 1 "},
        {"CARTDIGIMAX", 0, {"-digimax", "-digimaxbase", "0xdf20", "-cart8", digimax}, {}, 440.0,
         "remix 1 "},
        {"CARTSFXSS", 1,
         {"-sfxss", "-samplerdev", "0", "-samplename", in, "-cart8",
          okra_test::fixture("cart", "sfx_sampler_copy")},
         {"-samplerdev", "0", "-samplename", in}, 440.0, "remix 1 "},
    };
    for (const Case &c : cases) {
        std::string snap = dir + "/" + c.module + ".vsf";
        std::vector<std::string> first = c.first;
        first.insert(first.end(), {"-testdump", "60", snap});
        auto r1 = run(first, "1500000");
        ASSERT_EQ(module_minor(snap, c.module), c.minor) << c.module << r1.out << r1.err;
        std::string wav = dir + "/" + c.module + ".wav";
        std::vector<std::string> second = c.second;
        second.insert(second.end(), {"-soundoutput", "2", "-testundump", "10", snap, "-soundrecdev",
                                     "wav", "-soundrecarg", wav});
        auto r2 = run(second, "2500000");
        ASSERT_TRUE(okra_test::file_exists(wav)) << r2.out << r2.err;
        EXPECT_NEAR(frequency(wav, c.channel + "trim 1"), c.hz, c.hz / 50) << c.module << r2.out;
        EXPECT_GT(rms(wav, c.channel + "trim 1"), 0.02) << c.module;
        // Read back in the fresh okra, the module is written again.
        std::string again = dir + "/" + c.module + "2.vsf";
        second.insert(second.end(), {"-testdump", "40", again});
        run(second, "2500000");
        EXPECT_EQ(module_minor(again, c.module), c.minor) << c.module;
    }
}

}  // namespace
