// The CSID chip clocked a run of single cycles at a time: each stage of the
// cycle (envelopes, waveform generators, voice outputs, then the voice DACs
// with dither, the filter, mixer and output stage) runs over the whole run
// before the next one, with its state in registers. The result of every
// cycle is that of the cycle-by-cycle step.
#include <algorithm>

#include "sound/csid.h"
#include "sound/csid_step.h"

namespace csid {

namespace {

constexpr int BLOCK = 64;

// The envelope counter after each of n cycles. Between events (a pending
// pipeline or the rate counter reaching its period) a cycle only counts.
void envelope_run(csid_envelope &e, int n, uint8_t *level)
{
    int i = 0;
    while (i < n) {
        if (e.state_pipeline == 0 && e.envelope_pipeline == 0 && e.exponential_pipeline == 0
            && !e.reset_rate_counter && e.rate_counter < e.rate_period) {
            int run = std::min(n - i, int(e.rate_period - e.rate_counter));
            e.rate_counter += run;
            e.env3 = e.envelope_counter;
            std::fill_n(level + i, run, uint8_t(e.envelope_counter));
            i += run;
        } else {
            e.clock();
            level[i++] = uint8_t(e.envelope_counter);
        }
    }
}

// One waveform generator on its own (no voice syncs it or takes it for ring
// modulation): its output after each of n cycles.
void wave_run(csid_wave &w, int n, uint16_t *out)
{
    if (w.waveform == 0 && !w.test && w.floating_output_ttl == 0) {
        // No output to form: the accumulator and the noise register run on.
        if (w.freq == 0 && w.shift_pipeline == 0) {
            w.msb_rising = false;
        } else {
            for (int i = 0; i < n; ++i) {
                w.clock();
            }
        }
        w.pulse_output = (w.accumulator >> 12) >= w.pw ? 0xfff : 0;
        std::fill_n(out, n, uint16_t(w.waveform_output));
        return;
    }
    for (int i = 0; i < n; ++i) {
        w.clock();
        w.set_output();
        out[i] = uint16_t(w.waveform_output);
    }
}

// The voice outputs of n cycles.
void voices_run(csid_voice *voice, int n, int32_t (*o)[BLOCK])
{
    uint8_t level[3][BLOCK];
    uint16_t wave[3][BLOCK];
    for (int v = 0; v < 3; ++v) {
        envelope_run(voice[v].envelope, n, level[v]);
    }
    bool coupled = false;
    for (int v = 0; v < 3; ++v) {
        coupled = coupled || voice[v].wave.sync || voice[v].wave.ring_msb_mask;
    }
    if (coupled) {
        for (int i = 0; i < n; ++i) {
            for (int v = 0; v < 3; ++v) {
                voice[v].wave.clock();
            }
            for (int v = 0; v < 3; ++v) {
                voice[v].wave.synchronize();
            }
            for (int v = 0; v < 3; ++v) {
                voice[v].wave.set_output();
                wave[v][i] = uint16_t(voice[v].wave.waveform_output);
            }
        }
    } else {
        for (int v = 0; v < 3; ++v) {
            wave_run(voice[v].wave, n, wave[v]);
        }
    }
    for (int v = 0; v < 3; ++v) {
        const uint16_t *wdac = voice[v].wdac, *edac = voice[v].edac;
        const int32_t zero = voice[v].zero_level;
        for (int i = 0; i < n; ++i) {
            o[v][i] = (int32_t(wdac[wave[v][i] & 0xfff]) - zero) * int32_t(edac[level[v][i]]);
        }
    }
}

int32_t mask_of(uint32_t bits, uint32_t bit)
{
    return (bits & bit) ? -1 : 0;
}

// The voice DACs with dither, the filter, the mixer with the volume and the
// output stage for n cycles: the raw output after each.
template <bool M6581>
void analog_run(csid_filter &f, csid_output_filter &out, int n, const int32_t (*o)[BLOCK], int16_t *raw)
{
    const csid_model_tables &t = *f.t;
    const int64_t scale = t.voice_scale;
    const int32_t dc = t.voice_dc;
    const int32_t *dither = f.dither;
    int di = f.dither_index;
    int32_t v1 = f.v1, v2 = f.v2, v3 = f.v3;
    int32_t lp = f.vlp, bp = f.vbp, hp = f.vhp;
    int32_t lp_x = f.vlp_x, lp_vc = f.vlp_vc, bp_x = f.vbp_x, bp_vc = f.vbp_vc;
    const step::integrator k(f);
    const bool filtering = f.enabled;
    const int32_t s1 = mask_of(f.sum, 1), s2 = mask_of(f.sum, 2), s3 = mask_of(f.sum, 4);
    const int32_t se = f.sum & 8 ? f.ve : 0;
    const uint16_t *res = t.resonance.data() + size_t(f.resonance) * 65536;
    const uint16_t *summer = t.summer.data();
    const int64_t sum_offset = f.sum_offset;
    const uint32_t m = f.mix & 0x7f;
    const int32_t m1 = mask_of(m, 1), m2 = mask_of(m, 2), m3 = mask_of(m, 4);
    const int64_t me = m & 8 ? f.ve : 0;
    const int32_t mlp = mask_of(m, 0x10), mbp = mask_of(m, 0x20), mhp = mask_of(m, 0x40);
    const bool mix_filter = (m & 0x70) != 0;
    const int64_t output_scale = t.output_scale;
    const int64_t output_dc = 0x7fff000 - output_scale * 0x7fff;
    const uint16_t *mixer = t.mixer.data();
    const int64_t mix_offset = f.mix_offset;
    const uint16_t *volume = t.volume.data() + size_t(f.volume) * 65536;
    const bool rc = out.enabled;
    int32_t olp = out.lp, ohp = out.hp;
    for (int i = 0; i < n; ++i) {
        v1 = int32_t(((o[0][i] * scale + dither[di]) >> 18) + dc);
        di = (di + 1) & 1023;
        v2 = int32_t(((o[1][i] * scale + dither[di]) >> 18) + dc);
        di = (di + 1) & 1023;
        v3 = int32_t(((o[2][i] * scale + dither[di]) >> 18) + dc);
        di = (di + 1) & 1023;
        if (filtering) {
            int32_t input = (v1 & s1) + (v2 & s2) + (v3 & s3) + se;
            lp = k.step<M6581>(1, bp, lp_x, lp_vc);
            bp = k.step<M6581>(1, hp, bp_x, bp_vc);
            int64_t ix = sum_offset + res[size_t(bp)] + lp + input;
            hp = summer[size_t(std::clamp<int64_t>(ix, 0, 20 * 65536 - 1))];
        }
        int64_t v = int64_t(v1 & m1) + (v2 & m2) + (v3 & m3) + me;
        if (mix_filter) {
            int64_t fsum = int64_t(lp & mlp) + (bp & mbp) + (hp & mhp);
            v += (output_scale * fsum + output_dc) >> 12;
        }
        uint32_t mixed = mixer[size_t(std::clamp<int64_t>(mix_offset + v, 0, 1 + 28 * 65536 - 1))];
        int32_t in = int32_t(int16_t(volume[mixed] ^ 0x8000)) << 11;
        if (rc) {
            int32_t old_lp = olp;
            olp = int32_t(olp + ((int64_t(in - olp) * 12) >> 7));
            ohp = int32_t(ohp + ((int64_t(old_lp - ohp) * 13) >> 17));
        } else {
            olp = in;
            ohp = 0;
        }
        raw[i] = int16_t(std::clamp((olp - ohp) >> 11, -32768, 32767));
    }
    f.dither_index = di;
    f.v1 = v1;
    f.v2 = v2;
    f.v3 = v3;
    f.vlp = lp;
    f.vbp = bp;
    f.vhp = hp;
    f.vlp_x = lp_x;
    f.vlp_vc = lp_vc;
    f.vbp_x = bp_x;
    f.vbp_vc = bp_vc;
    out.lp = olp;
    out.hp = ohp;
}

}  // namespace

void csid_chip::clock_cycles(int n, int16_t *raw)
{
    if (n < 1) {
        return;
    }
    filter_.prepare();
    if (write_pipeline_ || raw_output_) {
        for (int i = 0; i < n; ++i) {
            run_cycle();
            raw[i] = raw_output();
        }
        return;
    }
    if (bus_value_ttl_ > 0) {
        bus_value_ttl_ -= std::min(n, int(bus_value_ttl_));
        if (bus_value_ttl_ == 0) {
            bus_value_ = 0;
        }
    }
    int32_t o[3][BLOCK];
    while (n > 0) {
        int k = std::min(n, BLOCK);
        voices_run(voice_, k, o);
        if (filter_.model == MODEL_6581) {
            analog_run<true>(filter_, output_filter_, k, o, raw);
        } else {
            analog_run<false>(filter_, output_filter_, k, o, raw);
        }
        raw += k;
        n -= k;
    }
}

}  // namespace csid
