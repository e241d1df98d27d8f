// CSID analog stage: the summer, the two integrators of the state-variable
// filter with resonance feedback, the output mixer with the master volume,
// and the RC output stage behind the chip.
#include <algorithm>
#include <cstdlib>

#include "sound/csid.h"

namespace csid {

namespace {

const uint32_t summer_offset[5] = {0, 0x20000, 0x50000, 0x90000, 0xe0000};
const uint32_t mixer_offset[8] = {0, 1, 0x10001, 0x30001, 0x60001, 0xa0001, 0xf0001, 0x150001};

inline int32_t clamp16(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, 0, 65535));
}

}  // namespace

csid_filter::csid_filter()
{
    for (int32_t &d : dither) {
        d = std::rand() % 0x80000;
    }
    t = &model_tables(MODEL_6581);
    set_bias(0.0);
    set_model(MODEL_6581);
    set_voice_mask(0x07);
    set_external_input(0);
    set_cutoff_terms();
}

void csid_filter::set_model(int m)
{
    model = m;
    t = &model_tables(m);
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
    sum = 0;
    mix = voice_mask & 0x0f;
}

void csid_filter::enable(bool on)
{
    enabled = on;
    set_routing();
}

void csid_filter::set_voice_mask(uint32_t mask)
{
    voice_mask = 0xf0 | (mask & 0xff);
    set_routing();
}

void csid_filter::set_external_input(int sample)
{
    ve = clamp16(((int64_t(sample) * t->voice_scale * 3) >> 14) + t->mixer[0]);
}

void csid_filter::set_bias(double volts)
{
    const csid_model_tables &t6 = model_tables(MODEL_6581);
    const csid_model_tables &t8 = model_tables(MODEL_8580);
    bias_term = int32_t(t6.n16 * volts);
    reference = int32_t((((volts * 6 / 100) + 1.6) * 4.7975 - 0.8 - t8.vmin) * t8.n16 + 0.5);
    set_cutoff_terms();
}

void csid_filter::set_cutoff_terms()
{
    const csid_model_tables &t6 = model_tables(MODEL_6581);
    const csid_model_tables &t8 = model_tables(MODEL_8580);
    uint32_t d = uint32_t(t6.kvddt - (t6.cutoff_dac[cutoff & 0x7ff] + bias_term));
    vcr_term = (d * d) >> 1;
    dac_current = int32_t((int64_t(t8.cutoff_dac[cutoff & 0x7ff]) * t8.dac_current_factor) >> 11);
}

void csid_filter::write_fc_lo(uint8_t v)
{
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
        mix = (((routing & 0x0f) | (mode & 0x70) | ((mode >> 5) & 4)) ^ 0x0f) & voice_mask;
    } else {
        sum = 0;
        mix = 0x0f & voice_mask;
    }
}

void csid_filter::voice_inputs(int32_t o1, int32_t o2, int32_t o3)
{
    const int64_t scale = t->voice_scale;
    v1 = int32_t(((o1 * scale + dither[dither_index]) >> 18) + t->voice_dc);
    dither_index = (dither_index + 1) & 1023;
    v2 = int32_t(((o2 * scale + dither[dither_index]) >> 18) + t->voice_dc);
    dither_index = (dither_index + 1) & 1023;
    v3 = int32_t(((o3 * scale + dither[dither_index]) >> 18) + t->voice_dc);
    dither_index = (dither_index + 1) & 1023;
}

int32_t csid_filter::integrate(int dt, int32_t vi, int32_t &vx, int32_t &vc) const
{
    int64_t charge = vc;
    if (model == MODEL_6581) {
        const int64_t kvddt = t->kvddt;
        int64_t vgst = kvddt - vx;
        int64_t vgdt = kvddt - vi;
        uint64_t vgdt2 = uint64_t(vgdt * vgdt);
        size_t g = size_t(std::min<uint64_t>((vcr_term + (vgdt2 >> 1)) >> 16, 65535));
        int32_t kvg = t->vcr_gate[g];
        int64_t snake = int64_t(t->snake_factor) * ((vgst * vgst - vgdt * vgdt) >> 15);
        int64_t i_in = t->vcr_current[size_t(clamp16(int64_t(kvg) - vi + 32768))];
        int64_t i_out = t->vcr_current[size_t(clamp16(int64_t(kvg) - vx + 32768))];
        charge += dt * (((i_in - i_out) << 15) - snake);
    } else {
        int64_t vgst = int64_t(reference) - vx;
        int64_t vgdt = vi < reference ? int64_t(reference) - vi : 0;
        charge -= dt * ((int64_t(dac_current) * ((vgst * vgst - vgdt * vgdt) >> 15)) >> 4);
    }
    charge = std::clamp<int64_t>(charge, -(int64_t(1) << 30), (int64_t(1) << 30) - 1);
    vc = int32_t(charge);
    vx = t->opamp_rev[size_t(clamp16((charge >> 15) + 32768))];
    return clamp16(int64_t(vx) + (charge >> 14));
}

