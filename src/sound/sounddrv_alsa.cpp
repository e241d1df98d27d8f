// The "alsa" playback device: blocking interleaved 16-bit writes to a PCM.
#include <alsa/asoundlib.h>

#include <cstdio>

#include "framework/core/log.h"
#include "sound/sound.h"

namespace {

// Retries of one write before it gives up: an underrun that cannot be
// recovered, or a device that keeps answering "try again", fails the write.
constexpr int MAX_RETRIES = 100;

// Null while no PCM is open; each failure path of the init puts it back to null.
snd_pcm_t *handle = nullptr;
// Size of the device's buffer in frames as finally negotiated, the upper bound of what
// alsa_bufferspace reports.
snd_pcm_uframes_t buffer_frames = 0;
int can_pause = 0;
// Samples per frame, needed to turn the sample counts of alsa_write into the frames that ALSA
// counts in.
int channels_open = 1;

// Common exit for a failed setup step: logs, closes the PCM and returns the 1 that the init passes
// on. The format must take exactly one string, the ALSA error text.
int fail(const char *fmt, int err)
{
    log_message(LOG_DEFAULT, fmt, snd_strerror(err));
    snd_pcm_close(handle);
    handle = nullptr;
    return 1;
}

// Opens the PCM and narrows its configuration step by step. Speed, fragsize and fragnr are
// requests on entry and hold what the device granted on success, so the caller must read them
// back. The channel count is not negotiated: a device that lacks it fails the init.
int alsa_init(const char *param, int *speed, int *fragsize, int *fragnr, int *channels)
{
    const char *name = param ? param : "default";
    int err = snd_pcm_open(&handle, name, SND_PCM_STREAM_PLAYBACK, 0);
    if (err < 0) {
        log_message(LOG_DEFAULT, "Playback open error for '%s': %s", name, snd_strerror(err));
        handle = nullptr;
        return 1;
    }
    snd_pcm_hw_params_t *hw;
    // Lives on this function's stack, so no exit path has to free it.
    snd_pcm_hw_params_alloca(&hw);
    if ((err = snd_pcm_hw_params_any(handle, hw)) < 0) {
        return fail("Broken configuration for playback: no configurations available: %s", err);
    }
    if ((err = snd_pcm_hw_params_set_access(handle, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) {
        return fail("Access type not available for playback: %s", err);
    }
    if ((err = snd_pcm_hw_params_set_format(handle, hw, SND_PCM_FORMAT_S16_LE)) < 0) {
        return fail("Sample format not available for playback: %s", err);
    }
    if ((err = snd_pcm_hw_params_set_channels(handle, hw, unsigned(*channels))) < 0) {
        log_message(LOG_DEFAULT, "Channels count (%i) not available for playbacks: %s", *channels,
                    snd_strerror(err));
        snd_pcm_close(handle);
        handle = nullptr;
        return 1;
    }
    // ALSA replaces this by the nearest rate it can do, which need not be the requested one.
    unsigned int rate = unsigned(*speed);
    if ((err = snd_pcm_hw_params_set_rate_near(handle, hw, &rate, nullptr)) < 0) {
        log_message(LOG_DEFAULT, "Rate %iHz not available for playback: %s", *speed,
                    snd_strerror(err));
        snd_pcm_close(handle);
        handle = nullptr;
        return 1;
    }
    if (rate != unsigned(*speed)) {
        std::printf("Rate doesn't match (requested %iHz, got %uHz)\n", *speed, rate);
        *speed = int(rate);
    }
    // The wanted total is taken before the period is negotiated, as *fragsize changes below.
    snd_pcm_uframes_t buffer = snd_pcm_uframes_t(*fragsize) * snd_pcm_uframes_t(*fragnr);
    snd_pcm_uframes_t period = snd_pcm_uframes_t(*fragsize);
    if ((err = snd_pcm_hw_params_set_period_size_near(handle, hw, &period, nullptr)) < 0) {
        log_message(LOG_DEFAULT, "Unable to set period size %lu for playback: %s",
                    static_cast<unsigned long>(period), snd_strerror(err));
        snd_pcm_close(handle);
        handle = nullptr;
        return 1;
    }
    *fragsize = int(period);
    // Rounds to the nearest number of periods, keeping the total close to the request: 2048 wanted
    // frames with a granted period of 550 give (275 + 2048) / 550 = 4.
    unsigned int periods = unsigned((period / 2 + buffer) / period);
    if ((err = snd_pcm_hw_params_set_periods_near(handle, hw, &periods, nullptr)) < 0) {
        log_message(LOG_DEFAULT, "Unable to set periods %u for playback: %s", periods,
                    snd_strerror(err));
        snd_pcm_close(handle);
        handle = nullptr;
        return 1;
    }
    *fragnr = int(periods);
    can_pause = snd_pcm_hw_params_can_pause(hw);
    if ((err = snd_pcm_hw_params(handle, hw)) < 0) {
        return fail("Unable to set hw params for playback: %s", err);
    }
    // Computed from the granted values, so 4 periods of 550 frames make 2200, not the 2048 first
    // asked for.
    buffer_frames = snd_pcm_uframes_t(periods) * period;
    channels_open = *channels;
    return 0;
}

// nr counts samples over all channels. Less than one frame is accepted without writing anything.
// Otherwise it loops until the device has taken each whole frame, or answers 1 on an error.
int alsa_write(int16_t *pbuf, size_t nr)
{
    if (nr < size_t(channels_open)) {
        return 0;
    }
    snd_pcm_uframes_t frames = nr / size_t(channels_open);
    int retries = 0;
    while (frames > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(handle, pbuf, frames);
        if (n == -EAGAIN || n == -EPIPE) {
            if (n == -EAGAIN) {
                log_message(LOG_DEFAULT, "Write error: %s", snd_strerror(int(n)));
            } else {
                // After an underrun the PCM refuses further writes until it is prepared again; the
                // same frames are then retried.
                int err = snd_pcm_prepare(handle);
                if (err < 0) {
                    log_message(LOG_DEFAULT, "Can't recover from underrun, prepare failed: %s",
                                snd_strerror(err));
                    return 1;
                }
            }
            if (++retries > MAX_RETRIES) {
                return 1;
            }
            continue;
        }
        if (n < 0) {
            log_message(LOG_DEFAULT, "Write error: %s", snd_strerror(int(n)));
            return 1;
        }
        // Progress clears the counter, so the limit applies to failures in a row and not to the
        // whole write.
        retries = 0;
        // A write may take only part of the frames; the pointer moves by samples, the remaining
        // count by frames.
        pbuf += size_t(n) * size_t(channels_open);
        frames -= snd_pcm_uframes_t(n);
    }
    return 0;
}

// Free space in frames. An error, such as an underrun, is reported as an entirely free buffer; the
// next alsa_write can then recover with its prepare.
int alsa_bufferspace(void)
{
    snd_pcm_sframes_t space = snd_pcm_avail(handle);
    if (space < 0 || snd_pcm_uframes_t(space) >= buffer_frames) {
        return int(buffer_frames);
    }
    return int(space);
}

void alsa_close(void)
{
    if (handle) {
        snd_pcm_close(handle);
        handle = nullptr;
    }
    buffer_frames = 0;
}

// Answers 1 when the hardware cannot pause or the pause fails, so the caller knows that the PCM is
// still running.
int alsa_suspend(void)
{
    if (!can_pause) {
        return 1;
    }
    int err = snd_pcm_pause(handle, 1);
    if (err < 0) {
        log_message(LOG_DEFAULT, "Unable to pause playback: %s", snd_strerror(err));
        return 1;
    }
    return 0;
}

// The counterpart of alsa_suspend, bound to the same pause capability found at the init.
int alsa_resume(void)
{
    if (!can_pause) {
        return 1;
    }
    int err = snd_pcm_pause(handle, 0);
    if (err < 0) {
        log_message(LOG_DEFAULT, "Unable to resume playback: %s", snd_strerror(err));
        return 1;
    }
    return 0;
}

const sound_device_t alsa_device = {"alsa",     alsa_init,  alsa_write,  nullptr,
                                    nullptr,    alsa_bufferspace, alsa_close, alsa_suspend,
                                    alsa_resume, 1,         2,           true};

}  // namespace

int sound_init_alsa_device(void)
{
    return sound_register_device(&alsa_device);
}
