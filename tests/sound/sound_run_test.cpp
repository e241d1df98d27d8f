// The whole machine from the command line: BASIC pokes the SID, the sound
// core records what it plays, and the recordings are read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Triangle at FREQ $1D45 (440.03 Hz), full sustain, volume 15, on SID `base`.
std::string tone_pokes(int base, int freq = 0x1d45, int control = 17, int volume = 15)
{
    // The control register is poked last: its low bit is the gate, so the envelope starts when
    // volume, sustain and pitch are already set. Bit 4 of `control` picks the triangle (17 = 16 +
    // 1), bit 5 the sawtooth (33 = 32 + 1).
    char buf[200];
    // With the defaults on the first SID this gives poke54296,15 up to poke54276,17, with $1D45
    // split into 69 and 29. That is 77 characters without spaces, just inside the 80 that BASIC
    // takes as one typed line, so two tones have to go on two lines.
    std::snprintf(buf, sizeof buf, "poke%d,%d:poke%d,0:poke%d,240:poke%d,%d:poke%d,%d:poke%d,%d",
                  base + 24, volume, base + 5, base + 6, base, freq & 0xff, base + 1, freq >> 8,
                  base + 4, control);
    return buf;
}

// Runs the emulator with the dummy playback device until `cycles` have passed. The default of
// 3600000 cycles is about 3.65 s at 985248 Hz, which leaves time to start up and type before the
// part that `tail` measures. A run that reaches the limit ends with status 1, so the tests expect
// 1 and not 0.
okra_test::RunResult run(const std::vector<std::string> &extra, const char *cycles = "3600000")
{
    std::vector<std::string> args{"-console", "-default", "-directory", okra_test::testdata("roms"),
                                  "-limitcycles", cycles, "-sounddev", "dummy"};
    // The caller's options come after the defaults, so that a repeated one, such as the -sounddev
    // of the dump test, can replace the default.
    args.insert(args.end(), extra.begin(), extra.end());
    return okra_test::run_okra(args);
}

struct Wav {
    int channels = 0;
    int rate = 0;
    std::vector<int16_t> samples;  // interleaved
};

// Reads 16-bit samples behind a 44-byte header at fixed offsets. On false, `samples` is untouched,
// but `channels` and `rate` may already be filled in.
bool read_wav(const std::string &path, Wav &w)
{
    std::string d = okra_test::read_file(path);
    if (d.size() < 44 || d.compare(0, 4, "RIFF") != 0 || d.compare(8, 4, "WAVE") != 0) {
        return false;
    }
    // The casts to uint8_t keep bytes from $80 up from turning negative. The rate 48000 is stored
    // as $80 $BB, read as 128 + 187 * 256.
    auto u16 = [&](size_t o) { return unsigned(uint8_t(d[o])) | (unsigned(uint8_t(d[o + 1])) << 8); };
    auto u32 = [&](size_t o) { return u16(o) | (u16(o + 2) << 16); };
    w.channels = int(u16(22));
    w.rate = int(u32(24));
    size_t n = u32(40) / 2;
    // The two sizes in the header must agree, which shows that the recorder filled them in to
    // match: 96000 bytes of samples need a RIFF size of 96036. The second test keeps the loop
    // below inside the file.
    if (u32(4) != u32(40) + 36 || 44 + n * 2 > d.size()) {
        return false;
    }
    w.samples.resize(n);
    for (size_t i = 0; i < n; ++i) {
        w.samples[i] = int16_t(u16(44 + 2 * i));
    }
    return true;
}

// One channel of the last `seconds` of the recording.
std::vector<int16_t> tail(const Wav &w, int channel, double seconds)
{
    std::vector<int16_t> out;
    // `w.channels` must not be zero here, so the recording must have been read successfully first.
    size_t frames = w.samples.size() / size_t(w.channels);
    // Capping at `frames` makes a short recording come back whole; without it the unsigned
    // subtraction would wrap around. At 48000 Hz, 0.6 seconds are 28800 frames.
    size_t from = frames - std::min(frames, size_t(seconds * w.rate));
    for (size_t i = from; i < frames; ++i) {
        out.push_back(w.samples[i * size_t(w.channels) + size_t(channel)]);
    }
    return out;
}

