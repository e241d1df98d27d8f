// T6721 speech synthesis: the frame decoder on the serial data bits and the
// LPC synthesis of a frame (interpolated energy, pitch and reflection
// coefficients, pulse or noise excitation, all-pole lattice filter) into the
// output ring at 8000 samples per second.
#include <algorithm>
#include <cmath>

#include "chips/sound/t6721_internal.h"
#include "framework/core/lib.h"

namespace t6721 {

namespace {

// Bits of energy, pitch and K1..K10 in the 48-bit (0) and 96-bit (1) frames.
constexpr int kFieldBits[2][kParams] = {
    {6, 6, 6, 5, 5, 5, 3, 3, 3, 2, 2, 2},
    {7, 7, 10, 10, 10, 8, 8, 8, 7, 7, 7, 7},
};
constexpr int kPausePitch = 126;

int field(const t6721_state_t *chip, int index)
{
    return synth.raw[index] >> (16 - kFieldBits[chip->frame_format][index]);
}

void next_frame(int type)
{
    synth.frame_type = type;
    synth.param_index = 0;
    synth.bit_count = 0;
    synth.accumulator = 0;
}

// The value of one sample, truncated to 16 bits as the chip's DAC register
// takes it; a value beyond any sample range (a runaway filter) is 0.
int16_t to_sample(double x)
{
    double v = x * 10240.0;
    if (!(v > -2147483648.0 && v < 2147483648.0)) {
        return 0;
    }
    return (int16_t)(uint16_t)(uint32_t)(int32_t)v;
}

// Stores one sample; false when the ring is full (the sample stays unstored).
// The samples go to the ring only: no debug copy is written to a file, which
// under a fixed name in the current directory would replace a file of the
// user's.
bool put(int16_t sample)
{
    Synth &s = synth;
    int next = (s.write_pos + 1) % kRingSize;
    s.ring[s.write_pos] = sample;
    if (next == s.read_pos) {
        return false;
    }
    s.write_pos = next;
    s.fill++;
    return true;
}

// The lattice: stages from the filter order down to 1, the output fed back
// into d1 so that K1 shapes the sound as every other stage does.
double lattice(double x, const double *k, int order)
{
    double *d = synth.d;
    for (int i = order; i >= 1; i--) {
        x += k[i] * d[i];
        d[i + 1] = d[i] - k[i] * x;
    }
    d[1] = x;
    if (!std::isfinite(x)) {
        std::fill(std::begin(synth.d), std::end(synth.d), 0.0);
        return 0.0;
    }
    return x;
}

}  // namespace

bool read_frame(t6721_state_t *chip, bool *starved)
{
    Synth &s = synth;
    uint8_t bit = 0;
    if (!chip->read_data_bit(chip, &bit)) {
        *starved = true;
        return false;
    }
    bit &= 1;
    if (s.param_index == 1 && s.bit_count == 0) {
        // The bit right after the energy: a flag when the energy is 0.
        if (field(chip, 0) == 0) {
            if (bit || ++s.silence_count >= 2) {
                end_speech(chip);
                next_frame(kFrameEnd);
                return true;
            }
            next_frame(kFrameSilence);
            return true;
        }
        s.silence_count = 0;
    }
    s.accumulator = (uint16_t)((bit ? 0x8000 : 0) | (s.accumulator >> 1));
    if (++s.bit_count < kFieldBits[chip->frame_format][s.param_index]) {
        return false;
    }
    s.raw[s.param_index] = s.accumulator;
    s.accumulator = 0;
    s.bit_count = 0;
    s.param_index++;
    if (s.param_index == 1) {
        s.param_count = kParams;
    } else if (s.param_index == 2) {
        int pitch = field(chip, 1);
        if (pitch == 0) {
            s.frame_type = kFrameUnvoiced;
            s.param_count = 6;
        } else if (pitch == kPausePitch && field(chip, 0) == 1) {
            s.frame_type = kFramePause;
        } else {
            s.frame_type = kFrameVoiced;
        }
    }
    if (s.param_index < s.param_count) {
        return false;
    }
    next_frame(s.frame_type);
    return true;
}

void synth_frame(t6721_state_t *chip)
{
    Synth &s = synth;
    int type = s.frame_type;
    int n = chip->frame_factor * speed_percent(chip) * 8000 / 80000;
    s.prev_energy = s.cur_energy;
    s.prev_pitch = s.cur_pitch;
    std::copy(std::begin(s.cur_k), std::end(s.cur_k), s.prev_k);
    s.cur_energy = field(chip, 0);
    if (type != kFrameUnvoiced) {
        s.cur_pitch = field(chip, 1);
    }
    if (type == kFramePause) {
        for (int i = 0; i < 8 * n; i++) {
            if (!put(0)) {
                return;
            }
        }
        return;
    }
    int coefficients = type == kFrameVoiced ? 10 : 4;
    for (int j = 0; j < coefficients; j++) {
        s.cur_k[j] = (int16_t)s.raw[2 + j];
    }
    int order = (int)chip->filter_order;
    for (int i = 0; i < 8; i++) {
        double gain = (s.prev_energy * (8 - i) + s.cur_energy * i) / 1016.0;
        double phase_step = 0.0;
        if (type == kFrameVoiced) {
            // A period of 0 (the first frame after silence starts from
            // pitch 0) counts as 1.
            int period = ((s.prev_pitch * (8 - i) + s.cur_pitch * i) >> 3) & 0xff;
            phase_step = 1.0 / std::max(period, 1);
        }
        double k[11] = {};
        for (int j = 0; j < 10; j++) {
            k[j + 1] = (s.prev_k[j] * (8 - i) + s.cur_k[j] * i) / 262144.0;
        }
        for (int m = 0; m < n; m++) {
            double excitation;
            if (type == kFrameVoiced) {
                s.phase += phase_step;
                if (s.phase >= 1.0) {
                    s.phase -= 1.0;
                }
                excitation = std::cos(M_PI * s.phase * s.phase);
            } else {
                excitation = lib_float_rand(-1.0f, 1.0f);
            }
            if (!put(to_sample(lattice(excitation * gain, k, order)))) {
                return;
            }
        }
    }
}

}  // namespace t6721
