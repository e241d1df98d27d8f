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

constexpr int BLOCK = 128;
// What a settle runs the filter and output stage for: some 8 ms.
constexpr int SETTLE_CYCLES = 64 * BLOCK;

// An envelope whose counter cannot move: held at zero, or in decay at the
// sustain level, with no pipeline running and the rate counter inside its
// period. Such an envelope only counts, restarts its rate counter and steps
// its exponential counter.
bool envelope_steady(const csid_envelope &e)
{
    if (e.state_pipeline != 0 || e.envelope_pipeline != 0 || e.exponential_pipeline != 0
        || e.rate_period < 3) {
        return false;
    }
    bool phase = e.reset_rate_counter ? e.rate_counter == e.rate_period
                                      : e.rate_counter >= 1 && e.rate_counter <= e.rate_period;
    if (!phase) {
        return false;
    }
    if (e.hold_zero) {
        return e.state != ENV_ATTACK;
    }
    return e.state == ENV_DECAY_SUSTAIN && e.envelope_counter == e.sustain * 17;
}

// k cycles of a steady envelope, one step per rate period. The phase counts
// the cycles since the rate counter restarted: 0 .. period - 1 while it
// counts up from 1, the period itself while the restart is pending.
void envelope_steady_run(csid_envelope &e, int k)
{
    const int32_t period = e.rate_period;
    int32_t phase = e.reset_rate_counter ? period : e.rate_counter - 1;
    while (k > 0) {
        int32_t to_restart = period + 1 - phase;
        if (k < to_restart) {
            phase += k;
            break;
        }
        k -= to_restart;
        phase = 0;
        if (!e.hold_zero && ++e.exponential_counter == e.exponential_counter_period) {
            // the exponential counter clears after its pipeline
            int32_t pipe = e.exponential_counter_period != 1 ? 2 : 1;
            if (k < pipe) {
                e.exponential_pipeline = pipe - k;
                phase += k;
                break;
            }
            e.exponential_counter = 0;
            phase += pipe;
            k -= pipe;
        }
    }
    e.reset_rate_counter = phase == period;
    e.rate_counter = phase == period ? period : phase + 1;
    e.env3 = e.envelope_counter;
}

// The envelope counter after each of n cycles. Between events (a pending
// pipeline or the rate counter reaching its period) a cycle only counts.
// True when the counter held still all the time.
bool envelope_run(csid_envelope &e, int n, uint8_t *level)
{
    int i = 0;
    bool still = true;
    while (i < n) {
        if (envelope_steady(e)) {
            envelope_steady_run(e, n - i);
            std::fill_n(level + i, n - i, uint8_t(e.envelope_counter));
            break;
        }
        if (e.state_pipeline == 0 && e.envelope_pipeline == 0 && e.exponential_pipeline == 0
            && !e.reset_rate_counter && e.rate_counter < e.rate_period) {
            int run = std::min(n - i, int(e.rate_period - e.rate_counter));
            e.rate_counter += run;
            e.env3 = e.envelope_counter;
            std::fill_n(level + i, run, uint8_t(e.envelope_counter));
            i += run;
        } else {
            uint32_t was = e.envelope_counter;
            e.clock();
            still = still && e.envelope_counter == was;
            level[i++] = uint8_t(e.envelope_counter);
        }
    }
    return still;
}

