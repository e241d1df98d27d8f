// The video capture driver that runs the external ffmpeg program: its
// formats, codecs and settings, and the start and end of a recording.
#include <cstring>
#include <ctime>

#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "ui/core/ui.h"
#include "video/output/ffmpegexedrv_internal.h"
#include "video/output/gfxoutput.h"

// Offers the external ffmpeg program as a video capture driver. gfxoutput_init_ffmpegexe fills in
// and registers the driver table, and through its callbacks the settings are registered; their
// setters keep the values in the static variables below. ffmpegexedrv_save starts a recording: it
// probes for the program, takes a copy of the settings, works out size and frame rate and calls
// ffmpegexe_stream_start. Frames and the end of the recording are passed on to the
// ffmpegexe_stream functions. A format can be selected only once formats_built is set, and without
// one no recording starts.
log_t ffmpegexe_log = LOG_DEFAULT;

namespace {

// The numbers are the codec ids kept in the settings and index the table in ffmpegexe_codec_name,
// so 5 leads to "aac" and 12 to "hevc". Each list ends with a null name.
gfxoutput_codec_t mp4_audio[] = {{5, "AAC"}, {2, "MP3"}, {6, "AC3"}, {0, nullptr}};
gfxoutput_codec_t mp4_video[] = {{10, "H264"}, {12, "H265"}, {0, nullptr}};
gfxoutput_codec_t ogg_audio[] = {{3, "FLAC"}, {0, nullptr}};
gfxoutput_codec_t ogg_video[] = {{11, "Theora"}, {0, nullptr}};
gfxoutput_codec_t avi_audio[] = {{1, "MP2"}, {2, "MP3"}, {3, "FLAC"}, {4, "PCM uncompressed"}, {0, nullptr}};
gfxoutput_codec_t avi_video[] = {{7, "MPEG4 (DivX)"}, {8, "MPEG1"}, {9, "FFV1 (lossless)"}, {10, "H264"},
                                 {11, "Theora"}, {0, nullptr}};
gfxoutput_codec_t mp3_audio[] = {{2, "mp3"}, {0, nullptr}};
gfxoutput_codec_t mp2_audio[] = {{1, "mp2"}, {0, nullptr}};

char name_mp4[] = "mp4", name_ogg[] = "ogg", name_avi[] = "avi", name_mkv[] = "matroska",
     name_wav[] = "wav", name_mp3[] = "mp3", name_mp2[] = "mp2";

// format_index is a position in this table, and the null name at the end stops the search in
// set_format. Matroska shares the mp4 codec lists and wav the avi audio list; a null video list
// marks a format with sound only.
gfxoutput_format_t all_formats[] = {
    {name_mp4, mp4_audio, mp4_video, 31}, {name_ogg, ogg_audio, ogg_video, 31},
    {name_avi, avi_audio, avi_video, 31}, {name_mkv, mp4_audio, mp4_video, 31},
    {name_wav, avi_audio, nullptr, 5},    {name_mp3, mp3_audio, nullptr, 5},
    {name_mp2, mp2_audio, nullptr, 5},    {nullptr, nullptr, nullptr, 0},
};

gfxoutput_driver_t ffmpeg_drv;
bool formats_built = false;
// Position of the chosen format, or -1 while none has been accepted.
int format_index = -1;

// Owned here: replaced through util_string_set and freed at shutdown.
char *format_setting = nullptr;
int audio_bitrate = 64000;
int video_bitrate = 800000;
int audio_codec = 5;
int video_codec = 10;
int halve_framerate = 0;

// Before the format list is in use, the text is stored unchecked and format_index stays as it is.
// Afterwards only an exact, case-sensitive name from all_formats is taken, such as "matroska";
// another name or null returns -1 and keeps the previous choice.
int set_format(const char *value, void *param)
{
    (void)param;
    if (!formats_built) {
        util_string_set(&format_setting, value != nullptr ? value : "");
        return 0;
    }
    for (int i = 0; value != nullptr && all_formats[i].name != nullptr; ++i) {
        if (strcmp(all_formats[i].name, value) == 0) {
            format_index = i;
            util_string_set(&format_setting, value);
            return 0;
        }
    }
    return -1;
}

// Serves both bitrates; param is the address of the variable meant. A value out of range is
// replaced by the default, not clamped: an audio rate of 500000 becomes 64000, while 384000 is
// kept.
int set_bitrate(int value, void *param)
{
    if (param == &audio_bitrate) {
        audio_bitrate = value < 16000 || value > 384000 ? 64000 : value;
    } else {
        video_bitrate = value < 100000 || value > 10000000 ? 800000 : value;
    }
    return 0;
}

// Stores the id in the variable param points to, without comparing it with the codecs of the
// chosen format.
int set_codec(int value, void *param)
{
    *static_cast<int *>(param) = value;
    return 0;
}

int set_halve(int value, void *param)
{
    (void)param;
    int wanted = value != 0 ? 1 : 0;
    // The frame rate is handed over when the stream starts, so a change during a recording is
    // turned down with a message. The call still returns 0, and the old value stays.
    if (wanted != halve_framerate && ffmpegexe_stream_active()) {
        ui_error("Can't change framerate while recording. Try again later.");
        return 0;
    }
    halve_framerate = wanted;
    return 0;
}

int ffmpegexedrv_resources_init(void)
{
    ffmpegexe_log = log_open("FFMPEG");
    static const resource_string_t strings[] = {
        {"FFMPEGFormat", "mp4", RES_SHARING_LOCAL, nullptr, &format_setting, set_format, nullptr},
        RESOURCE_STRING_LIST_END,
    };
    // The last field reaches the setter as param: the bitrate and codec entries pass the address
    // of their own variable, which is how the shared setters tell them apart.
    static const resource_int_t ints[] = {
        {"FFMPEGAudioBitrate", 64000, RES_SHARING_LOCAL, 0, &audio_bitrate, set_bitrate, &audio_bitrate},
        {"FFMPEGVideoBitrate", 800000, RES_SHARING_LOCAL, 0, &video_bitrate, set_bitrate, &video_bitrate},
        {"FFMPEGAudioCodec", 5, RES_SHARING_LOCAL, 0, &audio_codec, set_codec, &audio_codec},
        {"FFMPEGVideoCodec", 10, RES_SHARING_LOCAL, 0, &video_codec, set_codec, &video_codec},
        {"FFMPEGVideoHalveFramerate", 0, RES_SHARING_LOCAL, 0, &halve_framerate, set_halve, nullptr},
        RESOURCE_INT_LIST_END,
    };
    if (resources_register_string(strings) < 0) {
        return -1;
    }
    return resources_register_int(ints);
}

int ffmpegexedrv_cmdline_options_init(void)
{
    static const cmdline_option_t options[] = {
        {"-ffmpegaudiobitrate", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "FFMPEGAudioBitrate", nullptr, "<value>", "Set bitrate for audio stream in media file", nullptr},
        {"-ffmpegvideobitrate", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "FFMPEGVideoBitrate", nullptr, "<value>", "Set bitrate for video stream in media file", nullptr},
        CMDLINE_LIST_END,
    };
    return cmdline_register_options(options);
}

void sleep_one_second(void)
{
    struct timespec ts = {1, 0};
    nanosleep(&ts, nullptr);
}

int ffmpegexedrv_save(screenshot_t *screenshot, const char *filename)
{
    // the recording stays set up while the probe is retried
    bool found = false;
    // Up to three probes, with a pause before the second and the third, so a missing program costs
    // about two seconds of waiting.
    for (int attempt = 0; attempt < 3 && !found; ++attempt) {
        if (attempt > 0) {
            sleep_one_second();
        }
        found = ffmpegexe_probe();
    }
    if (!found) {
        ui_error("ffmpeg executable could not be started.");
        return -1;
    }
    ffmpegexe_settings_t settings;
    // Fails while no format is selected; settings is then left unfilled and must not be used.
    if (!ffmpegexe_current_settings(&settings)) {
        return -1;
    }
    uint64_t per_frame = machine_get_cycles_per_frame();
    double per_second = (double)machine_get_cycles_per_second();
    if (settings.halve_framerate) {
        per_second /= 2;
    }
    // Frames per second are cycles per second over cycles per frame: 985248 / 19656 gives about
    // 50.12, or 25.06 when halved. The test avoids a division by zero and passes on 0.
    double fps = per_frame != 0 ? per_second / (double)per_frame : 0;
    // Clearing the low four bits rounds each side down to a multiple of 16: 200 becomes 192, 272
    // stays, and anything below 16 becomes 0.
    return ffmpegexe_stream_start(settings, filename != nullptr ? filename : "outfile.avi",
                                  screenshot->width & ~15u, screenshot->height & ~15u, fps);
}

int ffmpegexedrv_record(screenshot_t *screenshot)
{
    return ffmpegexe_stream_frame(screenshot);
}

int ffmpegexedrv_close(screenshot_t *screenshot)
{
    (void)screenshot;
    return ffmpegexe_stream_close();
}

// Does nothing and reports success; the picture data goes through ffmpegexedrv_record.
int ffmpegexedrv_write(screenshot_t *screenshot)
{
    (void)screenshot;
    return 0;
}

// Ends the stream first, then drops the format. With formats_built cleared, set_format is back to
// storing names unchecked; bitrates and codec ids keep their values.
void ffmpegexedrv_shutdown(void)
{
    ffmpegexe_stream_shutdown();
    lib_free(format_setting);
    format_setting = nullptr;
    formats_built = false;
    format_index = -1;
}

}  // namespace

