// The sound core in-process, with a fake chip and a fake device: fragment
// sizing, the volume, warp, pacing by a blocking device with the main lock
// released, the saturating mix, and the SDL ring shared by two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "framework/core/log.h"
#include "framework/core/mainlock.h"
#include "framework/settings/resources.h"
#include "sound/sound.h"
#include "support/test_support.h"

// Puts a fake chip of constant output and three fake devices into the real sound core, moves
// maincpu_clock by hand and looks at what reaches the devices. Settings take effect when a flush
// opens the device, so the tests set them, advance the clock and then check. The fakes are plain
// functions without a context argument and therefore report through globals. The mix, the DAC and
// the SDL ring are tested without the core, the ring by a writer and a reader thread.
void sound_sdl_test_ring(size_t size, int channels);
void sound_sdl_test_callback(uint8_t *stream, int len);
int sound_sdl_test_write(int16_t *pbuf, size_t nr);

namespace {

struct fake_t {
    int init_fragsize = 0, init_fragnr = 0, init_channels = 0, init_rate = 0;
    int space_zero_calls = 0;  // bufferspace answers 0 this many times
    int space_calls = 0;
    std::vector<int16_t> written;
    bool timing = false;
};
// Made new by SetUp for every test; re-opening a device within a test leaves `written` as it is.
fake_t fake;

// Notes what the core asks for and changes none of it, so the values seen are the core's own
// choice.
int fake_init(const char *, int *speed, int *fragsize, int *fragnr, int *channels)
{
    fake.init_rate = *speed;
    fake.init_fragsize = *fragsize;
    fake.init_fragnr = *fragnr;
    fake.init_channels = *channels;
    return 0;
}

int fake_write(int16_t *pbuf, size_t nr)
{
    fake.written.insert(fake.written.end(), pbuf, pbuf + nr);
    return 0;
}

// Counts its calls and reports a full buffer until space_zero_calls is used up, then room for
// 4096.
int fake_bufferspace(void)
{
    ++fake.space_calls;
    if (fake.space_zero_calls > 0) {
        --fake.space_zero_calls;
        return 0;
    }
    return 4096;
}

const sound_device_t fake_device = {"fake", fake_init, fake_write, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, 0, 2, false};
// Differs from the fake device in its bufferspace function and the flag at the end, which make it
// a device that the core waits for.
const sound_device_t blocking_device = {"blocking", fake_init, fake_write, nullptr, nullptr,
                                        fake_bufferspace, nullptr, nullptr, nullptr, 0, 2, true};

// Kept outside fake_t and so not reset by SetUp; the test that uses the recorder clears both
// counters itself.
int recorder_inits = 0;
size_t recorded = 0;
int recorder_init(const char *, int *, int *, int *, int *)
{
    ++recorder_inits;
    return 0;
}
int recorder_write(int16_t *, size_t nr)
{
    recorded += nr;
    return 0;
}
const sound_device_t recorder_device = {"recorder", recorder_init, recorder_write, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, 0, 2, false};

int chip_value = 1000;
// Only its address is used, as a chip handle that is not null; the fake chip never looks behind
// it.
int chip_marker;

sound_t *chip_open(uint8_t) { return reinterpret_cast<sound_t *>(&chip_marker); }
int chip_init(sound_t *, int, int) { return 1; }
// Fills every channel with chip_value and always delivers the full number asked for, leaving the
// cycle count alone.
int chip_calculate(sound_t **, int16_t *buf, int nr, int channels, int, uint64_t *)
{
    for (int i = 0; i < nr * channels; ++i) {
        buf[i] = int16_t(chip_value);
    }
    return nr;
}
int chip_cycle_based(void) { return 0; }
int chip_channels(void) { return 1; }
sound_chip_t fake_chip = {chip_open, chip_init, nullptr, chip_calculate, nullptr, nullptr,
                          nullptr, chip_cycle_based, chip_channels, 1};

class SoundCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        resources_init("C64");
        ASSERT_EQ(log_resources_init(), 0);
        ASSERT_EQ(sound_resources_init(), 0);
        resources_set_defaults();
        sound_init(985248, 19656);
        sound_chip_register(&fake_chip);
        sound_register_device(&fake_device);
        sound_register_device(&blocking_device);
        sound_register_device(&recorder_device);
        // SetUp runs for each test, but the main lock is set up once per process, by the thread
        // that runs the tests and plays the emulation thread.
        static bool emu_thread = false;
        if (!emu_thread) {
            mainlock_init();
            mainlock_emu_thread_init();
            emu_thread = true;
        }
        fake = fake_t{};
        maincpu_clock = 1000;
    }
    void TearDown() override
    {
        sound_close();
        sound_resources_shutdown();
        resources_shutdown();
    }

    // Runs the machine clock on by `cycles`, flushing after every raster line.
    int advance(uint64_t cycles)
    {
        int r = 0;
        // The body runs at least once, so advance(0) is a flush without any time passing.
        do {
            // 20000 cycles make 317 steps of 63 and a last one of 29.
            uint64_t step = cycles < 63 ? cycles : 63;
            maincpu_clock += step;
            cycles -= step;
            r = sound_flush();
        } while (cycles > 0);
        return r;
    }
};

}  // namespace

