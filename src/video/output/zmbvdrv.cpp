// The ZMBV video capture driver: the screen as 8-bit ZMBV frames and the
// sound as 16-bit stereo PCM in an AVI file. Video and sound start on their
// own; frames are written once both have started.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "sound/sound.h"
#include "video/output/avi.h"
#include "video/output/gfxoutput.h"
#include "video/output/zmbv.h"

namespace {

// Records the emulated screen and sound into one AVI file. Saving opens the file, prepares the
// encoder and hooks into the sound system; recording then turns each screenshot into a ZMBV frame
// while the sound callbacks add PCM data. The buffers are set up by whichever side starts second,
// and frames that come earlier are dropped. The whole state sits in one static record, so only one
// recording can run at a time. Closing stops the sound before it completes the file.
constexpr int KEY_FRAME_INTERVAL = 300;

// Resetting means assigning a fresh value, which does not release the two raw pointers; avi and
// codec have to be dealt with before that.
struct recording_t {
    avi_writer_t *avi = nullptr;
    zmbv_codec_t *codec = nullptr;
    std::vector<uint8_t> out;
    std::vector<uint8_t> frame;
    std::vector<int16_t> samples;
    std::vector<int16_t> stereo;
    // Points into samples, so it must be set again whenever that vector is resized.
    soundmovie_buffer_t sound_buffer{nullptr, 0, 0};
    int width = 0;
    int height = 0;
    double fps = 0;
    int audio_rate = 0;
    int channels = 0;
    bool video_started = false;
    bool audio_started = false;
    bool streams_open = false;
    unsigned long frames = 0;
    std::string filename;
};

recording_t rec;
int last_audio_rate = 48000;  // the rate of the last sound start

char *format_setting = nullptr;
int audio_codec_setting = 2;
int video_codec_setting = 1;

// Called from both the sound and the picture side; does nothing until both have started, and
// nothing again once the buffers exist.
void open_streams(void)
{
    if (rec.streams_open || !rec.video_started || !rec.audio_started) {
        return;
    }
    int capacity = (int)std::lround(rec.audio_rate / rec.fps);
    // at least the customary 3584 bytes, and never less than one frame's samples
    rec.samples.assign((size_t)std::max(capacity, 3584 / 2), 0);
    // The size announced is one frame's worth, 960 at 48000 Hz and 50 frames a second, though the
    // vector then holds 1792. It is kept at 1 or more.
    rec.sound_buffer = {rec.samples.data(), std::max(capacity, 1), 0};
    rec.frame.assign((size_t)rec.width * (size_t)rec.height, 0);
    log_debug(LOG_DEFAULT, "zmbvdrv: Initialized file successfully");
    rec.streams_open = true;
}

int zmbvdrv_soundmovie_init(int speed, int channels, soundmovie_buffer_t **buffer)
{
    rec.audio_started = true;
    rec.audio_rate = speed;
    rec.channels = channels;
    // Kept outside rec, so it survives the reset and gives the next file its rate before the sound
    // has started.
    last_audio_rate = speed;
    avi_set_audio_rate(rec.avi, speed);
    // The address handed out is that of the member in rec, so the caller sees the memory that
    // open_streams puts there afterwards.
    rec.sound_buffer.used = 0;
    *buffer = &rec.sound_buffer;
    open_streams();
    return 0;
}

// The file gets two channels in either case: 960 mono samples are doubled to 1920 values, or 3840
// bytes. With two channels the count already covers both, so it is only multiplied by the 2 bytes
// of a sample.
int zmbvdrv_soundmovie_encode(soundmovie_buffer_t *buffer)
{
    const uint8_t *bytes;
    size_t size;
    if (rec.channels == 1) {
        rec.stereo.resize((size_t)buffer->used * 2);
        for (int i = 0; i < buffer->used; ++i) {
            rec.stereo[(size_t)i * 2] = rec.stereo[(size_t)i * 2 + 1] = buffer->buffer[i];
        }
        bytes = reinterpret_cast<const uint8_t *>(rec.stereo.data());
        size = (size_t)buffer->used * 4;
    } else if (rec.channels == 2) {
        bytes = reinterpret_cast<const uint8_t *>(buffer->buffer);
        size = (size_t)buffer->used * 2;
    } else {
        return -1;
    }
    int result = avi_add_audio(rec.avi, bytes, size);
    // Emptied even when the write failed, so that filling starts at the beginning again.
    buffer->used = 0;
    return result;
}

// The picture cannot go on without sound, so the end of the sound ends the whole recording.
void zmbvdrv_soundmovie_close(void)
{
    screenshot_stop_recording();
}

soundmovie_funcs_t movie_funcs = {zmbvdrv_soundmovie_init, zmbvdrv_soundmovie_encode,
                                  zmbvdrv_soundmovie_close};

// Destroys the codec but leaves the AVI writer alone; it must be closed or aborted first, since
// the reset loses its pointer.
void free_recording(void)
{
    zmbv_destroy(rec.codec);
    rec = recording_t{};
}

int zmbvdrv_save(screenshot_t *screenshot, const char *filename)
{
    free_recording();
    rec.width = (int)screenshot->width;
    rec.height = (int)screenshot->height;
    // Has to be set before soundmovie_start, so that the sound callback finds the picture side
    // ready and can open the buffers.
    rec.video_started = true;
    rec.filename = filename != nullptr ? filename : "";
    uint64_t per_frame = machine_get_cycles_per_frame();
    // With 985248 cycles a second and 19656 a frame this gives about 50.12.
    rec.fps = per_frame != 0 ? (double)machine_get_cycles_per_second() / (double)per_frame : 0;
    rec.avi = avi_open(filename, rec.width, rec.height, last_audio_rate, rec.fps);
    rec.codec = zmbv_create(0, 4);
    int format = zmbv_format_from_bpp(8);
    int needed = zmbv_needed_size(rec.width, rec.height, format);
    // All parts are checked together, so one cleanup path serves every failure.
    if (rec.avi == nullptr || rec.codec == nullptr || needed < 0
        || zmbv_setup(rec.codec, rec.width, rec.height) < 0) {
        avi_abort(rec.avi);
        free_recording();
        return -1;
    }
    rec.out.assign((size_t)needed, 0);
    // Without the sound side no frame would ever be written.
    if (soundmovie_start(&movie_funcs) < 0) {
        log_error(LOG_DEFAULT, "zmbvdrv: the sound cannot be recorded now (network play); no file was written.");
        avi_abort(rec.avi);
        free_recording();
        return -1;
    }
    return 0;
}

// Fits a screenshot of any size into the frame size fixed at the start of the recording; places
// the screenshot does not cover get palette index 0.
void copy_frame(const screenshot_t *s)
{
    unsigned int dx = gfxoutput_centre_offset(s->width, (unsigned int)rec.width);
    unsigned int dy = gfxoutput_centre_offset(s->height, (unsigned int)rec.height);
    for (int y = 0; y < rec.height; ++y) {
        uint8_t *dst = &rec.frame[(size_t)y * (size_t)rec.width];
        if ((unsigned int)y + dy >= s->height) {
            memset(dst, 0, (size_t)rec.width);
            continue;
        }
        const uint8_t *src = s->draw_buffer + (size_t)(s->y_offset + dy + (unsigned int)y) * s->line_size
                             + s->x_offset + dx;
        // Stops at the end of the source line: with a line size of 504 and a start at 136, 368
        // bytes are copied and a frame 384 wide gets 16 zeros. The comparison keeps the unsigned
        // subtraction from wrapping.
        size_t n = std::min((size_t)rec.width, (size_t)(s->line_size > s->x_offset + dx
                                                            ? s->line_size - s->x_offset - dx
                                                            : 0));
        memcpy(dst, src, n);
        memset(dst + n, 0, (size_t)rec.width - n);
    }
}

int zmbvdrv_record(screenshot_t *screenshot)
{
    open_streams();
    if (!rec.streams_open) {
        // Waiting for the sound counts as success, as an error here would be reported for a normal
        // start.
        return 0;
    }
    // Starts zeroed, so entries the screen's palette lacks are 0; entries past 256 are left out.
    uint8_t palette[768] = {};
    for (unsigned int i = 0; screenshot->palette != nullptr && i < screenshot->palette->num_entries && i < 256;
         ++i) {
        palette[i * 3] = screenshot->palette->entries[i].red;
        palette[i * 3 + 1] = screenshot->palette->entries[i].green;
        palette[i * 3 + 2] = screenshot->palette->entries[i].blue;
    }
    copy_frame(screenshot);
    // Counts the frame even if it fails below. Number 0 is a key frame, then 300, 600 and so on.
    unsigned long n = rec.frames++;
    std::vector<const uint8_t *> lines((size_t)rec.height);
    for (int y = 0; y < rec.height; ++y) {
        lines[(size_t)y] = &rec.frame[(size_t)y * (size_t)rec.width];
    }
    // Stays -1 if preparing or adding lines fails, so every failure reaches the one error branch
    // below.
    int size = -1;
    if (zmbv_prepare_frame(rec.codec, n % KEY_FRAME_INTERVAL == 0, ZMBV_FORMAT_8BPP, palette,
                           rec.out.data(), (int)rec.out.size()) == 0
        && zmbv_add_lines(rec.codec, rec.height, lines.data()) == 0) {
        size = zmbv_finish_frame(rec.codec);
    }
    if (size < 0 || avi_add_video_frame(rec.avi, rec.out.data(), (size_t)size) < 0) {
        log_debug(LOG_DEFAULT, "Error while writing video frame");
        return -1;
    }
    return 0;
}

int zmbvdrv_close(screenshot_t *screenshot)
{
    (void)screenshot;
    // Comes first so that no sound callback writes to a file already completed.
    soundmovie_stop();
    int result = rec.avi != nullptr ? avi_close(rec.avi) : 0;
    rec.avi = nullptr;
    if (result < 0) {
        log_error(LOG_DEFAULT, "zmbvdrv: the recording `%s' could not be completed; no file was written.",
                  rec.filename.c_str());
    }
    // Only after the message above, which still needs the file name.
    free_recording();
    log_debug(LOG_DEFAULT, "zmbvdrv: Closed successfully");
    return result;
}

int zmbvdrv_write(screenshot_t *screenshot)
{
    (void)screenshot;
    return 0;
}

void zmbvdrv_shutdown(void)
{
    lib_free(format_setting);
    format_setting = nullptr;
}

gfxoutput_codec_t audio_none[] = {{0, "none"}, {0, nullptr}};
// The codec numbers, 2 here and 1 for ZMBV, are the defaults of the integer settings below. A null
// name ends each list.
gfxoutput_codec_t audio_pcm[] = {{2, "PCM uncompressed"}, {0, nullptr}};
gfxoutput_codec_t video_zmbv[] = {{1, "ZMBV (lossless)"}, {0, nullptr}};
char raw_name[] = "raw";
char avi_name[] = "avi";
gfxoutput_format_t formats[] = {
    {raw_name, audio_none, video_zmbv, 2},
    {avi_name, audio_pcm, video_zmbv, 3},
    {nullptr, nullptr, nullptr, 0},
};

gfxoutput_driver_t zmbv_drv;

// Without a format list, as on a start for the help, only the first value is stored; later ones
// are dropped but still reported as accepted.
int set_format(const char *value, void *param)
{
    (void)param;
    if (zmbv_drv.formatlist != nullptr || format_setting == nullptr) {
        util_string_set(&format_setting, value != nullptr ? value : "");
    }
    return 0;
}

// The variable to write comes in as param, which is why the table below names each address twice.
int set_int(int value, void *param)
{
    *static_cast<int *>(param) = value;
    return 0;
}

int zmbvdrv_resources_init(void)
{
    static const resource_string_t strings[] = {
        {"ZMBVFormat", "avi", RES_SHARING_LOCAL, nullptr, &format_setting, set_format, nullptr},
        RESOURCE_STRING_LIST_END,
    };
    static const resource_int_t ints[] = {
        {"ZMBVAudioCodec", 2, RES_SHARING_LOCAL, 0, &audio_codec_setting, set_int, &audio_codec_setting},
        {"ZMBVVideoCodec", 1, RES_SHARING_LOCAL, 0, &video_codec_setting, set_int, &video_codec_setting},
        RESOURCE_INT_LIST_END,
    };
    if (resources_register_string(strings) < 0) {
        return -1;
    }
    return resources_register_int(ints);
}

int zmbvdrv_cmdline_options_init(void)
{
    static const cmdline_option_t none[] = {CMDLINE_LIST_END};
    return cmdline_register_options(none);
}

}  // namespace

int gfxoutput_init_zmbv(int help)
{
    // Filled in before registering, because set_format looks at the format list to decide whether
    // to take a value.
    zmbv_drv = {GFXOUTPUT_TYPE_VIDEO, "ZMBV", "ZMBV (Library)", nullptr,
                help ? nullptr : formats, nullptr, zmbvdrv_close, zmbvdrv_write, zmbvdrv_save, nullptr,
                zmbvdrv_record, zmbvdrv_shutdown, zmbvdrv_resources_init,
                zmbvdrv_cmdline_options_init, nullptr};
    return gfxoutput_register(&zmbv_drv);
}