void csid_filter::clock(int32_t o1, int32_t o2, int32_t o3)
{
    voice_inputs(o1, o2, o3);
    if (!enabled) {
        return;
    }
    int32_t input = 0;
    int n = 0;
    if (sum & 1) {
        input += v1, ++n;
    }
    if (sum & 2) {
        input += v2, ++n;
    }
    if (sum & 4) {
        input += v3, ++n;
    }
    if (sum & 8) {
        input += ve, ++n;
    }
    vlp = integrate(1, vbp, vlp_x, vlp_vc);
    vbp = integrate(1, vhp, vbp_x, vbp_vc);
    int64_t ix = int64_t(summer_offset[n]) + t->resonance[size_t(resonance) * 65536 + size_t(vbp)]
                 + vlp + input;
    vhp = t->summer[size_t(std::clamp<int64_t>(ix, 0, 20 * 65536 - 1))];
}

void csid_filter::clock(int n, int32_t o1, int32_t o2, int32_t o3)
{
    voice_inputs(o1, o2, o3);
    if (!enabled) {
        return;
    }
    int32_t input = 0;
    int k = 0;
    if (sum & 1) {
        input += v1, ++k;
    }
    if (sum & 2) {
        input += v2, ++k;
    }
    if (sum & 4) {
        input += v3, ++k;
    }
    if (sum & 8) {
        input += ve, ++k;
    }
    while (n > 0) {
        int dt = std::min(n, 3);
        vlp = integrate(dt, vbp, vlp_x, vlp_vc);
        vbp = integrate(dt, vhp, vbp_x, vbp_vc);
        int64_t ix = int64_t(summer_offset[k])
                     + t->resonance[size_t(resonance) * 65536 + size_t(vbp)] + vlp + input;
        vhp = t->summer[size_t(std::clamp<int64_t>(ix, 0, 20 * 65536 - 1))];
        n -= dt;
    }
}

int16_t csid_filter::mix_output() const
{
    uint32_t m = mix & 0x7f;
    int64_t f = 0, v = 0;
    if (m & 0x10) {
        f += vlp;
    }
    if (m & 0x20) {
        f += vbp;
    }
    if (m & 0x40) {
        f += vhp;
    }
    if (m & 1) {
        v += v1;
    }
    if (m & 2) {
        v += v2;
    }
    if (m & 4) {
        v += v3;
    }
    if (m & 8) {
        v += ve;
    }
    if (m & 0x70) {
        const int64_t scale = t->output_scale;
        v += (scale * f + (0x7fff000 - scale * 0x7fff)) >> 12;
    }
    int k = __builtin_popcount(m);
    int64_t ix = int64_t(mixer_offset[k]) + v;
    uint32_t mixed = t->mixer[size_t(std::clamp<int64_t>(ix, 0, 1 + 28 * 65536 - 1))];
    return int16_t(t->volume[size_t(volume) * 65536 + mixed] ^ 0x8000);
}

void csid_output_filter::clock(int32_t in)
{
    if (!enabled) {
        lp = in;
        hp = 0;
        return;
    }
    int32_t old_lp = lp;
    lp = int32_t(lp + ((int64_t(in - lp) * 12) >> 7));
    hp = int32_t(hp + ((int64_t(old_lp - hp) * 13) >> 17));
}

void csid_output_filter::clock(int n, int32_t in)
{
    if (!enabled) {
        lp = in;
        hp = 0;
        return;
    }
    while (n > 0) {
        int d = std::min(n, 8);
        hp = int32_t(hp + ((int64_t(lp - hp) * ((13 * d) >> 3)) >> 14));
        lp = int32_t(lp + ((int64_t((12 * d) >> 3) * (in - lp)) >> 4));
        n -= d;
    }
}

}  // namespace csid
