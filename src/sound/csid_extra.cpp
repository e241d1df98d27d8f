// The chip state beside the register image and the voice counters: the
// envelope and waveform pipelines, the filter's integrator charges, the
// dither, the RC output stage and the sampling phase. A snapshot holding it
// continues the chip exactly where the saved one stood.
#include <algorithm>

#include "sound/csid.h"

namespace csid {

namespace {

// Bounds valid() puts on the integrator charges and the RC stage's two values; both lie well
// inside int32_t, which leaves headroom for further arithmetic.
constexpr int32_t CHARGE_LIMIT = int32_t(1) << 30;
constexpr int32_t OUTPUT_LIMIT = int32_t(1) << 27;

// Takes 64-bit arguments so that signed and unsigned fields compare by value; both ends of the
// range are included.
bool in(int64_t v, int64_t lo, int64_t hi)
{
    return v >= lo && v <= hi;
}

}  // namespace

// Checks ranges only and changes nothing. load_extra() copies a record without checking it, so
// this must have returned true for that record first.
bool csid_chip_extra::valid() const
{
    // cycles_per_sample is tested before sample_offset because it sets that field's lower bound.
    // At the largest rate, 1 << 24, the offset may go down to -16842752; the sum is made in 64
    // bits.
    if (!in(method, SAMPLE_FAST, SAMPLE_RESAMPLE_FAST) || !in(cycles_per_sample, 1, 1 << 24)
        || !in(sample_offset, -(int64_t(cycles_per_sample) + 0x10000), 0x10000)) {
        return false;
    }
    // Flags must be 0 or 1, waveform values fit 12 bits and env3 fits 8. The next_state test
    // relies on ENV_ATTACK and ENV_RELEASE being the ends of the envelope states.
    for (int i = 0; i < 3; ++i) {
        if (msb_rising[i] > 1 || noise_output[i] > 0xfff || tri_saw_pipeline[i] > 0xfff
            || osc3[i] > 0xfff || waveform_output[i] > 0xfff || !in(exponential_pipeline[i], 0, 2)
            || !in(state_pipeline[i], 0, 4) || !in(next_state[i], ENV_ATTACK, ENV_RELEASE)
            || reset_rate_counter[i] > 1 || env3[i] > 0xff) {
            return false;
        }
    }
    for (int32_t v : {vhp, vbp, vlp, vbp_x, vlp_x}) {
        if (!in(v, 0, 0xffff)) {
            return false;
        }
    }
    if (!in(vbp_vc, -CHARGE_LIMIT, CHARGE_LIMIT - 1) || !in(vlp_vc, -CHARGE_LIMIT, CHARGE_LIMIT - 1)
        || !in(dither_index, 0, 1023) || !in(lp, -OUTPUT_LIMIT, OUTPUT_LIMIT)
        || !in(hp, -OUTPUT_LIMIT, OUTPUT_LIMIT)) {
        return false;
    }
    // The same range the csid_filter constructor fills the dither with, rand() % 0x80000.
    for (int32_t d : dither) {
        if (!in(d, 0, 0x7ffff)) {
            return false;
        }
    }
    // An empty ring is legal: save_extra() leaves it so when the chip has none. The index must be
    // in range even then.
    return (ring.empty() || ring.size() == RING_VALUES) && in(ring_index, 0, RING_VALUES - 1);
}

csid_chip_extra csid_chip::save_extra()
{
    // Must come before the first read: the analog state may lag behind the rest of the chip, and
    // the filter fields would be saved stale.
    settle();
    csid_chip_extra x;
    x.method = method_;
    x.cycles_per_sample = cycles_per_sample_;
    x.sample_offset = sample_offset_;
    x.sample_prev = sample_prev_;
    x.sample_now = sample_now_;
    for (int i = 0; i < 3; ++i) {
        const csid_wave &w = voice_[i].wave;
        const csid_envelope &e = voice_[i].envelope;
        // Flags become 0 or 1 and the masks drop higher bits, so these fields meet the limits in
        // valid(): 0x1abc is stored as 0xabc.
        x.msb_rising[i] = w.msb_rising ? 1 : 0;
        x.noise_output[i] = w.noise_output & 0xfff;
        x.tri_saw_pipeline[i] = w.tri_saw_pipeline & 0xfff;
        x.osc3[i] = w.osc3 & 0xfff;
        x.waveform_output[i] = w.waveform_output & 0xfff;
        x.exponential_pipeline[i] = e.exponential_pipeline;
        x.state_pipeline[i] = e.state_pipeline;
        x.next_state[i] = e.next_state;
        x.reset_rate_counter[i] = e.reset_rate_counter ? 1 : 0;
        x.env3[i] = e.env3 & 0xff;
    }
    x.vhp = filter_.vhp;
    x.vbp = filter_.vbp;
    x.vlp = filter_.vlp;
    x.vbp_x = filter_.vbp_x;
    x.vbp_vc = filter_.vbp_vc;
    x.vlp_x = filter_.vlp_x;
    x.vlp_vc = filter_.vlp_vc;
    x.dither_index = filter_.dither_index;
    std::copy(std::begin(filter_.dither), std::end(filter_.dither), x.dither);
    x.lp = output_filter_.lp;
    x.hp = output_filter_.hp;
    // ring_ holds its contents twice in a row, so the first RING_VALUES entries are enough;
    // load_extra() rebuilds the second copy.
    if (!ring_.empty()) {
        x.ring_index = ring_index_;
        x.ring.assign(ring_.begin(), ring_.begin() + csid_chip_extra::RING_VALUES);
    }
    return x;
}

void csid_chip::load_extra(const csid_chip_extra &x)
{
    for (int i = 0; i < 3; ++i) {
        csid_wave &w = voice_[i].wave;
        csid_envelope &e = voice_[i].envelope;
        w.msb_rising = x.msb_rising[i] != 0;
        w.noise_output = x.noise_output[i];
        // Derived, so not in the record. It reads no_noise, which the record does not carry either
        // and which must already be right for this voice.
        w.no_noise_or_noise_output = w.noise_output | w.no_noise;
        w.tri_saw_pipeline = x.tri_saw_pipeline[i];
        w.osc3 = x.osc3[i];
        w.waveform_output = x.waveform_output[i];
        e.exponential_pipeline = x.exponential_pipeline[i];
        e.state_pipeline = x.state_pipeline[i];
        e.next_state = x.next_state[i];
        e.reset_rate_counter = x.reset_rate_counter[i] != 0;
        e.env3 = x.env3[i];
    }
    filter_.vhp = x.vhp;
    filter_.vbp = x.vbp;
    filter_.vlp = x.vlp;
    filter_.vbp_x = x.vbp_x;
    filter_.vbp_vc = x.vbp_vc;
    filter_.vlp_x = x.vlp_x;
    filter_.vlp_vc = x.vlp_vc;
    filter_.dither_index = x.dither_index;
    std::copy(std::begin(x.dither), std::end(x.dither), filter_.dither);
    // Whatever the held DACs kept belongs to the state before the load, so they are marked as not
    // ready.
    for (csid_held_dac &h : held_dac_) {
        h.tables = nullptr;
        h.ready = false;
    }
    output_filter_.lp = x.lp;
    output_filter_.hp = x.hp;
    // The sampling phase and the ring mean something only under the same method and rate. With
    // other settings the chip takes the voice and filter state above but keeps its own phase and
    // ring.
    if (x.method != method_ || x.cycles_per_sample != cycles_per_sample_) {
        return;
    }
    sample_offset_ = x.sample_offset;
    sample_prev_ = x.sample_prev;
    sample_now_ = x.sample_now;
    // Written to both halves, so that a window of up to RING_VALUES samples starting at any valid
    // index is contiguous, with no wrap in the dot products.
    if (!x.ring.empty() && !ring_.empty()) {
        std::copy(x.ring.begin(), x.ring.end(), ring_.begin());
        std::copy(x.ring.begin(), x.ring.end(), ring_.begin() + csid_chip_extra::RING_VALUES);
        ring_index_ = x.ring_index;
    }
    // the whole analog state came with the record: nothing left to settle
    analog_stale_ = false;
}

}  // namespace csid
