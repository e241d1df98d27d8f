// The PortAudio sampler driver over a fake PortAudio: this test program's
// own definitions of the library's entry points stand in for the library,
// with no input device unless a test gives one.
#include <gtest/gtest.h>

#include <portaudio.h>

#include <cstring>
#include <deque>

#include "c64/cpu/maincpu.h"
#include "sound/portaudio_sampler.h"

namespace {

struct fake_portaudio {
    bool device = false;              // a default input device exists
    unsigned long frames_per_buffer = 0;
    std::deque<int16_t> input;        // samples the device has recorded
    int open_streams = 0;
    int initialized = 0;
};
fake_portaudio fake;
int stream_token;

}  // namespace

extern "C" {

PaError Pa_Initialize(void)
{
    ++fake.initialized;
    return paNoError;
}

PaError Pa_Terminate(void)
{
    --fake.initialized;
    return paNoError;
}

PaDeviceIndex Pa_GetDefaultInputDevice(void)
{
    return fake.device ? 0 : paNoDevice;
}

const PaDeviceInfo *Pa_GetDeviceInfo(PaDeviceIndex device)
{
    static PaDeviceInfo info{};
    info.defaultHighInputLatency = 0.1;
    return device == 0 ? &info : nullptr;
}

PaError Pa_OpenStream(PaStream **stream, const PaStreamParameters *in, const PaStreamParameters *out,
                      double rate, unsigned long frames, PaStreamFlags flags, PaStreamCallback *callback,
                      void *user)
{
    (void)in, (void)out, (void)rate, (void)flags, (void)callback, (void)user;
    fake.frames_per_buffer = frames;
    ++fake.open_streams;
    *stream = &stream_token;
    return paNoError;
}

PaError Pa_StartStream(PaStream *stream)
{
    (void)stream;
    return paNoError;
}

PaError Pa_AbortStream(PaStream *stream)
{
    (void)stream;
    return paNoError;
}

PaError Pa_CloseStream(PaStream *stream)
{
    (void)stream;
    --fake.open_streams;
    return paNoError;
}

signed long Pa_GetStreamReadAvailable(PaStream *stream)
{
    (void)stream;
    return (signed long)fake.input.size();
}

PaError Pa_ReadStream(PaStream *stream, void *buffer, unsigned long frames)
{
    (void)stream;
    auto *out = static_cast<int16_t *>(buffer);
    for (unsigned long i = 0; i < frames; ++i) {
        out[i] = fake.input.empty() ? 0 : fake.input.front();
        if (!fake.input.empty()) {
            fake.input.pop_front();
        }
    }
    return paNoError;
}

}  // extern "C"

namespace {

constexpr uint64_t CYCLES_PER_FRAME = 19656;  // the driver's own without a machine

class PortaudioSampler : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake = fake_portaudio{};
        saved_clock_ = maincpu_clock;
    }
    void TearDown() override
    {
        portaudio_sampler_close();
        EXPECT_EQ(fake.open_streams, 0);
        EXPECT_EQ(fake.initialized, 0);
        fake = fake_portaudio{};
        maincpu_clock = saved_clock_;
    }
    // The device records one block of one value.
    void record_block(int16_t value)
    {
        fake.input.insert(fake.input.end(), fake.frames_per_buffer, value);
    }
    uint8_t sample_at_frame(uint64_t frame)
    {
        maincpu_clock = frame * CYCLES_PER_FRAME + 100;
        return portaudio_sampler_get_sample(0);
    }
    uint64_t saved_clock_ = 0;
};

TEST_F(PortaudioSampler, NoInputDeviceIsSilent)
{
    portaudio_sampler_open(1);
    EXPECT_EQ(sample_at_frame(10), 128);
    EXPECT_EQ(fake.open_streams, 0);
}

TEST_F(PortaudioSampler, BlocksFollowTheFramesAndAnEarlierClock)
{
    fake.device = true;
    maincpu_clock = 100 * CYCLES_PER_FRAME;
    portaudio_sampler_open(1);
    ASSERT_EQ(fake.open_streams, 1);
    ASSERT_GT(fake.frames_per_buffer, 0u);
    record_block(0x4000);
    EXPECT_EQ(sample_at_frame(101), 128) << "nothing read in the first frame";
    EXPECT_EQ(sample_at_frame(102), 0x40 + 128);

    // a snapshot of an earlier moment: the blocks come on at once
    record_block(0x2000);
    uint8_t last = 0;
    for (uint64_t frame = 50; frame <= 53; ++frame) {
        last = sample_at_frame(frame);
    }
    EXPECT_EQ(last, 0x20 + 128);
    EXPECT_TRUE(fake.input.empty());
}

}  // namespace
