// CSID analog stage: the summer, the two integrators of the state-variable
// filter with resonance feedback, the output mixer with the master volume,
// and the RC output stage behind the chip.
#include <algorithm>
#include <cstdlib>

#include "sound/csid.h"
#include "sound/csid_step.h"

namespace csid {

namespace {

// Start of each run in the summer table, indexed by the number of routed inputs k. Run k serves k
// + 2 inputs and is (k + 2) * 65536 long, so k = 2 starts at 0x20000 + 0x30000 = 0x50000. Must
// match the layout in solve_model_stages().
const uint32_t summer_offset[5] = {0, 0x20000, 0x50000, 0x90000, 0xe0000};
// The same for the mixer: entry 0 is the single value for no inputs, and k inputs have a run of k
// * 65536 after it. For k = 3 that is 1 + 0x10000 + 0x20000 = 0x30001.
const uint32_t mixer_offset[8] = {0, 1, 0x10001, 0x30001, 0x60001, 0xa0001, 0xf0001, 0x150001};


}  // namespace

csid_filter::csid_filter()
{
    for (int32_t &d : dither) {
        d = std::rand() % 0x80000;
    }
    t = &model_constants(MODEL_6581);
    set_bias(0.0);
    set_model(MODEL_6581);
    set_voice_mask(0x07);
    set_external_input(0);
    set_cutoff_terms();
}

// Voltages are on a scale of the model's own, so the old charges are cleared and the external
// input is worked out again. The cutoff terms need no update, as they are kept for both models at
// once.
void csid_filter::set_model(int m)
{
    model = m;
    t = &model_constants(m);
    stages_ready = false;
    vhp = vbp = vlp = 0;
    vbp_x = vbp_vc = vlp_x = vlp_vc = 0;
    set_external_input(0);
}

void csid_filter::reset()
{
    cutoff = resonance = routing = mode = volume = 0;
    vhp = vbp = vlp = 0;
    vbp_x = vbp_vc = vlp_x = vlp_vc = 0;
    set_cutoff_terms();
    // routing and mode are 0 now: no voice into the summer, the voices the
    // mask lets through straight to the mixer, with the offsets for that
    set_routing();
}

void csid_filter::enable(bool on)
{
    enabled = on;
    set_routing();
}

void csid_filter::set_voice_mask(uint32_t mask)
{
    // The upper four bits stay set so that the mask never removes the filter outputs from the mix;
    // 0x07 becomes 0xf7.
    voice_mask = 0xf0 | (mask & 0xff);
    set_routing();
}

void csid_filter::set_external_input(int sample)
{
    // A sample of 0 gives mixer[0], the mixer's level with no input, so t must already point at a
    // model's constants.
    ve = step::clamp16(((int64_t(sample) * t->voice_scale * 3) >> 14) + t->mixer[0]);
}

void csid_filter::set_bias(double volts)
{
    const csid_model_tables &t6 = model_constants(MODEL_6581);
    const csid_model_tables &t8 = model_constants(MODEL_8580);
    // Both models' terms are set whichever is in use. At 0 volts the bias is 0 and the 8580
    // reference is 48019.
    bias_term = int32_t(t6.n16 * volts);
    reference = int32_t((((volts * 6 / 100) + 1.6) * 4.7975 - 0.8 - t8.vmin) * t8.n16 + 0.5);
    set_cutoff_terms();
}

void csid_filter::set_cutoff_terms()
{
    const csid_model_tables &t6 = model_constants(MODEL_6581);
    const csid_model_tables &t8 = model_constants(MODEL_8580);
    // Unsigned so that the square fits: 65535 squared is still below 2^32, and a negative
    // difference wraps to the same square.
    uint32_t d = uint32_t(t6.kvddt - (t6.cutoff_dac[cutoff & 0x7ff] + bias_term));
    vcr_term = (d * d) >> 1;
    dac_current = int32_t((int64_t(t8.cutoff_dac[cutoff & 0x7ff]) * t8.dac_current_factor) >> 11);
}

void csid_filter::write_fc_lo(uint8_t v)
{
    // The cutoff has 11 bits, three from here and eight from write_fc_hi(), in either order: 5
    // here and 0x80 there make 0x405.
    cutoff = (cutoff & 0x7f8) | (v & 7);
    set_cutoff_terms();
}

void csid_filter::write_fc_hi(uint8_t v)
{
    cutoff = (uint32_t(v) << 3) | (cutoff & 7);
    set_cutoff_terms();
}

void csid_filter::write_res_filt(uint8_t v)
{
    resonance = (v >> 4) & 0x0f;
    routing = v & 0x0f;
    set_routing();
}

void csid_filter::write_mode_vol(uint8_t v)
{
    mode = v & 0xf0;
    volume = v & 0x0f;
    set_routing();
}

void csid_filter::set_routing()
{
    if (enabled) {
        sum = routing & voice_mask;
        // The XOR sends each input not routed to the filter straight to the mixer. Mode bit 7
        // lands on bit 2 first, so it takes the third voice off that direct path. With routing 1,
        // mode 0x90 and mask 0xf7, mix is 0x12: the second voice and one filter output.
        mix = (((routing & 0x0f) | (mode & 0x70) | ((mode >> 5) & 4)) ^ 0x0f) & voice_mask;
    } else {
        sum = 0;
        mix = 0x0f & voice_mask;
    }
    int inputs = 0;
    // Each pass clears the lowest set bit, so this counts the inputs: at most 4 here and 7 below,
    // the last index of each offset table.
    for (uint32_t b = sum & 15; b; b &= b - 1) {
        ++inputs;
    }
    sum_offset = summer_offset[inputs];
    int k = 0;
    for (uint32_t b = mix & 0x7f; b; b &= b - 1) {
        ++k;
    }
    mix_offset = mixer_offset[k];
}

}  // namespace csid
