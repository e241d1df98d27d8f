// What the T6721's command side and its synthesis share: the synthesis
// state of the one speaking chip.
#pragma once

#include <cstdint>

#include "chips/sound/t6721.h"

namespace t6721 {

constexpr int kRingSize = 1024;
constexpr int kParams = 12;  // energy, pitch, K1..K10

enum FrameType { kFrameEnd = 0, kFrameSilence = 1, kFramePause = 2, kFrameUnvoiced = 3,
                 kFrameVoiced = 4 };

struct Synth {
    // Frame decoder: the parameter being collected and the frame so far.
    uint16_t accumulator;
    int bit_count;
    int param_index;
    int param_count;
    int frame_type;
    int silence_count;
    uint16_t raw[kParams];  // left-aligned field values
    int frame_countdown;
    // The frame before and the current one (coefficients as raw 16-bit values).
    int prev_energy, cur_energy;
    int prev_pitch, cur_pitch;
    int16_t prev_k[10], cur_k[10];
    // Excitation phase and the lattice's delay elements d1..d11.
    double phase;
    double d[12];
    // Output ring at 8000 samples per second.
    int16_t ring[kRingSize];
    int read_pos, write_pos, fill;
    int started;
    // Resampler to the output rate.
    double res_phase;
    int res_prev, res_cur;
};

extern Synth synth;
// Steps per output sample and 8000 / output rate (set by t6721_set_rates).
extern double steps_per_sample;
extern double resampler_step;

void clear_synth(void);
// Speed in percent of the chip's speed index.
int speed_percent(const t6721_state_t *chip);
// One bit into the frame decoder; true when it completed a frame. *starved
// is set when the owner had no bit.
bool read_frame(t6721_state_t *chip, bool *starved);
// Synthesizes the completed frame into the ring.
void synth_frame(t6721_state_t *chip);
// Raises EOS and stops, as the end of the speech data does.
void end_speech(t6721_state_t *chip);

}  // namespace t6721