// Loudness as the deviation from the mean, so a constant offset in the SID output counts as
// silence: samples that are all 100 give 0. An empty vector gives no number, as it divides by
// zero.
double rms(const std::vector<int16_t> &s)
{
    double mean = 0, sq = 0;
    for (int16_t v : s) {
        mean += v;
    }
    mean /= double(s.size());
    for (int16_t v : s) {
        sq += (v - mean) * (v - mean);
    }
    return std::sqrt(sq / double(s.size()));
}

// Counts full swings, from clearly below the mean to clearly above it, and divides by the
// duration. In 0.6 s a 440 Hz tone makes about 264 swings, and 264 * 48000 / 28800 is 440. One
// swing more or less moves the result by 1.7 Hz, so the tolerances of the callers must be wider
// than that.
double frequency(const std::vector<int16_t> &s, int rate)
{
    double mean = 0;
    for (int16_t v : s) {
        mean += v;
    }
    mean /= double(s.size());
    // The dead band of 0.3 times the loudness on both sides of the mean keeps small ripples around
    // the mean from counting as extra swings.
    double h = 0.3 * rms(s);
    int n = 0;
    // Starting as not low means that a recording beginning in the upper half of a wave does not
    // count that partial wave.
    bool low = false;
    for (int16_t v : s) {
        if (v - mean < -h) {
            low = true;
        } else if (low && v - mean > h) {
            low = false;
            ++n;
        }
    }
    return n * double(rate) / double(s.size());
}

}  // namespace

// The logged times follow from the rate: a fragment of 128 samples at 48000 Hz lasts 2.67 ms, and
// twelve of them make the 32 ms buffer. The pass band of 21600 Hz is 90 percent of half the rate.
TEST(SoundRun, LogsTheDevicesAndTheEngine)
{
    auto r = run({}, "2000000");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Available sound devices: alsa sdl dummy dump fs wav voc iff aiff mp3 soundmovie"),
              std::string::npos);
    EXPECT_NE(r.out.find("Opened device `dummy', speed 48000Hz, fragment size 2.67ms, buffer size 32.00ms"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("CSID: MOS8580, filter on, sampling rate 48000Hz - resampling, pass to 21600Hz"),
              std::string::npos);
}

// A speed so high that the sound chips would get no sample a second, from
// the command line or from the settings file: the machine runs on to its
// cycle limit, and the log says what the sound core made of it.
TEST(SoundRun, SpeedsBeyondOneSampleASecondStillStart)
{
    const std::string dir = okra_test::make_temp_dir("speed");
    okra_test::write_file(dir + "/fast.rc",
                          "[Version]\nConfigVersion=3.10\n\n[C64]\nSpeed=10000000\n\n");
    struct Case {
        std::vector<std::string> args;
        const char *percent;
    };
    // At 48000 Hz a speed of 4800000 percent leaves exactly one sample a second, so 4800001 is the
    // first value past the edge. The smallest int is reported as 4294967296 percent, twice its
    // magnitude and too large for 32 bits, so the log text also checks that the value was not cut.
    const Case cases[] = {
        {{"-speed", "4800001"}, "4800001"},
        {{"-speed", "10000000"}, "10000000"},
        {{"-speed", "-2147483648"}, "4294967296"},
        {{"-config", dir + "/fast.rc"}, "10000000"},
    };
    for (const Case &c : cases) {
        auto r = run(c.args, "2000000");
        EXPECT_EQ(r.status, 1) << c.percent << "\n" << r.out << r.err;
        EXPECT_NE((r.out + r.err).find("cycle limit reached."), std::string::npos) << r.err;
        // An exception of this type that nobody catches would name itself on stderr.
        EXPECT_EQ(r.err.find("length_error"), std::string::npos) << r.err;
        const std::string said = std::string("Sound: Warning - Speed ") + c.percent
                                 + "% leaves less than one sample per second at 48000Hz: the "
                                   "sound chips run at 1Hz.";
        EXPECT_NE(r.out.find(said), std::string::npos) << said << "\n" << r.out;
    }
}

