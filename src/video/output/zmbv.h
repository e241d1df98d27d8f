// The ZMBV encoder: lossless video frames, key frames or 16x16 blocks moved
// by a motion vector and XORed with the previous frame, compressed with zlib.
#pragma once

#include <cstdint>

typedef struct zmbv_codec_s zmbv_codec_t;

// Pixel format codes of the frame header.
#define ZMBV_FORMAT_8BPP  4     // palette indexes
#define ZMBV_FORMAT_15BPP 5
#define ZMBV_FORMAT_16BPP 6
#define ZMBV_FORMAT_32BPP 8

// A negative level means 4, anything above 9 is 9; NULL without memory.
zmbv_codec_t *zmbv_create(int compression_off, int level);
void zmbv_destroy(zmbv_codec_t *codec);
// Width and height 1..16384; 0 or -1.
int zmbv_setup(zmbv_codec_t *codec, int width, int height);
// Starts a frame into `out` (`size` bytes, see zmbv_needed_size); the frame
// is a key frame when asked or when the format changed. `palette` (768
// bytes) may be NULL. 0 or -1.
int zmbv_prepare_frame(zmbv_codec_t *codec, int key_frame, int format, const uint8_t *palette,
                       uint8_t *out, int size);
// Copies `count` lines of width x pixel size bytes; 0 or -1.
int zmbv_add_lines(zmbv_codec_t *codec, int count, const uint8_t *const *lines);
// The size of the finished frame in `out`, or -1.
int zmbv_finish_frame(zmbv_codec_t *codec);
// Output buffer size for a frame, or -1.
int zmbv_needed_size(int width, int height, int format);
int zmbv_format_from_bpp(int bpp);
int zmbv_get_width(const zmbv_codec_t *codec);
int zmbv_get_height(const zmbv_codec_t *codec);
