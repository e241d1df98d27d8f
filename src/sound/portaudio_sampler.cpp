// The "portaudio based hardware audio input" sampler driver: blocking reads
// of one block of the default input device per emulated frame.
#include <portaudio.h>

#include <cstddef>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "sound/portaudio_sampler.h"

namespace {

// Supplies 8-bit samples from the host's default input through a PortAudio stream, paced by the
// emulated CPU clock. Opening starts the library and the stream and fixes the block size. After
// that, the first request in a later frame reads the blocks that are due into the shared buffer,
// and each request picks its sample by the clock's position within the frame. An empty buffer or a
// null stream means there is no input, and requests then get the mid level 128.
log_t pa_log = LOG_ERR;
PaStream *stream = nullptr;
bool started = false;
int channels_open = 1;
unsigned long block = 882;
std::vector<int16_t> buffer;
uint64_t frame_counter = 0;
unsigned long misses = 0;
uint8_t previous = 128;

// The fallback is nonzero because callers divide by the result.
uint64_t cycles_per_frame(void)
{
    uint64_t c = machine_get_cycles_per_frame();
    return c ? c : 19656;
}

bool start_stream(void)
{
    PaStreamParameters in{};
    in.device = Pa_GetDefaultInputDevice();
    if (in.device == paNoDevice) {
        log_error(pa_log, "Could not find a default input device");
        return false;
    }
    in.channelCount = channels_open;
    in.sampleFormat = paInt16;
    const PaDeviceInfo *info = Pa_GetDeviceInfo(in.device);
    in.suggestedLatency = info ? info->defaultHighInputLatency : 0.1;
    in.hostApiSpecificStreamInfo = nullptr;
    uint64_t cps = machine_get_cycles_per_second();
    uint64_t fps = cps / cycles_per_frame();
    // Both divisions truncate: 985248 cycles per second at 19656 per frame give 50 frames, hence
    // 44100 / 50 = 882 sample frames per block.
    block = (unsigned long)(44100 / (fps ? fps : 50));
    if (Pa_OpenStream(&stream, &in, nullptr, 44100, block, paClipOff, nullptr, nullptr) != paNoError) {
        log_error(pa_log, "Could not open stream");
        stream = nullptr;
        return false;
    }
    if (Pa_StartStream(stream) != paNoError) {
        log_error(pa_log, "Could not start stream");
        Pa_CloseStream(stream);
        stream = nullptr;
        return false;
    }
    // Zeroes convert to 128, so requests before the first read get silence.
    buffer.assign(block * size_t(channels_open), 0);
    // Starts one frame ahead: opened in frame 100 it holds 101, and the first block is read in
    // frame 102.
    frame_counter = maincpu_clock / cycles_per_frame() + 1;
    return true;
}

}  // namespace

void portaudio_sampler_open(int channels)
{
    pa_log = log_open("Sampler PortAudio");
    if (started) {
        log_error(pa_log, "Attempted to start portaudio twice");
        return;
    }
    if (Pa_Initialize() != paNoError) {
        log_error(pa_log, "Could not init portaudio");
        return;
    }
    // Set even if no stream starts below, so that closing still pairs Pa_Terminate with this
    // Pa_Initialize.
    started = true;
    channels_open = channels == 2 ? 2 : 1;
    if (!start_stream()) {
        buffer.clear();
    }
}

uint8_t portaudio_sampler_get_sample(int channel)
{
    if (buffer.empty() || !stream) {
        return 128;
    }
    uint64_t cpf = cycles_per_frame();
    uint64_t frame = maincpu_clock / cpf;
    // A clock set back (a snapshot of an earlier moment) counts the blocks
    // on from the present frame, as a stream start does, instead of waiting
    // until the clock has caught up with the frames already read.
    if (frame + 1 < frame_counter) {
        frame_counter = frame + 1;
    }
    while (frame > frame_counter) {
        // Counted before the availability check, so a missed block is not asked for again.
        ++frame_counter;
        if (Pa_GetStreamReadAvailable(stream) >= long(block)) {
            Pa_ReadStream(stream, buffer.data(), block);
            misses = 0;
        } else {
            // A successful read zeroes the count, so only an unbroken run of misses, as long as
            // the block size, restarts the stream.
            if (++misses >= block) {
                misses = 0;
                Pa_AbortStream(stream);
                Pa_CloseStream(stream);
                stream = nullptr;
                log_warning(pa_log, "Had to restart the stream");
                if (!start_stream()) {
                    buffer.clear();
                }
            }
            return previous;
        }
    }
    // Scales the position in the frame to the block: cycle 9828 of 19656 with 882 samples gives
    // 441. The result stays below block.
    size_t i = size_t((maincpu_clock % cpf) * block / cpf);
    int16_t s;
    if (channel == 2 && channels_open == 2) {
        s = buffer[i * 2 + 1];
    } else if (channel == 1 && channels_open == 2) {
        s = buffer[i * 2];
    } else {
        s = buffer[i];
    }
    // Keeps the high byte and makes it unsigned: -32768 gives 0, 0 gives 128 and 32767 gives 255.
    previous = uint8_t((uint16_t(s) >> 8) + 128);
    return previous;
}

void portaudio_sampler_close(void)
{
    // The stream has to go before Pa_Terminate. A second call finds both flags cleared and does
    // nothing to PortAudio.
    if (stream) {
        Pa_AbortStream(stream);
        Pa_CloseStream(stream);
        stream = nullptr;
    }
    buffer.clear();
    if (started) {
        started = false;
        Pa_Terminate();
    }
}

void portaudio_sampler_shutdown(void)
{
    if (started) {
        portaudio_sampler_close();
    }
}