TEST(SoundRun, TriangleToneIsRecordedAt440Hz)
{
    std::string wav = okra_test::make_temp_dir("tone") + "/t.wav";
    // The doubled backslash passes a backslash and an n to -keybuf, not a newline character.
    auto r = run({"-soundrecdev", "wav", "-soundrecarg", wav, "-keybuf", tone_pokes(54272) + "\\n"});
    EXPECT_EQ(r.status, 1) << r.out;
    Wav w;
    ASSERT_TRUE(read_wav(wav, w)) << r.out;
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.rate, 48000);
    auto s = tail(w, 0, 0.6);
    // The tolerance is one percent, wide enough for the rounding to whole swings in `frequency`.
    EXPECT_NEAR(frequency(s, 48000), 440.03, 4.4);
    EXPECT_GT(rms(s), 1000.0);
}

// The sawtooth is gated on as for an audible tone, and the volume alone is zero. The limit of 30
// leaves room for residual noise but lies far below the 1000 that the audible tone must exceed.
TEST(SoundRun, VolumeZeroIsSilent)
{
    std::string wav = okra_test::make_temp_dir("quiet") + "/q.wav";
    auto r = run({"-soundrecdev", "wav", "-soundrecarg", wav, "-keybuf",
                  tone_pokes(54272, 0x1d45, 33, 0) + "\\n"});
    Wav w;
    ASSERT_TRUE(read_wav(wav, w)) << r.out;
    EXPECT_LT(rms(tail(w, 0, 0.6)), 30.0);
}

TEST(SoundRun, TwoSidsPlayLeftAndRight)
{
    std::string wav = okra_test::make_temp_dir("stereo") + "/s.wav";
    // SID 1 at 440 Hz, SID 2 (at $D420) at 880 Hz.
    auto r = run({"-sidextra", "1", "-sid2address", "0xd420", "-soundrecdev", "wav",
                  "-soundrecarg", wav, "-keybuf",
                  tone_pokes(54272) + "\\n" + tone_pokes(54304, 0x3a8a) + "\\n"});
    Wav w;
    ASSERT_TRUE(read_wav(wav, w)) << r.out;
    ASSERT_EQ(w.channels, 2);
    EXPECT_NEAR(frequency(tail(w, 0, 0.5), 48000), 440.0, 5.0);
    EXPECT_NEAR(frequency(tail(w, 1, 0.5), 48000), 880.0, 9.0);
}

struct Format {
    const char *device;
    const char *file;
    const char *extra_arg;  // sox input type for raw data, or nullptr
    int channels;
};

class Recorder : public ::testing::TestWithParam<Format> {};

TEST_P(Recorder, SoxReadsRateChannelsAndLength)
{
    const Format &f = GetParam();
    std::string dir = okra_test::make_temp_dir("rec");
    std::string path = dir + "/" + f.file;
    std::vector<std::string> args{"-soundrecdev", f.device, "-soundrecarg", path, "-keybuf",
                                  tone_pokes(54272) + "\\n"};
    // Without -soundoutput the recording is mono, so the option is added for the stereo rows.
    if (f.channels == 2) {
        args.insert(args.end(), {"-soundoutput", "2"});
    }
    auto r = run(args, "2500000");
    ASSERT_TRUE(okra_test::file_exists(path)) << r.out;
    EXPECT_NE(r.out.find(std::string("Sound: Opened recording device `") + f.device + "'\n"),
              std::string::npos)
        << r.out;
    std::string info = dir + "/info.txt";
    std::string in = std::string(f.extra_arg ? f.extra_arg : "") + " '" + path + "'";
    // Raw data has no header to report a rate or channel count, so for it the length alone is
    // checked, with the layout given to sox by hand.
    if (!f.extra_arg) {
        std::string cmd = "soxi " + in + " > '" + info + "' 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << okra_test::read_file(info);
        std::string text = okra_test::read_file(info);
        EXPECT_NE(text.find("Sample Rate    : 48000"), std::string::npos) << text;
        EXPECT_NE(text.find("Channels       : " + std::to_string(f.channels)), std::string::npos)
            << text;
    }
    // sox prints its statistics on stderr, so the redirection of both streams is needed to get
    // them into the file.
    std::string cmd = "sox " + in + " -n stat > '" + info + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << okra_test::read_file(info);
    std::string text = okra_test::read_file(info);
    // 2.5 million cycles at 985248 Hz: about 2.5 s of sound.
    auto pos = text.find("Length (seconds):");
    ASSERT_NE(pos, std::string::npos) << text;
    // 17 is the length of the label "Length (seconds):", and atof skips the blanks after it.
    double secs = std::atof(text.c_str() + pos + 17);
    EXPECT_NEAR(secs, 2.5, 0.15) << text;
}