// A waveform generator on its own with the test bit off and no noise
// selected (the noise register still clocks): one clock and output step per
// cycle with the generator's state in registers.
void tone_run(csid_wave &w, int n, uint16_t *out)
{
    uint32_t acc = w.accumulator, pulse = w.pulse_output, tri_saw = w.tri_saw_pipeline, osc3 = w.osc3;
    uint32_t waveform_output = w.waveform_output;
    int32_t shift = w.shift_pipeline;
    bool msb_rising = w.msb_rising;
    const uint32_t freq = w.freq, pw = w.pw, no_pulse = w.no_pulse;
    const uint16_t *table = w.table;
    const bool pipelined = w.model == MODEL_8580 && (w.waveform & 3);
    const bool saw_pulls_down = w.model == MODEL_6581 && (w.waveform & 2) && (w.waveform & 0xd);
    for (int i = 0; i < n; ++i) {
        if (step::accumulate(acc, freq, msb_rising, shift)) {
            w.clock_shift_register();
        }
        // without noise the noise mask lets everything through
        const uint32_t level = table[acc >> 12];
        const uint32_t gate = (no_pulse | pulse) & w.no_noise_or_noise_output;
        waveform_output = level & gate & 0xfff;
        if (pipelined) {
            osc3 = tri_saw & gate;
            tri_saw = level;
        } else {
            osc3 = waveform_output;
            if (saw_pulls_down) {
                acc &= (waveform_output << 12) | 0x7fffff;
            }
        }
        pulse = (acc >> 12) >= pw ? 0xfff : 0;
        out[i] = uint16_t(waveform_output);
    }
    w.accumulator = acc;
    w.pulse_output = pulse;
    w.tri_saw_pipeline = tri_saw;
    w.osc3 = osc3;
    w.waveform_output = waveform_output;
    w.shift_pipeline = shift;
    w.msb_rising = msb_rising;
}

// n cycles of a waveform generator's accumulator and noise register with the
// test bit off, as many single clocks: between the rises of bit 19 (at
// least 16 cycles apart, the frequency being below 2^16) the accumulator
// only adds, so it moves from one rise to the next at once.
void accumulator_jump(csid_wave &w, int n)
{
    const uint32_t freq = w.freq;
    uint32_t acc = w.accumulator;
    while (n > 0) {
        if (freq == 0 && w.shift_pipeline == 0) {
            w.msb_rising = false;
            return;
        }
        if (w.shift_pipeline != 0 || freq == 0) {
            w.clock();
            acc = w.accumulator;
            --n;
            continue;
        }
        uint32_t low = acc & 0xfffff;
        uint32_t dist = low < 0x80000 ? 0x80000 - low : 0x180000 - low;
        uint32_t k = (dist + freq - 1) / freq;  // the cycle that raises bit 19
        if (k > uint32_t(n)) {
            k = uint32_t(n) + 1;
        }
        if (k > 1) {
            uint32_t before = (acc + (k - 2) * freq) & 0xffffff;
            acc = (before + freq) & 0xffffff;
            w.msb_rising = (~before & acc & 0x800000) != 0;
            n -= int(k - 1);
        }
        w.accumulator = acc;
        if (n > 0) {
            w.clock();
            acc = w.accumulator;
            --n;
        }
    }
}

// One waveform generator on its own (no voice syncs it or takes it for ring
// modulation): its output after each of n cycles, or with no out only its
// state after them. True when the output held still.
bool wave_run(csid_wave &w, int n, uint16_t *out)
{
    const bool tone = w.waveform != 0 && !w.test && !(w.waveform & 8);
    const bool idle = w.waveform == 0 && !w.test && w.floating_output_ttl == 0;
    if (!out && n > 2 && (idle || (tone && !(w.model == MODEL_6581 && (w.waveform & 2) && (w.waveform & 0xd))))) {
        // Only the last two cycles' outputs remain in the state: the pulse
        // comparator's and the 8580's pipelined output.
        accumulator_jump(w, n - 2);
        w.pulse_output = (w.accumulator >> 12) >= w.pw ? 0xfff : 0;
        if (tone && w.model == MODEL_8580 && (w.waveform & 3)) {
            w.tri_saw_pipeline = w.table[w.accumulator >> 12];
        }
        n = 2;
    }
    uint16_t scratch[BLOCK];
    if (!out) {
        out = scratch;
    }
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
        return true;
    }
    if (w.waveform != 0 && !w.test && !(w.waveform & 8)) {
        tone_run(w, n, out);
        return false;
    }
    for (int i = 0; i < n; ++i) {
        w.clock();
        w.set_output();
        out[i] = uint16_t(w.waveform_output);
    }
    return false;
}

