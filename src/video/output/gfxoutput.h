// The list of graphics output drivers (picture formats and video capture).
#pragma once

#include <cstdint>

#include "video/output/screenshot.h"

// Driver types.
#define GFXOUTPUT_TYPE_NATIVE 0     // chip-native picture
#define GFXOUTPUT_TYPE_BITMAP 1     // bitmap picture
#define GFXOUTPUT_TYPE_VIDEO  2     // video recording

// A codec of a video driver's container format; lists end with a NULL name.
typedef struct gfxoutput_codec_s {
    int id;                         // value of the driver's codec setting
    const char *name;
} gfxoutput_codec_t;

// A container format of a video driver; lists end with a NULL name.
typedef struct gfxoutput_format_s {
    char *name;
    gfxoutput_codec_t *audio_codecs;   // NULL: no audio stream
    gfxoutput_codec_t *video_codecs;   // NULL: no video stream
    int flags;
} gfxoutput_format_t;

// One driver (a static descriptor). Any slot may be empty.
typedef struct gfxoutput_driver_s {
    int type;
    const char *name;
    const char *displayname;
    const char *default_extension;  // without dot; NULL for video drivers
    gfxoutput_format_t *formatlist;
    int (*open)(screenshot_t *screenshot, const char *filename);
    int (*close)(screenshot_t *screenshot);
    int (*write)(screenshot_t *screenshot);
    int (*save)(screenshot_t *screenshot, const char *filename);
    int (*save_native)(screenshot_t *screenshot, const char *filename);
    int (*record)(screenshot_t *screenshot);
    void (*shutdown)(void);
    int (*resources_init)(void);
    int (*cmdline_options_init)(void);
    int (*save_memmap)(const char *filename, unsigned int x_size, unsigned int y_size,
                       uint8_t *gfx, uint8_t *palette);
} gfxoutput_driver_t;

// Where a video driver's fixed frame of `want` pixels or lines starts in a
// saved area of `have`: centred when the area is larger by 2 or more.
inline unsigned int gfxoutput_centre_offset(unsigned int have, unsigned int want)
{
    return have >= want + 2 ? (have - want) / 2 : 0;
}

// Fills the driver list; with help requested only the drivers that own
// settings or options register, and no external program is probed.
int gfxoutput_early_init(int help);
int gfxoutput_init(void);
int gfxoutput_resources_init(void);
int gfxoutput_cmdline_options_init(void);
void gfxoutput_shutdown(void);

int gfxoutput_register(gfxoutput_driver_t *driver);
// By `name` or `displayname`, case-sensitive; NULL (logged) when unknown.
gfxoutput_driver_t *gfxoutput_get_driver(const char *name);
// The same look-up without the log line.
gfxoutput_driver_t *gfxoutput_find_driver(const char *name);
int gfxoutput_num_drivers(void);
gfxoutput_driver_t *gfxoutput_drivers_iter_init(void);
gfxoutput_driver_t *gfxoutput_drivers_iter_next(void);

// Registration of each driver (called by gfxoutput_early_init in this order).
int gfxoutput_init_png(int help);
int gfxoutput_init_bmp(int help);
int gfxoutput_init_iff(int help);
int gfxoutput_init_pcx(int help);
int gfxoutput_init_ppm(int help);
int gfxoutput_init_zmbv(int help);
int gfxoutput_init_ffmpegexe(int help);
int gfxoutput_init_godot(int help);
int gfxoutput_init_artstudio(int help);
int gfxoutput_init_koala(int help);
int gfxoutput_init_minipaint(int help);