INSTANTIATE_TEST_SUITE_P(Formats, Recorder,
                         ::testing::Values(Format{"wav", "a.wav", nullptr, 1},
                                           Format{"wav", "b.wav", nullptr, 2},
                                           Format{"aiff", "a.aiff", nullptr, 2},
                                           Format{"iff", "a.8svx", nullptr, 1},
                                           Format{"iff", "b.8svx", nullptr, 2},
                                           Format{"voc", "a.voc", nullptr, 2},
                                           Format{"fs", "a.raw",
                                                  "-t raw -r 48000 -e signed -b 16 -c 1", 1},
                                           Format{"mp3", "a.mp3", nullptr, 2}));

TEST(SoundRun, RefusedRecordingsLeavePlaybackOn)
{
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    std::string dir = okra_test::make_temp_dir("refused");
    const Case cases[] = {
        {{"-soundrate", "96000", "-soundrecdev", "aiff", "-soundrecarg", dir + "/x.aiff"},
         "initialization failed for device `aiff'."},
        {{"-soundoutput", "2", "-soundrecdev", "fs", "-soundrecarg", dir + "/x.raw"},
         "The recording device doesn't support current sound parameters"},
        {{"-soundrecdev", "dummy"}, "Recording device must be different from playback device"},
        {{"-soundrecdev", "nosuch"}, "Recording device nosuch doesn't exist!"},
    };
    // A refused recording must not turn sound off, which would show as "Sound=0" in the output.
    for (const Case &c : cases) {
        auto r = run(c.args, "1500000");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << "\n" << r.err;
        EXPECT_EQ(r.out.find("Sound=0"), std::string::npos) << c.message;
    }
    EXPECT_FALSE(okra_test::file_exists(dir + "/x.aiff"));
}

// /dev/full can be opened, but writes to it fail as on a full disk, so the error comes while
// recording and not at the start.
TEST(SoundRun, FullDiskEndsTheRecording)
{
    auto r = run({"-soundrecdev", "wav", "-soundrecarg", "/dev/full"}, "1500000");
    EXPECT_NE(r.out.find("write to sound device failed."), std::string::npos) << r.out;
}