TEST_F(SoundCore, FragmentsFollowTheRateAndTheChannels)
{
    struct Case {
        int output_mode;
        int rate;
        int fragsize, fragnr, channels, opened_rate;
    };
    // At 8000 Hz the same sum gives 8000 / 50 / 8 = 20, rounded up to 32. Eight such fragments
    // last 32 ms, as long as twelve of 128 samples at 48000 Hz.
    const Case cases[] = {
        {0, 48000, 128, 12, 1, 48000},  // mono: 48000 / 50 / 8 = 120 -> 128
        {2, 48000, 256, 6, 2, 48000},   // stereo on a stereo device: 240 -> 256
        {0, 5000, 128, 12, 1, 48000},   // out of range: opened at 48000
        {0, 200000, 128, 12, 1, 48000},
        {0, 8000, 32, 8, 1, 8000},
    };
    for (const Case &c : cases) {
        // Closed first, so that the flushes in advance open the device again with the new
        // settings.
        sound_close();
        ASSERT_EQ(resources_set_string("SoundDeviceName", "fake"), 0);
        ASSERT_EQ(resources_set_int("SoundOutput", c.output_mode), 0);
        ASSERT_EQ(resources_set_int("SoundSampleRate", c.rate), 0);
        advance(20000);
        EXPECT_EQ(fake.init_fragsize, c.fragsize) << c.rate;
        EXPECT_EQ(fake.init_fragnr, c.fragnr) << c.rate;
        EXPECT_EQ(fake.init_channels, c.channels) << c.rate;
        int rate = 0;
        // The setting itself is corrected to the rate that was opened, not only the value given to
        // the device.
        resources_get_int("SoundSampleRate", &rate);
        EXPECT_EQ(rate, c.opened_rate);
    }
    // Unlike 5000 or 200000, which are taken and corrected on opening, 0 is refused at once.
    EXPECT_EQ(resources_set_int("SoundSampleRate", 0), -1);
}

TEST_F(SoundCore, DumpLinesCountLongPausesInFull)
{
    std::string path = okra_test::make_temp_dir("dump") + "/d.sid";
    ASSERT_EQ(resources_set_string("SoundDeviceName", "dump"), 0);
    ASSERT_EQ(resources_set_string("SoundDeviceArg", path.c_str()), 0);
    advance(1);  // opens
    sound_store(24, 15, 0);
    maincpu_clock += 100;
    sound_store(1, 29, 0);
    // More than a signed 32-bit number can hold (2147483647), so the pause has to be counted in a
    // wider type.
    maincpu_clock += 3000000000u;  // 51 minutes without a write
    sound_store(24, 0, 0);
    // Closes the dump before the file is read back.
    sound_close();
    std::string text = okra_test::read_file(path);
    EXPECT_NE(text.find("\n100 1 29\n3000000000 24 0\n"), std::string::npos) << text;
}

TEST_F(SoundCore, WholeFragmentsAtTheVolume)
{
    ASSERT_EQ(resources_set_string("SoundDeviceName", "fake"), 0);
    advance(1);  // opens
    advance(985248 / 10);
    ASSERT_GE(fake.written.size(), 4096u);
    // Samples that do not yet fill a fragment of 128 stay in the core, so the device sees whole
    // fragments only.
    EXPECT_EQ(fake.written.size() % 128, 0u);
    EXPECT_EQ(fake.written[100], 1000);
    // Volume 50: amp 1696 of 4096.
    ASSERT_EQ(resources_set_int("SoundVolume", 50), 0);
    fake.written.clear();
    advance(985248 / 10);
    ASSERT_FALSE(fake.written.empty());
    // 1000 * 1696 / 4096 is 414 in whole numbers.
    EXPECT_EQ(fake.written.back(), 1000 * 1696 / 4096);
    ASSERT_EQ(resources_set_int("SoundVolume", 0), 0);
    fake.written.clear();
    advance(985248 / 10);
    EXPECT_EQ(fake.written.back(), 0);
}

TEST_F(SoundCore, ReopenedPlaybackKeepsTheRecording)
{
    ASSERT_EQ(resources_set_string("SoundDeviceName", "fake"), 0);
    ASSERT_EQ(resources_set_string("SoundRecordDeviceName", "recorder"), 0);
    recorder_inits = 0;
    recorded = 0;
    advance(985248 / 10);
    EXPECT_EQ(recorder_inits, 1);
    size_t before = recorded;
    EXPECT_GT(before, 0u);
    // A new buffer size re-opens only the playback device.
    ASSERT_EQ(resources_set_int("SoundBufferSize", 60), 0);
    advance(985248 / 10);
    EXPECT_EQ(recorder_inits, 1);
    EXPECT_GT(recorded, before);
    // Playback and recording got the same number of samples, so none was lost or doubled while the
    // playback device was re-opened.
    EXPECT_EQ(recorded, fake.written.size());
}

