// The halves of the ffmpeg capture driver: settings and formats
// (ffmpegexedrv.cpp), the child and its two streams (ffmpegexedrv_stream.cpp).
#pragma once

#include <string>
#include <vector>

#include "framework/core/log.h"
#include "sound/sound.h"
#include "video/output/screenshot.h"

struct ffmpegexe_settings_t {
    const char *format;        // "mp4", ...
    int audio_codec;           // 0: no audio stream
    int video_codec;           // 0: no video stream
    int audio_bitrate;
    int video_bitrate;
    bool has_audio_list;
    bool has_video_list;
    bool halve_framerate;
};

extern log_t ffmpegexe_log;

// The settings of the selected format; false when no format is selected.
bool ffmpegexe_current_settings(ffmpegexe_settings_t *settings);
const char *ffmpegexe_codec_name(int id);

// Whether "ffmpeg" runs and prints its name.
bool ffmpegexe_probe(void);

// The recording's stream side.
int ffmpegexe_stream_start(const ffmpegexe_settings_t &settings, const std::string &target,
                           unsigned int width, unsigned int height, double fps);
int ffmpegexe_stream_frame(screenshot_t *screenshot);
int ffmpegexe_stream_close(void);
bool ffmpegexe_stream_active(void);
void ffmpegexe_stream_shutdown(void);
extern soundmovie_funcs_t ffmpegexe_soundmovie_funcs;
