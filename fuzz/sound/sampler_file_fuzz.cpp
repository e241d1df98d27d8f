// The sampler's sound-file reader over any bytes: it answers, never reads
// outside the input, and what it accepts has whole samples.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sound/file_sampler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (int channels = 1; channels <= 2; ++channels) {
        file_sampler_audio audio;
        std::string error;
        if (file_sampler_parse(data, size, channels, audio, error)) {
            if (audio.left.empty() || audio.rate == 0 || audio.channels < 1 || audio.channels > 2) {
                abort();
            }
            if (!audio.right.empty() && audio.right.size() != audio.left.size()) {
                abort();
            }
        }
    }
    return 0;
}
