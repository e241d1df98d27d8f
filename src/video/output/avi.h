// AVI files with one ZMBV video stream and, when sound was written, one
// stream of 16-bit stereo PCM. The file is written under a temporary name
// and gets its own name only when it was closed complete.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct avi_writer_s avi_writer_t;

// NULL for an empty name, fps outside (0, 100], a size outside 1..16384 or
// a file that cannot be made.
avi_writer_t *avi_open(const char *filename, int width, int height, int audio_rate, double fps);
// The sampling rate written into the headers at close.
void avi_set_audio_rate(avi_writer_t *avi, int audio_rate);
// 0 or -1; errors are sticky.
int avi_add_video_frame(avi_writer_t *avi, const uint8_t *frame, size_t size);
int avi_add_audio(avi_writer_t *avi, const uint8_t *samples, size_t bytes);
// Writes index and headers; 0 when the file is complete under its name,
// -1 when it was removed.
int avi_close(avi_writer_t *avi);
// Closes and removes the file (NULL is ignored).
void avi_abort(avi_writer_t *avi);
