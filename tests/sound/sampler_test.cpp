// The sampler's file input: sox-made files of every format, each header
// check, the files that must not load, and playback in step with the clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "sound/file_sampler.h"
#include "sound/sampler.h"
#include "support/test_support.h"

namespace {

// Builds audio files, some with the external sox program and some byte by byte in memory, gives
// them to file_sampler_parse, and checks either the rate, the channels and the 8-bit samples
// centred on 128, or the text of the refusal. The playback tests go through the settings instead:
// SampleName names the file, sampler_start opens the input, and sampler_get_sample answers for the
// moment held in maincpu_clock. Their expected values come from parsing the same file separately
// and indexing the result. The settings are global, so a fixture sets them up and shuts them down
// around each playback test.
std::vector<uint8_t> bytes(const std::string &s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// A 1-second file of a 500 Hz sine at 8000 Hz, made by sox.
std::string sox_file(const std::string &name, const std::string &format_args, int channels = 1)
{
    std::string path = okra_test::make_temp_dir("sox") + "/" + name;
    // sox takes the container from the extension of `name`. The rate, the channels and
    // `format_args` stand before the output path and so describe the output file.
    std::string cmd = "sox -n -r 8000 -c " + std::to_string(channels) + " " + format_args + " '"
                      + path + "' synth 1 sine 500 vol 0.5 2>/dev/null";
    // An EXPECT, because the ASSERT macros return without a value and do not compile in a function
    // that returns a string.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return path;
}

struct SoxCase {
    const char *name;
    const char *args;
    int channels;
};

class SoxFiles : public ::testing::TestWithParam<SoxCase> {};

TEST_P(SoxFiles, LoadAsEightBitSamples)
{
    const SoxCase &c = GetParam();
    auto data = bytes(okra_test::read_file(sox_file(c.name, c.args, c.channels)));
    file_sampler_audio a;
    std::string error;
    // Two channels are asked for in every case, so a mono file has to leave `right` empty by
    // itself.
    ASSERT_TRUE(file_sampler_parse(data.data(), data.size(), 2, a, error)) << error;
    EXPECT_EQ(a.rate, 8000u);
    EXPECT_EQ(a.channels, unsigned(c.channels));
    EXPECT_NEAR(double(a.left.size()), 8000.0, 2.0);
    EXPECT_EQ(a.right.empty(), c.channels == 1);
    // A sine at half level: around 128, reaching about 64 above and below.
    int lo = 255, hi = 0;
    for (uint8_t v : a.left) {
        lo = std::min<int>(lo, v);
        hi = std::max<int>(hi, v);
    }
    // 500 Hz at 8000 Hz is 16 samples a period, so the peaks themselves are sampled: 128 + 64 =
    // 192 and 128 - 64 = 64. The leeway of 8 takes up the rounding of the coarser encodings.
    EXPECT_NEAR(hi, 192, 8) << c.name;
    EXPECT_NEAR(lo, 64, 8) << c.name;
}

// Each row runs as a test of its own. The same sine goes through integer, floating-point and
// companded encodings and is held to the same bounds.
INSTANTIATE_TEST_SUITE_P(
    Formats, SoxFiles,
    ::testing::Values(SoxCase{"a.wav", "-b 16", 1}, SoxCase{"b.wav", "-b 8", 1},
                      SoxCase{"c.wav", "-b 16", 2}, SoxCase{"d.wav", "-e floating-point -b 32", 1},
                      SoxCase{"e.wav", "-e a-law", 1}, SoxCase{"f.wav", "-e u-law", 1},
                      SoxCase{"g.aiff", "-b 16", 1}, SoxCase{"h.aiff", "-b 24", 2},
                      SoxCase{"i.aifc", "-e floating-point -b 32", 1},
                      SoxCase{"j.aifc", "-e a-law", 1}, SoxCase{"k.aifc", "-e u-law", 1},
                      SoxCase{"l.8svx", "", 1},
                      SoxCase{"n.voc", "-b 8", 1}));

// Writes the fields as given, without checking them against each other, so that a caller can make
// a header that contradicts itself. Only the two sizes, of the data and of the whole file, are
// worked out here.
std::vector<uint8_t> wav_header(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t byte_rate,
                                uint16_t align, uint16_t bits, uint32_t fmt_size,
                                const std::vector<uint8_t> &data)
{
    std::vector<uint8_t> f;
    auto s = [&](const char *t) {
        for (int i = 0; i < 4; ++i) {
            f.push_back(uint8_t(t[i]));
        }
    };
    // Low byte first, and w32 sends its low half first, as RIFF wants it.
    auto w16 = [&](uint32_t v) { f.push_back(uint8_t(v)), f.push_back(uint8_t(v >> 8)); };
    auto w32 = [&](uint32_t v) { w16(v), w16(v >> 16); };
    s("RIFF");
    w32(0);
    s("WAVE");
    s("fmt ");
    w32(fmt_size);
    w16(tag), w16(channels), w32(rate), w32(byte_rate), w16(align), w16(bits);
    // The fields above fill 16 bytes; a longer fmt chunk is padded with zeros to the size it
    // claims.
    for (uint32_t i = 16; i < fmt_size; ++i) {
        f.push_back(0);
    }
    s("data");
    w32(uint32_t(data.size()));
    f.insert(f.end(), data.begin(), data.end());
    // The RIFF size leaves out the tag and the size field itself. With a 16-byte fmt chunk and 100
    // data bytes the file has 144 bytes, and 136 is stored over the 0 written above.
    uint32_t total = uint32_t(f.size() - 8);
    std::memcpy(&f[4], &total, 4);
    return f;
}

// `message` is only a part of the expected error text; `what` names the case when a check fails.
struct BadCase {
    const char *what;
    std::vector<uint8_t> file;
    const char *message;
};

void append(std::vector<uint8_t> &f, std::initializer_list<int> list)
{
    for (int v : list) {
        f.push_back(uint8_t(v));
    }
}

// The 19 characters and 7 bytes put the block at offset 26. Nothing is added behind it, so a
// caller that wants a terminator puts it into `block`.
std::vector<uint8_t> voc_with_block(const std::vector<uint8_t> &block)
{
    std::vector<uint8_t> f = bytes("Creative Voice File");
    append(f, {0x1a, 0x1a, 0x00, 0x14, 0x01, 0x1f, 0x11});
    for (uint8_t v : block) {
        f.push_back(v);
    }
    return f;
}

// `ext` has to be the 10 bytes of an 80-bit extended float: the COMM length of 18 counts them with
// the 8 bytes of channels, frames and bits before them.
std::vector<uint8_t> aiff_with_rate(std::initializer_list<int> ext)
{
    std::vector<uint8_t> f = bytes("FORMxxxxAIFFCOMM");
    append(f, {0, 0, 0, 18, 0, 1, 0, 0, 0, 4, 0, 16});
    append(f, ext);
    for (char c : std::string("SSND")) {
        f.push_back(uint8_t(c));
    }
    append(f, {0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
    uint32_t n = uint32_t(f.size() - 8);
    // AIFF is big-endian, so the size goes over the xxxx with its high byte first: 62 bytes in all
    // give 54.
    f[4] = uint8_t(n >> 24), f[5] = uint8_t(n >> 16), f[6] = uint8_t(n >> 8), f[7] = uint8_t(n);
    return f;
}

}  // namespace

TEST(SamplerFile, HeaderChecksRefuseWithTheirMessages)
{
    std::vector<uint8_t> pcm(100, 0x80);
    auto wrong_size = wav_header(1, 1, 8000, 8000, 1, 8, 16, pcm);
    // Turns the right size, 136, into 137.
    wrong_size[4] ^= 1;
    auto not_wave = wav_header(1, 1, 8000, 8000, 1, 8, 16, pcm);
    not_wave[8] = 'X';
    // The WAV rows mostly spoil one relation each. In "align", 16000 bytes a second at 8000 Hz
    // make 2 bytes a frame, but the header says 1. In "rate wraps", 0x80000000 times 2 bytes is
    // 2^32, which is 0 in 32 bits and so agrees with the byte rate of 0. The negative AIFF rate is
    // -8000: exponent 0x400b stands for 2^12, times 1.953125.
    const BadCase cases[] = {
        {"unknown", bytes("just some text"), "filetype was not handled."},
        {"riff size", wrong_size, "header reported size not what was expected"},
        {"wave", not_wave, "WAVE not found at expected header position"},
        {"fmt size 20", wav_header(1, 1, 8000, 8000, 1, 8, 20, pcm), "unexpected chunk size  0 0 014"},
        {"format", wav_header(2, 1, 8000, 8000, 1, 8, 16, pcm), "unexpected audio format :  0 2"},
        {"channels", wav_header(1, 3, 8000, 24000, 3, 8, 16, pcm), "unexpected amount of audio channels : 3"},
        {"rate 0", wav_header(1, 1, 0, 8000, 1, 8, 16, pcm), "audio rate is 0"},
        {"rate wraps", wav_header(1, 2, 0x80000000u, 0, 2, 8, 16, pcm), "audio rate is 0"},
        {"widths 0", wav_header(1, 1, 8000, 0, 0, 0, 16, pcm), "unhandled audio type"},
        {"align", wav_header(1, 1, 8000, 16000, 1, 16, 16, pcm), "does not match second instance"},
        {"bits", wav_header(1, 1, 8000, 16000, 2, 8, 16, pcm), "does not match real instance"},
        {"40 bits", wav_header(1, 1, 8000, 40000, 5, 40, 16, pcm), "unhandled audio type"},
        {"empty data", wav_header(1, 1, 8000, 8000, 1, 8, 16, {}), "no whole sample"},
        {"float 16", wav_header(3, 1, 8000, 16000, 2, 16, 16, pcm), "Unhandled float format : 16"},
        {"aiff infinite rate", aiff_with_rate({0x7f, 0xff, 0x80, 0, 0, 0, 0, 0, 0, 0}), "COMM audio rate is 0"},
        {"aiff negative rate", aiff_with_rate({0xc0, 0x0b, 0xfa, 0, 0, 0, 0, 0, 0, 0}), "COMM audio rate is 0"},
        {"aiff huge rate", aiff_with_rate({0x40, 0x7f, 0xfa, 0, 0, 0, 0, 0, 0, 0}), "COMM audio rate is 0"},
        {"voc signature", bytes("Creative Voice File....................."), "Voc file $1A signature not found"},
        {"voc empty sound", voc_with_block({1, 2, 0, 0, 0x83, 0, 0}), "no whole sample"},
        {"voc no sound", voc_with_block({0}), "unhandled audio type"},
        {"voc block type", voc_with_block({12, 0, 0, 0}), "Unknown VOC block type :  C"},
        {"voc silence first", voc_with_block({3, 3, 0, 0, 10, 0, 0x83}), "before any information headers"},
    };
    for (const BadCase &c : cases) {
        file_sampler_audio a;
        std::string error;
        EXPECT_FALSE(file_sampler_parse(c.file.data(), c.file.size(), 1, a, error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        // A refused file must not leave samples behind, even when the fault lies after a valid
        // start.
        EXPECT_TRUE(a.left.empty()) << c.what;
    }
}

TEST(SamplerFile, ConversionsOfTheSampleBytes)
{
    // 16-bit stereo opened for one channel: the left sample's high byte + 128.
    std::vector<uint8_t> pcm = {0x34, 0x12, 0x00, 0x80, 0xff, 0x7f, 0x00, 0x00};
    // A fmt chunk of 18 bytes has to be accepted, whereas the 20 bytes in the refusal test are
    // not.
    auto f = wav_header(1, 2, 8000, 32000, 4, 16, 18, pcm);
    file_sampler_audio a;
    std::string error;
    ASSERT_TRUE(file_sampler_parse(f.data(), f.size(), 1, a, error)) << error;
    ASSERT_EQ(a.left.size(), 2u);
    EXPECT_EQ(a.left[0], 0x92);
    EXPECT_EQ(a.left[1], 0xff);
    EXPECT_TRUE(a.right.empty());
    // The same bytes opened for two channels: the right sample 0x8000 has the high byte 0x80, and
    // adding 128 wraps it to 0x00, the lowest level.
    ASSERT_TRUE(file_sampler_parse(f.data(), f.size(), 2, a, error));
    EXPECT_EQ(a.right[0], 0x00);
    // A VOC type-1 block of 8000 bytes of A-law: 8000 samples.
    std::vector<uint8_t> block;
    // The length 0x001f42 is 8002: the rate byte, the codec byte and 8000 samples.
    append(block, {1, 0x42, 0x1f, 0, 0x83, 6});
    block.resize(6 + 8000, 0xd5);
    block.push_back(0);  // terminator
    auto v = voc_with_block(block);
    ASSERT_TRUE(file_sampler_parse(v.data(), v.size(), 1, a, error)) << error;
    EXPECT_EQ(a.left.size(), 8000u);
    // 256 - 0x83 is 125, and 1000000 / 125 gives 8000 Hz.
    EXPECT_EQ(a.rate, 1000000u / (256 - 0x83));
}

class SamplerPlayback : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings store has to exist before the log and the sampler register with it;
        // TearDown stops the sampler before taking that store away.
        resources_init("C64");
        ASSERT_EQ(log_resources_init(), 0);
        ASSERT_EQ(sampler_resources_init(), 0);
        ASSERT_EQ(resources_set_int("SamplerDevice", 0), 0);
    }
    void TearDown() override
    {
        sampler_stop();
        // The gain lives on in the module past its settings.
        resources_set_int("SamplerGain", 100);
        sampler_resources_shutdown();
        resources_shutdown();
    }
};

TEST_F(SamplerPlayback, FollowsTheClockAndTheGain)
{
    std::string path = sox_file("p.wav", "-b 16");
    ASSERT_EQ(resources_set_string("SampleName", path.c_str()), 0);
    sampler_start(1, "test sampler");
    sampler_reset();
    // 312 raster lines of 63 cycles, one PAL frame.
    const uint64_t cpf = 19656;
    auto data = bytes(okra_test::read_file(path));
    file_sampler_audio ref;
    std::string error;
    // Parsed for one channel, as sampler_start asks below for one, so that `ref` can be indexed
    // for the expected samples.
    ASSERT_TRUE(file_sampler_parse(data.data(), data.size(), 1, ref, error));
    maincpu_clock = 10 * cpf;
    EXPECT_EQ(sampler_get_sample(0), ref.left[0]);
    // Half a frame later: 80 samples on (8000 Hz at 50 frames a second).
    maincpu_clock = 10 * cpf + cpf / 2;
    EXPECT_EQ(sampler_get_sample(0), ref.left[80]);
    // Three frames on: the frame base moved by 3 x 160 samples.
    maincpu_clock = 13 * cpf;
    EXPECT_EQ(sampler_get_sample(0), ref.left[480]);
    // 50 frames make the whole second: it starts over.
    maincpu_clock = 60 * cpf;
    EXPECT_EQ(sampler_get_sample(0), ref.left[0]);
    uint8_t plain = sampler_get_sample(0);
    ASSERT_EQ(resources_set_int("SamplerGain", 200), 0);
    // The gain works on the distance from 128 and saturates: 192 is 64 above, doubled 128, held at
    // 127, and comes out as 255.
    int doubled = (int(plain) - 128) * 2;
    doubled = std::max(-128, std::min(127, doubled));
    EXPECT_EQ(sampler_get_sample(0), uint8_t(doubled + 128));
    EXPECT_EQ(resources_set_int("SamplerGain", 201), -1);
}

TEST_F(SamplerPlayback, BadFileAnswersSilence)
{
    std::string path = okra_test::make_temp_dir("bad") + "/bad.wav";
    okra_test::write_file(path, "RIFF\x04\x00\x00\x00WAVE");
    ASSERT_EQ(resources_set_string("SampleName", path.c_str()), 0);
    sampler_start(1, "test sampler");
    maincpu_clock = 12345;
    // 128 is the middle level, and as its distance from 128 is 0, the doubled gain below cannot
    // move it.
    EXPECT_EQ(sampler_get_sample(0), 128);
    ASSERT_EQ(resources_set_int("SamplerGain", 200), 0);
    EXPECT_EQ(sampler_get_sample(0), 128);
}