// What the voices put on the filter's input and on the mixer's direct
// input in each of a run of cycles, each with the offset of its table for
// the number of inputs.
struct voice_sums {
    int32_t filter[BLOCK];
    int64_t direct[BLOCK];
};

// One voice's DAC with dither over n cycles, added to its destination. The
// voice's output stands still (held) or follows the waveform and envelope.
template <bool HELD, typename T, bool LEVEL_HELD = false>
int32_t voice_dac_run(const csid_voice &voice, const csid_filter &f, int slot, int n, const uint16_t *wave,
                      const uint8_t *level, T *to)
{
    const int64_t scale = f.t->voice_scale;
    const int32_t dc = f.t->voice_dc;
    const int32_t held = voice.dac(wave[0], level[0]);
    int d = (f.dither_index + slot) & 1023;
    int32_t v = 0;
    for (int i = 0; i < n; ++i) {
        int32_t o = HELD ? held : voice.dac(wave[i], LEVEL_HELD ? level[0] : level[i]);
        v = int32_t(((o * scale + f.dither[d]) >> 18) + dc);
        d = (d + 3) & 1023;
        if (to) {
            to[i] += v;
        }
    }
    return v;
}

// The table of the summed DAC values of the held voices on one input, once
// the same voices have held the same outputs for a second run.
const int32_t *held_table(csid_held_dac &h, const csid_filter &f, uint32_t voices, const int32_t *output)
{
    bool same = h.voices == voices && h.tables == f.t;
    for (int v = 0; v < 3; ++v) {
        same = same && (!(voices & (1u << v)) || h.output[v] == output[v]);
    }
    if (!same) {
        h.voices = voices;
        std::copy_n(output, 3, h.output);
        h.tables = f.t;
        h.ready = false;
        return nullptr;
    }
    if (!h.ready) {
        const int64_t scale = f.t->voice_scale;
        const int32_t dc = f.t->voice_dc;
        for (int d = 0; d < 1024; ++d) {
            int32_t sum = 0;
            for (int v = 0; v < 3; ++v) {
                if (voices & (1u << v)) {
                    sum += int32_t(((output[v] * scale + f.dither[(d + v) & 1023]) >> 18) + dc);
                }
            }
            h.value[d] = sum;
        }
        h.ready = true;
    }
    return h.value;
}

template <bool HELD, bool LEVEL_HELD = false>
int32_t voice_dac(const csid_voice &voice, const csid_filter &f, int slot, int n, const uint16_t *wave,
                  const uint8_t *level, bool tabled, voice_sums &sums)
{
    uint32_t bit = 1u << slot;
    if (!tabled && (f.sum & bit)) {
        return voice_dac_run<HELD, int32_t, LEVEL_HELD>(voice, f, slot, n, wave, level, sums.filter);
    }
    if (!tabled && (f.mix & bit)) {
        return voice_dac_run<HELD, int64_t, LEVEL_HELD>(voice, f, slot, n, wave, level, sums.direct);
    }
    // Heard nowhere, or through the table: only the last value is kept.
    return voice_dac_run<true>(voice, f, slot + 3 * (n - 1), 1, wave + (HELD ? 0 : n - 1),
                               level + (HELD ? 0 : n - 1), static_cast<int32_t *>(nullptr));
}

// One input over n cycles: what does not pass the voices' DACs, and the
// held voices' DAC values from their table when there is one.
template <typename T>
bool input_run(csid_held_dac &h, const csid_filter &f, uint32_t voices, const int32_t *output, int n, T base,
               T *to)
{
    const int32_t *table = voices ? held_table(h, f, voices, output) : nullptr;
    if (!table) {
        std::fill_n(to, n, base);
        return false;
    }
    int d = f.dither_index;
    for (int i = 0; i < n; ++i) {
        to[i] = base + table[d];
        d = (d + 3) & 1023;
    }
    return true;
}

// The voices' digital part over n cycles: each envelope's level and each
// waveform generator's output after every cycle, and whether they held still.
struct voice_run {
    uint8_t level[3][BLOCK];
    uint16_t wave[3][BLOCK];
    bool held[3], level_held[3];
};

