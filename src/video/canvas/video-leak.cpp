// The video audio leak: the picture's brightness leaking into the sound
// output as a faint buzz. The render path measures every frame line by line;
// a sound chip plays the measurements back, mixed into the output.
#include <cstring>

#include "sound/sound.h"
#include "video/canvas/video.h"
#include "video/canvas/video_internal.h"

namespace {

// The render path stores a luma value per line and a frame average in one static record, and the
// sample generator reads them back while walking this 16-step pattern and the visible lines. The
// two sides meet only in that record and in the chip's enable flag. Measuring uses the canvas's
// luma tables, so these must be built first.
const int8_t pattern[16] = {2, 1, 1, 1, 3, 2, 1, 1, 2, 1, 1, 1, 3, 2, 1, 1};

struct leak_state {
    float line_luma[512];
    float frame_luma;
    int first_line, last_line;
    int pattern_pos, line_pos;
    int pattern_phase, line_phase;
    int sample_rate;
};

leak_state leak = {};

int leak_init(sound_t *psid, int speed, int cycles_per_sec)
{
    (void)psid, (void)cycles_per_sec;
    // The rate has to be positive, because the phase loops subtract it until they fall below it.
    leak.sample_rate = speed > 0 ? speed : 22050;
    return 1;
}

int leak_calculate_samples(sound_t **psid, int16_t *pbuf, int nr, int soc, int scc,
                           uint64_t *delta_t)
{
    (void)psid, (void)scc, (void)delta_t;
    for (int i = 0; i < nr; ++i) {
        // The sum of a pattern part from the frame average and a part from the current line. With
        // both lumas at 1,000,000 and a pattern value of 3, a is 675,000 / 65536 = 10 and b is
        // 1,500,000 / 65536 = 22, so 32 is mixed in.
        int a = int(float(pattern[leak.pattern_pos]) * leak.frame_luma * 0.225f) / 65536;
        int line = leak.line_pos >= 0 && leak.line_pos < 512 ? leak.line_pos : 0;
        int b = int(leak.line_luma[line] * 1.5f) / 65536;
        int v = a + b;
        // The buffer is interleaved, and every channel receives the same value on top of what it
        // already holds.
        for (int c = 0; c < soc; ++c) {
            pbuf[i * soc + c] = sound_audio_mix(pbuf[i * soc + c], v);
        }
        // Steps the pattern 44100 times a second at any output rate, carrying the remainder over:
        // two steps a sample at 22050, one at 44100. The mask works because the pattern has 16
        // entries.
        leak.pattern_phase += 44100;
        while (leak.pattern_phase >= leak.sample_rate) {
            leak.pattern_phase -= leak.sample_rate;
            leak.pattern_pos = (leak.pattern_pos + 1) & 15;
        }
        // Lines advance 15000 times a second in the same way, so at 44100 a line lasts about three
        // samples, and the position wraps to the first visible line.
        leak.line_phase += 15000;
        while (leak.line_phase >= leak.sample_rate) {
            leak.line_phase -= leak.sample_rate;
            ++leak.line_pos;
            if (leak.line_pos > leak.last_line || leak.line_pos < leak.first_line) {
                leak.line_pos = leak.first_line;
            }
        }
    }
    return nr;
}

int leak_cycle_based(void)
{
    return 0;
}

int leak_channels(void)
{
    return 1;
}

sound_chip_t leak_chip = {nullptr, leak_init, nullptr, leak_calculate_samples, nullptr, nullptr,
                          nullptr, leak_cycle_based, leak_channels, 0};

}  // namespace

// Clears the line measurements and rewinds both positions. A sample rate set earlier is kept;
// otherwise a default makes the phase loops usable before leak_init runs.
void video_leak_sound_register(void)
{
    sound_chip_register(&leak_chip);
    std::memset(leak.line_luma, 0, sizeof leak.line_luma);
    leak.pattern_pos = 0;
    leak.line_pos = 0;
    if (leak.sample_rate == 0) {
        leak.sample_rate = 22050;
    }
}

void video_leak_measure_frame(video_render_config_t *config, const uint8_t *src, int width, int xs,
                              int pitchs, const video_viewport_t *viewport)
{
    if (!config->audio_leak) {
        // The last measurements stay in place while the chip is off.
        leak_chip.chip_enabled = 0;
        return;
    }
    leak_chip.chip_enabled = 1;
    int first = int(viewport->first_line);
    int last = int(viewport->last_line);
    // line_luma has 512 entries, so later lines are left out of the measurement.
    if (last > 511) {
        last = 511;
    }
    leak.first_line = first;
    leak.last_line = last;
    // The play position stays on the visible lines of this frame, also
    // before it next moves on.
    if (leak.line_pos < first || leak.line_pos > last) {
        leak.line_pos = first;
    }
    int scale = config->scale_x > 0 ? config->scale_x : 1;
    // width counts host pixels, so it is divided by the horizontal scale: 704 at scale 2 covers
    // 352 source pixels.
    int n = width / scale;
    if (n <= 0 || first > last) {
        return;
    }
    const video_colour_tables_t &t = config->tables;
    float total = 0.0f;
    for (int l = first; l <= last; ++l) {
        const uint8_t *p = src + l * pitchs + xs;
        float sum = 0.0f;
        for (int x = 0; x < n; ++x) {
            sum += float(t.y_centre[p[x]] + 4 * t.y_neighbour[p[x]] + 65536);
        }
        // Dividing by the pixel count makes lines comparable whatever the width, and the frame
        // value below is the plain mean of its lines.
        leak.line_luma[l] = sum / float(5 * n);
        total += leak.line_luma[l];
    }
    leak.frame_luma = total / float(last - first + 1);
}

// For tests: the leak's measurements and its sample generation.
float video_leak_line_luma(int line)
{
    return line >= 0 && line < 512 ? leak.line_luma[line] : 0.0f;
}

int video_leak_enabled(void)
{
    return leak_chip.chip_enabled;
}

// Sets the shared sample rate through leak_init, and the play positions carry on from the previous
// call, so results depend on what ran before.
int video_leak_test_samples(int16_t *buf, int nr, int channels, int rate)
{
    leak_init(nullptr, rate, 0);
    uint64_t delta = 0;
    return leak_calculate_samples(nullptr, buf, nr, channels, 1, &delta);
}