TEST(SoundRun, DumpDeviceWritesOneLinePerRegisterWrite)
{
    std::string path = okra_test::make_temp_dir("dump") + "/d.sid";
    // The registers in the dump are offsets from $D400 (54272): 54296 becomes 24 and 54273 becomes
    // 1.
    auto r = run({"-sounddev", "dump", "-soundarg", path, "-keybuf", "poke54296,15:poke54273,29\\n"},
                 "3000000");
    std::string text = okra_test::read_file(path);
    // cycles, register, value
    EXPECT_NE(text.find(" 24 15\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" 1 29\n"), std::string::npos) << text;
    int a = 0, b = 0, c = 0;
    EXPECT_EQ(std::sscanf(text.c_str(), "%d %d %d", &a, &b, &c), 3);
}

TEST(SoundRun, FilterAndModelChangeTheSawtooth)
{
    // Sawtooth through the low-pass at a low cutoff, against no filter; and the 6581.
    auto record = [](const std::vector<std::string> &extra) {
        std::string wav = okra_test::make_temp_dir("flt") + "/f.wav";
        // The first typed line routes voice 1 into the filter (54295) and sets a low cutoff
        // (54294). Volume 31 is 15 plus 16, the bit that selects the low-pass.
        std::vector<std::string> args{"-soundrecdev", "wav", "-soundrecarg", wav, "-keybuf",
                                      "poke54295,1:poke54294,8\\n" + tone_pokes(54272, 0x1d45, 33, 31)
                                          + "\\n"};
        args.insert(args.end(), extra.begin(), extra.end());
        run(args, "3000000");
        Wav w;
        read_wav(wav, w);
        // A failed read leaves no samples and ends in the empty vector, which the assertions below
        // catch. More than a second of sound is required, so that the tail comes from a run of
        // useful length.
        return w.samples.size() > 48000 ? tail(w, 0, 0.4) : std::vector<int16_t>{};
    };
    // Size of the steps between neighbouring samples relative to the loudness. The samples -1, 1,
    // -1, 1 give sqrt(12 / 4) / 1 = 1.73, and ten times louder they give the same. The sharp edges
    // of a sawtooth raise the value and a low-pass lowers it, even though it also makes the tone
    // quieter.
    auto rough = [](const std::vector<int16_t> &s) {
        double e = 0;
        for (size_t i = 1; i < s.size(); ++i) {
            e += double(s[i] - s[i - 1]) * double(s[i] - s[i - 1]);
        }
        return std::sqrt(e / double(s.size())) / rms(s);
    };
    auto filtered = record({});
    auto plain = record({"+sidfilters"});
    auto old = record({"-sidmodel", "0"});
    ASSERT_FALSE(filtered.empty());
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(old.empty());
    EXPECT_LT(rough(filtered) * 3, rough(plain));
    EXPECT_NE(filtered, old);
}

TEST(SoundRun, ExtraSidsAtTheirAddressesAndSides)
{
    struct Case {
        std::vector<std::string> args;
        int base;                 // where the tone is poked
        bool left, right;         // where it is heard
    };
    // The expected sides also show which chips answered: if SID 1 reacted to the pokes at $D480
    // too, the left channel would not stay silent.
    const Case cases[] = {
        // Four SIDs, SID 4 moved into the SID area: it alone takes $D480.
        {{"-sidextra", "3", "-sid4address", "0xd480"}, 0xd480, false, true},
        // Three SIDs: SID 3 is heard on both sides.
        {{"-sidextra", "2"}, 0xdf00, true, true},
        // SID 1 on the left only.
        {{"-sidextra", "1"}, 0xd400, true, false},
    };
    for (const Case &c : cases) {
        std::string wav = okra_test::make_temp_dir("xsid") + "/x.wav";
        std::vector<std::string> args{"-soundrecdev", "wav", "-soundrecarg", wav, "-keybuf",
                                      tone_pokes(c.base) + "\\n"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = run(args);
        Wav w;
        ASSERT_TRUE(read_wav(wav, w)) << r.out;
        ASSERT_EQ(w.channels, 2);
        double l = rms(tail(w, 0, 0.5)), rr = rms(tail(w, 1, 0.5));
        EXPECT_EQ(l > 500, c.left) << std::hex << c.base << " left " << l;
        EXPECT_EQ(rr > 500, c.right) << std::hex << c.base << " right " << rr;
    }
}

TEST(SoundRun, ExtraSidAddressesOutsideTheIoAreaAreRefused)
{
    // A block of 32 registers at $DFE1 would end at $E000, one byte past the I/O area, and $D3FF
    // lies one byte below the first SID.
    for (const char *addr : {"0xdfe1", "0xd3ff"}) {
        auto r = run({"-sidextra", "1", "-sid2address", addr}, "100000");
        EXPECT_NE(r.err.find(std::string("Argument '") + addr + "' not valid for option `-sid2address'."),
                  std::string::npos)
            << r.err;
        // Status 1 would mean that the machine had started and run to its cycle limit despite the
        // bad address.
        EXPECT_NE(r.status, 1);
    }
}

TEST(SoundRun, PlaybackDevicesWithoutASoundCard)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char *expect;
        bool sound_stays_on;
    };
    const Case cases[] = {
        // ALSA's null PCM takes the writes without a card.
        {{"-sounddev", "alsa", "-soundarg", "null"}, {}, "Opened device `alsa'", true},
        {{"-sounddev", "alsa", "-soundarg", "no_such_pcm"}, {},
         "Playback open error for 'no_such_pcm': ", false},
        {{"-sounddev", "sdl"}, {"SDL_AUDIODRIVER=dummy"}, "Opened device `sdl'", true},
        {{"-sounddev", "nosuch"}, {}, "device 'nosuch' not found or not supported.", false},
    };
    for (const Case &c : cases) {
        // The arguments are built here and not by `run`, because the SDL case needs an environment
        // variable and the playback device is itself under test.
        std::vector<std::string> args{"-console", "-default", "-directory",
                                      okra_test::testdata("roms"), "-limitcycles", "1500000"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = okra_test::run_okra(args, c.env);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.expect << "\n" << r.out;
        // "Sound=0" must appear exactly when the device could not be opened; the machine runs on
        // to its limit either way.
        EXPECT_EQ(r.out.find("Sound=0") == std::string::npos, c.sound_stays_on) << c.expect;
    }
}
