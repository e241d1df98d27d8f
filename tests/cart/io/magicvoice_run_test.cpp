// The real program with the Magic Voice test ROM: the map after reset, and
// speech fed through the FIFO, recorded at normal speed and measured, with
// the end of speech reaching the program as an NMI through the TPI.
#include <gtest/gtest.h>

#include <cstdlib>

#include "crt_builder.h"
#include "support/screen_text.h"
#include "support/test_support.h"

namespace {

using crt_test::Bytes;

constexpr int kFormat0Bits[12] = {6, 6, 6, 5, 5, 5, 3, 3, 3, 2, 2, 2};

Bytes rom(void)
{
    std::string s = okra_test::read_file(okra_test::fixture("cart", "magicvoice"));
    EXPECT_EQ(s.size(), 0x4000u);
    s.resize(0x4000);
    return Bytes(s.begin(), s.end());
}

// The ROM speaking `frames` voiced frames of the pitch, then the end frame
// (zero energy, flag 1); one nibble a byte at $A100, the count at $A0FE.
Bytes speaking_rom(int frames, int pitch)
{
    std::vector<uint8_t> bits;
    auto field = [&](int value, int width) {
        for (int b = 0; b < width; b++) {
            bits.push_back((uint8_t)((value >> b) & 1));
        }
    };
    for (int f = 0; f < frames; f++) {
        int fields[12] = {40, pitch, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < 12; i++) {
            field(fields[i], kFormat0Bits[i]);
        }
    }
    field(0, 6);
    field(1, 1);
    while (bits.size() % 4 != 0) {
        bits.push_back(0);
    }
    Bytes image = rom();
    size_t count = bits.size() / 4;
    EXPECT_LT(0x100 + count, 0x2000u);
    for (size_t i = 0; i < count; i++) {
        image[0x100 + i] = (uint8_t)(bits[4 * i] | bits[4 * i + 1] << 1 | bits[4 * i + 2] << 2
                                     | bits[4 * i + 3] << 3);
    }
    image[0xfe] = (uint8_t)(count & 0xff);
    image[0xff] = (uint8_t)(count >> 8);
    image[0x2004] = 1;  // speak
    return image;
}

std::string put(const Bytes &b, const std::string &dir)
{
    std::string path = dir + "/mv.bin";
    okra_test::write_file(path, crt_test::text(b));
    return path;
}

okra_test::RunResult run(std::vector<std::string> extra, const char *cycles)
{
    std::vector<std::string> args{"-console", "-default", "-directory", okra_test::testdata("roms"),
                                  "-debugcart", "-limitcycles", cycles, "-sounddev", "dummy"};
    args.insert(args.end(), extra.begin(), extra.end());
    return okra_test::run_okra(args);
}

// The recording as 8000 Hz mono samples (converted by sox).
std::vector<int16_t> samples_8k(const std::string &wav)
{
    std::string raw = wav + ".raw";
    std::string cmd = "sox '" + wav + "' -t raw -r 8000 -e signed -b 16 -c 1 '" + raw + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string d = okra_test::read_file(raw);
    std::vector<int16_t> s(d.size() / 2);
    for (size_t i = 0; i < s.size(); i++) {
        s[i] = (int16_t)((uint8_t)d[2 * i] | (uint8_t)d[2 * i + 1] << 8);
    }
    return s;
}

// The period in samples: the first autocorrelation peak within 90% of the
// strongest one, over n samples from `from` with the mean removed.
int period_of(const std::vector<int16_t> &s, size_t from, size_t n)
{
    double mean = 0.0;
    for (size_t i = from; i < from + n + 400; i++) {
        mean += s[i];
    }
    mean /= (double)(n + 400);
    std::vector<double> c(400, 0.0);
    double best = 0.0;
    for (size_t lag = 4; lag < 400; lag++) {
        for (size_t i = from; i < from + n; i++) {
            c[lag] += (s[i] - mean) * (s[i + lag] - mean);
        }
        best = std::max(best, c[lag]);
    }
    for (size_t lag = 5; lag < 399; lag++) {
        if (c[lag] >= 0.9 * best && c[lag] >= c[lag - 1] && c[lag] >= c[lag + 1]) {
            return (int)lag;
        }
    }
    return 0;
}

TEST(MagicVoiceRun, AfterResetItsRomRunsWithRamAt8000)
{
    std::string dir = okra_test::make_temp_dir("mvrun");
    std::string image = put(rom(), dir);
    // Through the attach option and through the two settings' options.
    for (auto args : {std::vector<std::string>{"-cartmv", image},
                      std::vector<std::string>{"-magicvoiceimage", image, "-magicvoice"}}) {
        args.push_back("-warp");
        auto r = run(args, "3000000");
        EXPECT_EQ(r.status, 0x11) << r.out << r.err;
    }
    // Without an image the option is refused and says why: start-up ends
    // as it does for the other cartridges that need an image.
    auto r = run({"-magicvoice", "-warp"}, "300000");
    EXPECT_EQ(r.status, 255) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("No Magic Voice image set"), std::string::npos) << r.out;
}