// Copies the current settings into *s, so later changes to the variables do not alter the copy's
// numbers. The two comparisons tell whether the format has sound and picture. On false, *s is
// untouched.
bool ffmpegexe_current_settings(ffmpegexe_settings_t *s)
{
    if (format_index < 0) {
        return false;
    }
    const gfxoutput_format_t &f = all_formats[format_index];
    *s = {f.name, audio_codec, video_codec, audio_bitrate, video_bitrate,
          f.audio_codecs != nullptr, f.video_codecs != nullptr, halve_framerate != 0};
    return true;
}

const char *ffmpegexe_codec_name(int id)
{
    // "pcm_s16le" and "hevc" are the encoder names ffmpeg accepts
    static const char *const names[] = {"",     "mp2",  "mp3",   "flac",       "pcm_s16le", "aac", "ac3",
                                        "mpeg4", "mpeg1video", "ffv1", "h264", "theora", "hevc"};
    // Id 0 ends the codec lists, so its slot is just a filler. A new codec needs a name at its id
    // and a higher upper bound here.
    return id >= 1 && id <= 12 ? names[id] : "unknown";
}

// With help set, the driver is registered without its format list and set_format keeps accepting
// any text. The table is filled at run time because that list depends on help.
int gfxoutput_init_ffmpegexe(int help)
{
    formats_built = help == 0;
    ffmpeg_drv = {GFXOUTPUT_TYPE_VIDEO, "FFMPEG", "FFMPEG (Executable)", nullptr,
                  formats_built ? all_formats : nullptr, nullptr, ffmpegexedrv_close, ffmpegexedrv_write,
                  ffmpegexedrv_save, nullptr, ffmpegexedrv_record, ffmpegexedrv_shutdown,
                  ffmpegexedrv_resources_init, ffmpegexedrv_cmdline_options_init, nullptr};
    return gfxoutput_register(&ffmpeg_drv);
}