void voices_digital_run(csid_voice *voice, int n, voice_run &r, bool outputs = true)
{
    auto &level = r.level;
    auto &wave = r.wave;
    bool *held = r.held, *level_held = r.level_held;
    for (int v = 0; v < 3; ++v) {
        held[v] = level_held[v] = envelope_run(voice[v].envelope, n, level[v]);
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
        held[0] = held[1] = held[2] = false;
    } else {
        for (int v = 0; v < 3; ++v) {
            held[v] = wave_run(voice[v].wave, n, outputs ? wave[v] : nullptr) && held[v];
        }
    }
}

// n cycles of the voices' outputs through their DACs onto the filter's and
// the mixer's inputs.
void voices_dac_run(const csid_voice *voice, csid_filter &f, csid_held_dac *held_dac, int n, const voice_run &r,
                    voice_sums &sums)
{
    const auto &level = r.level;
    const auto &wave = r.wave;
    const bool *held = r.held, *level_held = r.level_held;
    int32_t output[3];
    uint32_t filtered = 0, direct = 0;
    for (int v = 0; v < 3; ++v) {
        const csid_voice &vc = voice[v];
        output[v] = vc.dac(wave[v][0], level[v][0]);
        uint32_t bit = 1u << v;
        if (held[v]) {
            filtered |= f.sum & bit;
            direct |= f.mix & bit & ~f.sum;
        }
    }
    // the summer's and the mixer's table offsets go in with the inputs
    const int32_t filter_base = int32_t(f.sum_offset) + (f.sum & 8 ? f.ve : 0);
    const int64_t direct_base = int64_t(f.mix_offset) + (f.mix & 8 ? f.ve : 0);
    if (!input_run(held_dac[0], f, filtered, output, n, filter_base, sums.filter)) {
        filtered = 0;
    }
    if (!input_run(held_dac[1], f, direct, output, n, direct_base, sums.direct)) {
        direct = 0;
    }
    int32_t last[3];
    for (int v = 0; v < 3; ++v) {
        bool tabled = ((filtered | direct) >> v) & 1;
        last[v] = held[v]         ? voice_dac<true>(voice[v], f, v, n, wave[v], level[v], tabled, sums)
                  : level_held[v] ? voice_dac<false, true>(voice[v], f, v, n, wave[v], level[v], false, sums)
                                  : voice_dac<false>(voice[v], f, v, n, wave[v], level[v], false, sums);
    }
    f.v1 = last[0];
    f.v2 = last[1];
    f.v3 = last[2];
    f.dither_index = (f.dither_index + 3 * n) & 1023;
}

// The voices over n cycles, through their DACs onto the filter's and the
// mixer's inputs.
void voices_run(csid_voice *voice, csid_filter &f, csid_held_dac *held_dac, int n, voice_sums &sums)
{
    voice_run r;
    voices_digital_run(voice, n, r);
    voices_dac_run(voice, f, held_dac, n, r, sums);
}

int32_t mask_of(uint32_t bits, uint32_t bit)
{
    return (bits & bit) ? -1 : 0;
}