TEST(MagicVoiceRun, VoicedFramesSoundAtTheirPitchAndTheEndRaisesTheNmi)
{
    for (int pitch : {20, 40}) {
        std::string dir = okra_test::make_temp_dir("mvspeak");
        std::string wav = dir + "/speech.wav";
        std::vector<std::string> args{"-cartmv", put(speaking_rom(60, pitch), dir),
                                      "-soundrecdev", "wav", "-soundrecarg", wav};
        auto r = run(args, "4000000");
        // The chip runs as the sound core asks for samples; on a badly
        // overloaded host the core may give up its device, and the speech
        // stops. Such a run is made once more.
        if (r.status != 0x04) {
            r = run(args, "4000000");
        }
        // The NMI handler reports register 7: end of speech, not playing.
        ASSERT_EQ(r.status, 0x04) << r.out << r.err;
        auto s = samples_8k(wav);
        // The start delay (66 ms) and the first frames, then half a second.
        size_t from = 8000 * 3 / 10;
        ASSERT_GT(s.size(), from + 4000 + 400) << pitch;
        EXPECT_EQ(period_of(s, from, 4000), pitch) << "fundamental " << 8000 / pitch << " Hz";
    }
}

TEST(MagicVoiceRun, ASnapshotIsRefusedAndTheOldFileKept)
{
    std::string dir = okra_test::make_temp_dir("mvsnap");
    std::string snap = dir + "/old.vsf";
    okra_test::write_file(snap, "an older snapshot");
    auto r = run({"-cartmv", put(speaking_rom(60, 40), dir), "-warp", "-testdump", "5", snap},
                 "400000");
    EXPECT_NE((r.out + r.err).find("writing the snapshot '" + snap + "' failed (error 28)"),
              std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(okra_test::read_file(snap), "an older snapshot");
}

TEST(MagicVoiceRun, WithNoCartridgeMappedBasicStarts)
{
    std::string dir = okra_test::make_temp_dir("mvbasic");
    Bytes image = rom();
    image[0x2004] = 2;  // hand over to the KERNAL
    std::string shot = dir + "/screen.png";
    auto r = run({"-cartmv", put(image, dir), "-warp", "-exitscreenshot", shot}, "4000000");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    okra_test::Picture picture;
    ASSERT_TRUE(okra_test::load_png(shot, picture)) << r.out;
    std::string chargen = okra_test::read_file(okra_test::testdata("roms/C64/chargen-901225-01.bin"));
    okra_test::ScreenText text;
    ASSERT_TRUE(okra_test::read_screen_text(
        picture, std::vector<uint8_t>(chargen.begin(), chargen.end()), text));
    EXPECT_NE(text.rows[1].find("**** COMMODORE 64 BASIC V2 ****"), std::string::npos);
    EXPECT_NE(text.rows[3].find("64K RAM SYSTEM  38911 BASIC BYTES FREE"), std::string::npos);
    EXPECT_EQ(text.rows[5].substr(0, 6), "READY.");
}

}  // namespace
