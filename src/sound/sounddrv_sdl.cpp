// The "sdl" playback device: a ring of samples that SDL's audio callback
// drains on SDL's own thread. The two threads share one atomic count of the
// values in the ring; each position is moved by one side only.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "framework/core/log.h"
#include "sound/sound.h"

namespace {

log_t sdl_log = LOG_ERR;
std::vector<int16_t> ring;
size_t read_pos = 0;   // audio callback only
size_t write_pos = 0;  // emulation thread only
// Counts values, not frames. The count also tells a full ring from an empty one, since read_pos
// equals write_pos in both cases.
std::atomic<size_t> used{0};
int ring_channels = 1;

// Runs on SDL's thread and must not block. len is in bytes, so 4096 bytes ask for 2048 values.
void audio_callback(void *userdata, Uint8 *stream, int len)
{
    (void)userdata;
    int16_t *out = reinterpret_cast<int16_t *>(stream);
    size_t want = size_t(len) / 2;
    // Pairs with the release in sdl_write: the samples behind this count are visible before they
    // are copied.
    size_t avail = used.load(std::memory_order_acquire);
    size_t n = std::min(want, avail);
    size_t done = 0;
    while (done < n) {
        // A copy stops at the ring's end and goes on from its start. With a ring of 8, read_pos 6
        // and n 5, it copies 2 values, then 3, and leaves read_pos at 3.
        size_t chunk = std::min(n - done, ring.size() - read_pos);
        std::memcpy(out + done, ring.data() + read_pos, chunk * sizeof(int16_t));
        read_pos = (read_pos + chunk) % ring.size();
        done += chunk;
    }
    // The space is given back only after the copy, or the writer could overwrite values still
    // being read.
    used.fetch_sub(n, std::memory_order_release);
    // When the ring runs short, the rest of SDL's buffer is filled with silence, as SDL plays
    // whatever the buffer holds.
    if (n < want) {
        std::memset(out + n, 0, (want - n) * sizeof(int16_t));
    }
}

int sdl_init(const char *param, int *speed, int *fragsize, int *fragnr, int *channels)
{
    (void)param;
    sdl_log = log_open("SDLAudio");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log_message(sdl_log, "SDLAudio: SDL_OpenAudio() failed: %s", SDL_GetError());
        return 1;
    }
    SDL_AudioSpec spec;
    std::memset(&spec, 0, sizeof spec);
    spec.freq = *speed;
    spec.format = AUDIO_S16SYS;
    spec.channels = Uint8(*channels);
    // SDL gets at least 1024 frames per callback: a fragsize of 256 or 512 gives 1024, and 1024
    // gives 2048.
    spec.samples = Uint16(*fragsize >= 512 ? *fragsize * 2 : 1024);
    spec.callback = audio_callback;
    if (SDL_OpenAudio(&spec, nullptr) != 0) {
        log_message(sdl_log, "SDLAudio: SDL_OpenAudio() failed: %s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 1;
    }
    // The mask drops the byte-order bit, so signed 16-bit samples pass in either order.
    if ((spec.format & ~0x1000) != (AUDIO_S16LSB & ~0x1000) || spec.channels != *channels) {
        SDL_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        log_warning(sdl_log, "SDLAudio: got invalid audio spec.");
        return 1;
    }
    log_verbose(sdl_log, "SDLAudio: got proper audio spec.");
    // Larger fragments mean fewer of them: 8 fragments of 512 become 4096 / 1024 = 4. The lower
    // bound of one keeps the ring from being empty.
    int n = std::max(1, *fragsize * *fragnr / int(spec.samples));
    ring.assign(size_t(n) * spec.samples, 0);
    read_pos = write_pos = 0;
    used.store(0);
    ring_channels = *channels;
    *speed = spec.freq;
    *fragsize = spec.samples;
    *fragnr = n;
    // SDL opens the device paused, so the callback first runs here, after the ring and its
    // positions are set.
    SDL_PauseAudio(0);
    return 0;
}

// Blocks until all nr values are in the ring, so the callback must be running whenever nr is more
// than the free space.
int sdl_write(int16_t *pbuf, size_t nr)
{
    size_t done = 0;
    while (done < nr) {
        size_t space = ring.size() - used.load(std::memory_order_acquire);
        if (space == 0) {
            SDL_Delay(5);
            continue;
        }
        size_t chunk = std::min({space, nr - done, ring.size() - write_pos});
        std::memcpy(ring.data() + write_pos, pbuf + done, chunk * sizeof(int16_t));
        write_pos = (write_pos + chunk) % ring.size();
        // The count grows only after the copy, so the callback never reads values that are not yet
        // written.
        used.fetch_add(chunk, std::memory_order_release);
        done += chunk;
    }
    return 0;
}

// The space in frames, as the sound core counts it.
int sdl_bufferspace(void)
{
    return int((ring.size() - used.load(std::memory_order_acquire)) / size_t(ring_channels));
}

void sdl_close(void)
{
    // The device is closed first, which ends the callback, so the ring can then be cleared without
    // a lock.
    SDL_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    ring.clear();
    read_pos = write_pos = 0;
    used.store(0);
}

int sdl_suspend(void)
{
    // Pausing stops the callback but keeps the ring, so queued samples are played after
    // sdl_resume.
    SDL_PauseAudio(1);
    return 0;
}

int sdl_resume(void)
{
    SDL_PauseAudio(0);
    return 0;
}

const sound_device_t sdl_device = {"sdl",      sdl_init,  sdl_write,      nullptr,
                                   nullptr,    sdl_bufferspace, sdl_close, sdl_suspend,
                                   sdl_resume, 1,         2,              true};

}  // namespace

int sound_init_sdl_device(void)
{
    return sound_register_device(&sdl_device);
}

// For tests: the ring's callback and accounting, without an audio device.
void sound_sdl_test_ring(size_t size, int channels)
{
    // Sets up the same ring state as sdl_init. A test must drain the ring through the callback
    // before it writes more than fits.
    ring.assign(size, 0);
    read_pos = write_pos = 0;
    used.store(0);
    ring_channels = channels;
}

void sound_sdl_test_callback(uint8_t *stream, int len)
{
    audio_callback(nullptr, stream, len);
}

int sound_sdl_test_write(int16_t *pbuf, size_t nr)
{
    return sdl_write(pbuf, nr);
}