TEST_F(SoundCore, WarpSendsNothing)
{
    ASSERT_EQ(resources_set_string("SoundDeviceName", "fake"), 0);
    // Opens the device before warp starts; otherwise an empty `written` could just mean that
    // nothing was open.
    advance(1);
    sound_set_warp_mode(1);
    fake.written.clear();
    advance(985248 / 5);
    EXPECT_TRUE(fake.written.empty());
    sound_set_warp_mode(0);
    advance(985248 / 5);
    EXPECT_FALSE(fake.written.empty());
}

TEST_F(SoundCore, BlockingDeviceWaitsWithTheLockReleased)
{
    ASSERT_EQ(resources_set_string("SoundDeviceName", "blocking"), 0);
    EXPECT_EQ(advance(1), 0);  // a timing source: the caller need not pace
    fake.space_zero_calls = 3;
    // Atomic, as it is set by the other thread and polled here without a lock.
    std::atomic<bool> got{false};
    std::thread ui([&] {
        mainlock_obtain();
        got = true;
        mainlock_release();
    });
    // The flush waits for space in 1 ms naps, each with the lock released.
    EXPECT_EQ(advance(985248 / 10), 0);
    // Gives the other thread up to 200 more chances, each a flush and a 1 ms sleep with the lock
    // given up, in case it started too late for the waits above.
    for (int i = 0; i < 200 && !got; ++i) {
        advance(0);
        mainlock_yield_and_sleep(1000);
    }
    ui.join();
    EXPECT_TRUE(got);
    // Three answers of 0 and at least one that reports space.
    EXPECT_GE(fake.space_calls, 4);
    EXPECT_FALSE(fake.written.empty());
}

TEST(SoundMix, SaturatingMix)
{
    struct Case {
        int a, b, out;
    };
    // The plain sum 40000 would not fit 16 bits; 27793 is 40000 less 20000 * 20000 / 32768, about
    // 12207. Opposite signs simply add up, and a 0 leaves the other value as it is.
    const Case cases[] = {
        {20000, 20000, 27793}, {20000, -20000, 0}, {0, -5, -5}, {7, 0, 7},
        {-20000, -20000, -27793},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sound_audio_mix(c.a, c.b), c.out) << c.a << " " << c.b;
    }
}

TEST(SoundDac, DecaysFromAStep)
{
    sound_dac_t dac;
    sound_dac_init(&dac, 48000);
    std::vector<int16_t> buf(2 * 64, 0);
    // 64 stereo frames with a constant input of 10000, so the only step is the one from the
    // initial state to the first frame.
    EXPECT_EQ(sound_dac_calculate_samples(&dac, buf.data(), 10000, 64, 2, 1), 64);
    EXPECT_GT(buf[0], 9000);
    // The last left sample: the input is held, yet the output falls back.
    EXPECT_LT(buf[2 * 63], buf[0]);
    EXPECT_EQ(buf[1], 0);  // right channel not selected
}

TEST(SoundSdlRing, TwoThreadsLoseAndRepeatNothing)
{
    // The writer pushes 1, 2, 3, ...; the "audio callback" drains in odd
    // sizes. Whatever it plays, apart from the silence of an empty ring,
    // continues the sequence.
    sound_sdl_test_ring(512, 1);
    const int total = 200000;
    std::atomic<bool> done{false};
    std::vector<int16_t> played;
    std::thread reader([&] {
        // 97 samples per callback against 61 per write: neither divides the ring's 512, so reads
        // and writes wrap at ever different places.
        std::vector<uint8_t> chunk(2 * 97);
        while (!done || played.size() < size_t(total)) {
            sound_sdl_test_callback(chunk.data(), int(chunk.size()));
            const int16_t *v = reinterpret_cast<const int16_t *>(chunk.data());
            for (size_t i = 0; i < chunk.size() / 2; ++i) {
                // The writer never sends 0, so a 0 can only be the silence of an empty ring.
                if (v[i] != 0) {
                    played.push_back(v[i]);
                }
            }
            if (done && played.size() >= size_t(total)) {
                break;
            }
        }
    });
    int16_t next = 1;
    for (int sent = 0; sent < total;) {
        int16_t block[61];
        int n = std::min(61, total - sent);
        for (int i = 0; i < n; ++i) {
            block[i] = next;
            // Starts again at 1 after 30000, which keeps the values within 16 bits and away from
            // 0.
            next = int16_t(next == 30000 ? 1 : next + 1);
        }
        sound_sdl_test_write(block, size_t(n));
        sent += n;
    }
    // Set after the last write, so the reader cannot leave while samples are still to come.
    // `played` is read only after the join and needs no lock.
    done = true;
    reader.join();
    ASSERT_EQ(played.size(), size_t(total));
    int16_t expect = 1;
    for (size_t i = 0; i < played.size(); ++i) {
        ASSERT_EQ(played[i], expect) << i;
        expect = int16_t(expect == 30000 ? 1 : expect + 1);
    }
}
