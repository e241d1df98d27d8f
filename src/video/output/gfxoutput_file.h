// Output files of the graphics output drivers. A file is written under a
// temporary name in the target's directory and gets the target name only when
// every write, the flush and the close succeeded, so a failed save never
// leaves a partial file or replaces a good one.
#pragma once

#include <cstddef>
#include <cstdio>

typedef struct gfxoutput_file_s gfxoutput_file_t;

// NULL when the temporary file cannot be created.
gfxoutput_file_t *gfxoutput_file_open(const char *path);
// The stream (for libraries that write to a FILE *).
FILE *gfxoutput_file_stream(gfxoutput_file_t *file);
// 0, or -1 on a short write (remembered: the file can no longer be committed).
int gfxoutput_file_write(gfxoutput_file_t *file, const void *data, size_t size);
int gfxoutput_file_printf(gfxoutput_file_t *file, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// Flushes, closes and renames to the target; on any failure the temporary
// file is removed. Frees the record; 0 or -1.
int gfxoutput_file_commit(gfxoutput_file_t *file);
// Closes and removes the temporary file and frees the record.
void gfxoutput_file_abort(gfxoutput_file_t *file);
