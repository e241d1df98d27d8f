// The "soundmovie" device: hands the samples to a running video recorder.
#include <algorithm>
#include <cstring>

#include "framework/settings/resources.h"
#include "sound/sound.h"

namespace {

soundmovie_funcs_t *funcs = nullptr;
// Supplied by the recorder through init's out parameter. This device fills it but does not free
// it.
soundmovie_buffer_t *buffer = nullptr;

int movie_init(const char *param, int *speed, int *fragsize, int *fragnr, int *channels)
{
    (void)param, (void)fragsize, (void)fragnr;
    if (!funcs || !funcs->init) {
        return -1;
    }
    return funcs->init(*speed, *channels, &buffer);
}

int movie_write(int16_t *pbuf, size_t nr)
{
    // Without a recorder or a usable buffer the samples are dropped and the write still succeeds.
    // A size of zero must stop here, as the loop below would never advance.
    if (!funcs || !funcs->encode || !buffer || buffer->size == 0 || nr == 0) {
        return 0;
    }
    size_t done = 0;
    while (done < nr) {
        size_t room = size_t(buffer->size - buffer->used);
        // With size 1024, used 1000 and nr 100, 24 values fill the buffer, it is encoded, and the
        // other 76 start it again. A part-filled buffer waits for the next write.
        size_t n = std::min(room, nr - done);
        std::memcpy(buffer->buffer + buffer->used, pbuf + done, n * sizeof(int16_t));
        buffer->used += int(n);
        done += n;
        if (buffer->used == buffer->size) {
            funcs->encode(buffer);
            buffer->used = 0;
        }
    }
    return 0;
}

void movie_close(void)
{
    if (funcs && funcs->close) {
        funcs->close();
    }
    // Forgetting the buffer makes later writes do nothing until movie_init gets a new one.
    buffer = nullptr;
}

const sound_device_t movie_device = {"soundmovie", movie_init, movie_write, nullptr, nullptr,
                                     nullptr, movie_close, nullptr, nullptr, 0, 2, false};

}  // namespace

int soundmovie_start(soundmovie_funcs_t *f)
{
    // Stored before the setting is changed, because movie_init fails without it.
    funcs = f;
    if (resources_set_string("SoundRecordDeviceName", "soundmovie") < 0) {
        funcs = nullptr;
        return -1;
    }
    resources_set_int("Sound", 1);
    return 0;
}

void soundmovie_stop(void)
{
    // funcs stays set, so a movie_close that follows can still reach the recorder's close.
    resources_set_string("SoundRecordDeviceName", "");
}

int sound_init_movie_device(void)
{
    return sound_register_device(&movie_device);
}
