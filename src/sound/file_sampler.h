// The sampler's sound-file reader: WAV, AIFF, AIFC, IFF 8SVX and VOC turned
// into one or two channels of unsigned 8-bit samples (128 = silence).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct file_sampler_audio {
    std::vector<uint8_t> left;
    std::vector<uint8_t> right;  // empty: the second channel shares the first
    unsigned rate = 0;
    unsigned channels = 0;
};

// Parses a whole file. On failure answers false with the check's message in
// `error` (empty when only "Unknown file type" applies).
bool file_sampler_parse(const uint8_t *data, size_t size, int open_channels,
                        file_sampler_audio &out, std::string &error);

int file_sampler_resources_init(void);
int file_sampler_cmdline_options_init(void);
void file_sampler_open(int channels);
void file_sampler_close(void);
uint8_t file_sampler_get_sample(int channel);
void file_sampler_shutdown(void);
void file_sampler_reset(void);
