// The "mp3" recording device: the LAME encoder, loaded at run time by file
// name. Without the library the device is not offered.
#include <dlfcn.h>

#include <cstdio>
#include <vector>

#include "framework/core/log.h"
#include "sound/sound.h"

namespace {

typedef void *lame_t;

struct lame_api {
    lame_t (*init)(void);
    int (*close)(lame_t);
    int (*set_num_channels)(lame_t, int);
    int (*set_in_samplerate)(lame_t, int);
    int (*set_quality)(lame_t, int);
    int (*set_brate)(lame_t, int);
    int (*init_params)(lame_t);
    int (*encode_buffer_interleaved)(lame_t, short *, int, unsigned char *, int);
    int (*encode_flush)(lame_t, unsigned char *, int);
};

// Non-null only once every symbol has been found, so load_lame takes it as the sign that nothing
// is left to do. A successful load is kept: nothing here closes the library afterwards.
void *lib = nullptr;
lame_api api = {};

// 4 MiB of 16-bit values is 2097152 values, or 1048576 frames of two values each.
constexpr size_t PCM_VALUES = 4 * 1024 * 1024 / sizeof(short);
// The output limit in bytes that is told to the encoder. mp3_init gives out 5257280 bytes, twice
// this, so the limit must not be raised above that size.
constexpr int MP3_OUT = 2628640;

FILE *mp3_fd = nullptr;
lame_t gfp = nullptr;
int stereo = 0;
std::vector<short> pcm;
std::vector<unsigned char> out;

// T is deduced from the slot, so each address is cast to the exact function pointer type its
// member declares.
template <typename T>
bool sym(T &slot, const char *name)
{
    slot = reinterpret_cast<T>(dlsym(lib, name));
    if (!slot) {
        log_debug(LOG_DEFAULT, "getting symbol %s failed!", name);
        return false;
    }
    return true;
}

int load_lame(void)
{
    if (lib) {
        return 0;
    }
    lib = dlopen("libmp3lame.so", RTLD_LAZY);
    // The plain name is often present only with development packages, so the versioned runtime
    // name is tried as well.
    if (!lib) {
        lib = dlopen("libmp3lame.so.0", RTLD_LAZY);
    }
    if (!lib) {
        log_debug(LOG_DEFAULT, "opening dynamic library libmp3lame.so failed!");
        return -1;
    }
    // The chain stops at the first missing symbol. The library is then closed and the table
    // cleared, so a later call starts afresh and no half-filled table is left behind.
    if (sym(api.init, "lame_init") && sym(api.close, "lame_close")
        && sym(api.set_num_channels, "lame_set_num_channels")
        && sym(api.set_in_samplerate, "lame_set_in_samplerate")
        && sym(api.set_quality, "lame_set_quality") && sym(api.set_brate, "lame_set_brate")
        && sym(api.init_params, "lame_init_params")
        && sym(api.encode_buffer_interleaved, "lame_encode_buffer_interleaved")
        && sym(api.encode_flush, "lame_encode_flush")) {
        return 0;
    }
    if (dlclose(lib) != 0) {
        log_debug(LOG_DEFAULT, "closing dynamic library libmp3lame.so failed!");
    }
    lib = nullptr;
    api = {};
    return -1;
}

int mp3_init(const char *param, int *speed, int *fragsize, int *fragnr, int *channels)
{
    (void)fragsize, (void)fragnr;
    mp3_fd = std::fopen(param ? param : "okrasnd.mp3", "w");
    if (!mp3_fd) {
        return 1;
    }
    // From here on each failure undoes what was opened before it, leaving gfp and mp3_fd null.
    gfp = api.init();
    if (!gfp) {
        std::fclose(mp3_fd);
        mp3_fd = nullptr;
        return 1;
    }
    // The settings have to come before init_params, which checks them and prepares the encoder.
    api.set_num_channels(gfp, *channels);
    api.set_in_samplerate(gfp, *speed);
    api.set_brate(gfp, 128);
    api.set_quality(gfp, 2);
    if (api.init_params(gfp) < 0) {
        api.close(gfp);
        gfp = nullptr;
        std::fclose(mp3_fd);
        mp3_fd = nullptr;
        return 1;
    }
    stereo = *channels == 2;
    // The buffers are allocated on opening and given back by mp3_close, so a device that is
    // registered but unused costs no memory.
    if (pcm.empty()) {
        pcm.assign(PCM_VALUES, 0);
        out.assign(5257280, 0);
    }
    return 0;
}

// nr counts values, not frames. With nr 1000, stereo gives 500 frames and mono gives 1000 frames,
// which take 2000 values in pcm.
int mp3_write(int16_t *pbuf, size_t nr)
{
    size_t frames = stereo ? nr / 2 : nr;
    size_t values = frames * 2;
    if (values > pcm.size()) {
        pcm.resize(values);
    }
    if (stereo) {
        for (size_t i = 0; i < nr; ++i) {
            pcm[i] = pbuf[i];
        }
    } else {
        // The interleaved call reads two values for each frame, so a mono sample is written to
        // both places.
        for (size_t i = 0; i < nr; ++i) {
            pcm[2 * i] = pcm[2 * i + 1] = pbuf[i];
        }
    }
    int n = api.encode_buffer_interleaved(gfp, pcm.data(), int(frames), out.data(), MP3_OUT);
    if (n < 0) {
        return 1;
    }
    // Zero bytes is a normal result: the encoder holds samples back until it has enough for an MP3
    // frame.
    if (n > 0 && std::fwrite(out.data(), 1, size_t(n), mp3_fd) != size_t(n)) {
        return 1;
    }
    return 0;
}

void mp3_close(void)
{
    // The flush fetches what the encoder still holds, so it has to come before both the file and
    // the encoder are closed. Without it the end of the recording would be lost.
    int n = api.encode_flush(gfp, out.data(), MP3_OUT);
    if (n > 0 && std::fwrite(out.data(), 1, size_t(n), mp3_fd) != size_t(n)) {
        log_debug(LOG_DEFAULT, "ERROR mp3_close failed.");
    }
    std::fclose(mp3_fd);
    mp3_fd = nullptr;
    api.close(gfp);
    gfp = nullptr;
    pcm.clear();
    pcm.shrink_to_fit();
    out.clear();
    out.shrink_to_fit();
}

const sound_device_t mp3_device = {"mp3", mp3_init, mp3_write, nullptr, nullptr, nullptr,
                                   mp3_close, nullptr, nullptr, 0, 2, false};

}  // namespace

int sound_init_mp3_device(void)
{
    // When the library cannot be loaded the device is never registered, and so api.init is not
    // called through a null pointer.
    if (load_lame() < 0) {
        log_debug(LOG_DEFAULT, "ERROR setting up dynamic lame lib!");
        return -1;
    }
    return sound_register_device(&mp3_device);
}