// The filter, the mixer with the volume and the
// output stage for n cycles: the raw output after each.
template <bool M6581>
void analog_run(csid_filter &f, csid_output_filter &out, int n, const voice_sums &in_sums, int16_t *raw)
{
    const csid_model_tables &t = *f.t;
    int32_t lp = f.vlp, bp = f.vbp, hp = f.vhp;
    int32_t lp_x = f.vlp_x, lp_vc = f.vlp_vc, bp_x = f.vbp_x, bp_vc = f.vbp_vc;
    const step::integrator k(f);
    const bool filtering = f.enabled;
    const uint16_t *res = t.resonance.data() + size_t(f.resonance) * 65536;
    const uint16_t *summer = t.summer.data();
    const uint32_t m = f.mix & 0x7f;
    const int32_t mlp = mask_of(m, 0x10), mbp = mask_of(m, 0x20), mhp = mask_of(m, 0x40);
    const bool mix_filter = (m & 0x70) != 0;
    const int64_t output_scale = t.output_scale;
    const int64_t output_dc = 0x7fff000 - output_scale * 0x7fff;
    const uint16_t *mixer = t.mixer.data();
    const uint16_t *volume = t.volume.data() + size_t(f.volume) * 65536;
    csid_output_filter o = out;
    for (int i = 0; i < n; ++i) {
        if (filtering) {
            int32_t input = in_sums.filter[i];
            lp = k.step<M6581>(1, bp, lp_x, lp_vc);
            bp = k.step<M6581>(1, hp, bp_x, bp_vc);
            int64_t ix = res[size_t(bp)] + lp + input;
            hp = summer[size_t(std::clamp<int64_t>(ix, 0, 20 * 65536 - 1))];
        }
        int64_t v = in_sums.direct[i];
        if (mix_filter) {
            int64_t fsum = int64_t(lp & mlp) + (bp & mbp) + (hp & mhp);
            v += (output_scale * fsum + output_dc) >> 12;
        }
        uint32_t mixed = mixer[size_t(std::clamp<int64_t>(v, 0, 1 + 28 * 65536 - 1))];
        int32_t in = int32_t(int16_t(volume[mixed] ^ 0x8000)) << 11;
        o.clock(in);
        raw[i] = int16_t(std::clamp(o.output(), -32768, 32767));
    }
    f.vlp = lp;
    f.vbp = bp;
    f.vhp = hp;
    f.vlp_x = lp_x;
    f.vlp_vc = lp_vc;
    f.vbp_x = bp_x;
    f.vbp_vc = bp_vc;
    out = o;
}

// The filter, mixer and output stage for n cycles, for the filter's model.
void analog_run(csid_filter &f, csid_output_filter &out, int n, const voice_sums &in_sums, int16_t *raw)
{
    if (f.model == MODEL_6581) {
        analog_run<true>(f, out, n, in_sums, raw);
    } else {
        analog_run<false>(f, out, n, in_sums, raw);
    }
}

}  // namespace

void csid_chip::clock_digital(int n)
{
    if (n < 1) {
        return;
    }
    analog_stale_ = true;
    const int cycles = n;
    voice_run r;
    if (write_pipeline_) {
        voices_digital_run(voice_, 1, r);
        apply_write();
        age_bus_value(1);
        --n;
    }
    if (n > 0) {
        age_bus_value(n);
    }
    for (int left = n; left > 0; left -= BLOCK) {
        voices_digital_run(voice_, std::min(left, BLOCK), r, false);
    }
    filter_.dither_index = (filter_.dither_index + 3 * cycles) & 1023;
}

void csid_chip::settle()
{
    if (!analog_stale_) {
        return;
    }
    analog_stale_ = false;
    filter_.prepare();
    // The voices held at their present outputs, on the dither they would
    // meet next; the dither's own position stays where the cycles left it.
    voice_run r;
    for (int v = 0; v < 3; ++v) {
        r.held[v] = r.level_held[v] = true;
        r.wave[v][0] = uint16_t(voice_[v].wave.waveform_output);
        r.level[v][0] = uint8_t(voice_[v].envelope.envelope_counter);
    }
    const int dither = filter_.dither_index;
    voice_sums sums;
    int16_t raw[BLOCK];
    for (int left = SETTLE_CYCLES; left > 0; left -= BLOCK) {
        voices_dac_run(voice_, filter_, held_dac_, BLOCK, r, sums);
        analog_run(filter_, output_filter_, BLOCK, sums, raw);
    }
    filter_.dither_index = dither;
    const int16_t settled = raw[BLOCK - 1];
    sample_prev_ = sample_now_ = settled;
    std::fill(ring_.begin(), ring_.end(), settled);
}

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
    age_bus_value(n);
    voice_sums sums;
    while (n > 0) {
        int k = std::min(n, BLOCK);
        voices_run(voice_, filter_, held_dac_, k, sums);
        analog_run(filter_, output_filter_, k, sums, raw);
        raw += k;
        n -= k;
    }
}

}  // namespace csid
