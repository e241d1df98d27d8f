// The per-cycle steps of the CSID voices and filter, inlined into the chip's
// cycle loop.
#pragma once

#include <algorithm>
#include <iterator>

#include "sound/csid.h"

namespace csid {

namespace step {

// The eight register bits that feed waveform bits 11 down to 4: set_noise_output() gathers them in
// this order and write_shift_register() scatters them back, so all three must name the same bits.
constexpr uint32_t NOISE_TAPS = (1u << 20) | (1u << 18) | (1u << 14) | (1u << 11) | (1u << 9)
                                | (1u << 5) | (1u << 2) | 1u;

inline int32_t clamp16(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, 0, 65535));
}

// One cycle of the phase accumulator; bit 19 rising starts the noise
// register's two-cycle pipeline. True when the noise register clocks now.
inline bool accumulate(uint32_t &accumulator, uint32_t freq, bool &msb_rising, int32_t &shift_pipeline)
{
    // The masks pick out bits that go from 0 to 1 in this addition. A rise of bit 19 loads 2 and
    // returns false; the next call counts down to 1, and the one after reaches 0 and returns true.
    uint32_t next = (accumulator + freq) & 0xffffff;
    uint32_t bits_set = ~accumulator & next;
    accumulator = next;
    msb_rising = (bits_set & 0x800000) != 0;
    if (bits_set & 0x080000) {
        shift_pipeline = 2;
        return false;
    }
    return shift_pipeline != 0 && --shift_pipeline == 0;
}

}  // namespace step

// Has to run after each shift or reload of shift_register, since set_output() reads the noise
// through the cached no_noise_or_noise_output and not from the register.
inline void csid_wave::set_noise_output()
{
    uint32_t r = shift_register;
    noise_output = ((r & 0x100000) >> 9) | ((r & 0x040000) >> 8) | ((r & 0x004000) >> 5)
                   | ((r & 0x000800) >> 3) | ((r & 0x000200) >> 2) | ((r & 0x000020) << 1)
                   | ((r & 0x000004) << 3) | ((r & 0x000001) << 4);
    no_noise_or_noise_output = noise_output | no_noise;
}

inline void csid_wave::clock_shift_register()
{
    // The feedback bit is bit 22 xor bit 17, taken before the shift. The mask drops bit 22 first
    // so that the register stays 23 bits wide: 0x7fffff has both bits set and becomes 0x7ffffe.
    uint32_t bit0 = ((shift_register >> 22) ^ (shift_register >> 17)) & 1;
    shift_register = ((shift_register & 0x3fffff) << 1) | bit0;
    set_noise_output();
}

// Feeds the output back into the noise register. The AND can clear tap bits but not set them, and
// bits outside NOISE_TAPS pass unchanged. Masking noise_output with the same value keeps the cache
// equal to what set_noise_output() would gather.
inline void csid_wave::write_shift_register()
{
    uint32_t w = waveform_output;
    shift_register &= ~step::NOISE_TAPS | ((w & 0x800) << 9) | ((w & 0x400) << 8) | ((w & 0x200) << 5)
                      | ((w & 0x100) << 3) | ((w & 0x080) << 2) | ((w & 0x040) >> 1)
                      | ((w & 0x020) >> 3) | ((w & 0x010) >> 4);
    noise_output &= w;
    no_noise_or_noise_output = noise_output | no_noise;
}

inline void csid_wave::clock()
{
    if (test) {
        // While test is set the accumulator stands still and the register fills with ones step by
        // step: at each expiry bit 0 is set and set bits spread one place up, so 0 becomes 3, then
        // 7. The countdown is reloaded until all 23 bits are set, after which it rests at 0.
        if (shift_register_reset != 0 && --shift_register_reset == 0) {
            uint32_t r = shift_register | 1;
            shift_register = (r | (r << 1)) & 0x7fffff;
            set_noise_output();
            if (shift_register != 0x7fffff) {
                shift_register_reset = model == MODEL_6581 ? 1000 : 315000;
            }
        }
        pulse_output = 0xfff;
        return;
    }
    if (step::accumulate(accumulator, freq, msb_rising, shift_pipeline)) {
        clock_shift_register();
    }
}

// Moves the voice n cycles at once. Unlike the single-cycle clock(), it shifts the noise register
// without the two-cycle delay, fills it in one go when the test countdown ends, and compares the
// pulse width here, because set_output(int) does not.
inline void csid_wave::clock(int n)
{
    if (test) {
        if (shift_register_reset != 0) {
            shift_register_reset -= n;
            if (shift_register_reset <= 0) {
                shift_register_reset = 0;
                shift_register = 0x7fffff;
                set_noise_output();
            }
        }
        pulse_output = 0xfff;
        return;
    }
    uint64_t add = uint64_t(freq) * uint64_t(n);
    uint32_t next = uint32_t((accumulator + add) & 0xffffff);
    uint32_t bits_set = ~accumulator & next;
    accumulator = next;
    // Compares just the two ends of the span: a bit 23 that rises and falls again within n cycles
    // is not reported to synchronize().
    msb_rising = (bits_set & 0x800000) != 0;
    uint64_t amount = add;
    uint64_t period = 0x100000;
    // Bit 19 rises once in each full 0x100000 of phase, so one shift is made per full period, and
    // the rest is judged from its ends. From accumulator 0 with freq 0x1000 and n 0x180, the phase
    // gains 0x180000: one shift for the full period, and a second because the remaining 0x80000
    // takes bit 19 from low to high.
    while (amount != 0) {
        if (amount < period) {
            period = amount;
            uint32_t before = uint32_t((next - period) & 0xffffff);
            // A rest of at most half a period holds a rise only if bit 19 was low before and is
            // high after. A longer one must hold a rise unless it began high and ended low.
            if (period <= 0x080000) {
                if ((before & 0x080000) || !(next & 0x080000)) {
                    break;
                }
            } else if ((before & 0x080000) && !(next & 0x080000)) {
                break;
            }
        }
        clock_shift_register();
        amount -= period;
    }
    pulse_output = (accumulator >> 12) >= pw ? 0xfff : 0;
}

// Reads the msb_rising of this voice and of its source, so the voices must be clocked before any
// of them is synchronized. A voice that is itself being reset by its source in the same cycle does
// not reset its destination.
inline void csid_wave::synchronize() const
{
    if (msb_rising && sync_dest->sync && !(sync && sync_source->msb_rising)) {
        sync_dest->accumulator = 0;
    }
}

inline void csid_wave::set_output()
{
    if (waveform != 0) {
        // Ring modulation: a bit in ring_msb_mask inverts that accumulator bit while the source's
        // bit is 0. With a mask of 0 the index is simply the top 12 accumulator bits.
        uint32_t ix = (accumulator ^ (~sync_source->accumulator & ring_msb_mask)) >> 12;
        uint32_t out = table[ix & 0xfff] & (no_pulse | pulse_output) & no_noise_or_noise_output;
        // Noise and pulse together pull neighbouring lines down, so a bit survives only if the
        // bits below it are high too. An output of 0xf00 becomes 0xe00 on the 8580 and 0xc00 on
        // the 6581, where anything lower gives 0.
        if ((waveform & 0xc) == 0xc) {
            if (model == MODEL_8580) {
                out = out < 0xfc0 ? out & (out << 1) : 0xfc0;
            } else {
                out = out < 0xf00 ? 0 : out & (out << 1) & (out << 2);
            }
        }
        waveform_output = out & 0xfff;
        if (model == MODEL_8580 && (waveform & 3)) {
            // On the 8580 osc3 sees triangle and sawtooth one call late, so the pipeline must be
            // read before it is refilled. The pulse and noise masks applied to it are the current
            // ones.
            osc3 = tri_saw_pipeline & (no_pulse | pulse_output) & no_noise_or_noise_output;
            tri_saw_pipeline = table[ix & 0xfff];
        } else {
            osc3 = waveform_output;
            if (model == MODEL_6581 && (waveform & 2) && (waveform & 0xd)) {
                // On the 6581 a sawtooth combined with another waveform can pull the accumulator's
                // top bit low: output bit 11 lands on bit 23, and the lower 23 bits are kept. The
                // pulse comparison below then sees the changed phase.
                accumulator &= (waveform_output << 12) | 0x7fffff;
            }
        }
        // Above 8 means noise combined with another waveform. The write-back is left out when
        // shift_pipeline is 1, the cycle before the register shifts.
        if (waveform > 8 && !test && shift_pipeline != 1) {
            write_shift_register();
        }
    } else if (floating_output_ttl != 0 && --floating_output_ttl == 0) {
        // With no waveform selected the last output lingers, then fades at each expiry: a bit
        // stays only if the one above it is set, so 0xfff goes to 0x7ff, then 0x3ff. Once the
        // value is 0 the countdown is not restarted.
        waveform_output &= waveform_output >> 1;
        osc3 = waveform_output;
        if (waveform_output != 0) {
            floating_output_ttl = model == MODEL_6581 ? 1500 : 50000;
        }
    }
    // Computed after the output is formed, so a pulse edge reaches waveform_output on the next
    // call.
    pulse_output = (test || (accumulator >> 12) >= pw) ? 0xfff : 0;
}

// The coarse counterpart for n cycles: it uses the pulse_output that clock(int) has just set,
// leaves out the osc3 delay and the noise-with-pulse narrowing, and drops a floating output
// straight to 0 when its time is up.
inline void csid_wave::set_output(int n)
{
    if (waveform != 0) {
        uint32_t ix = (accumulator ^ (~sync_source->accumulator & ring_msb_mask)) >> 12;
        waveform_output = table[ix & 0xfff] & (no_pulse | pulse_output) & no_noise_or_noise_output;
        osc3 = waveform_output;
        if (model == MODEL_6581 && (waveform & 2) && (waveform & 0xd)) {
            accumulator &= (waveform_output << 12) | 0x7fffff;
        }
        if (waveform > 8 && !test) {
            write_shift_register();
        }
    } else if (floating_output_ttl != 0) {
        floating_output_ttl -= n;
        if (floating_output_ttl <= 0) {
            floating_output_ttl = 0;
            waveform_output = 0;
            osc3 = 0;
        }
    }
}

// Matches exact counter values and otherwise leaves the period alone, so it must run after every
// single step of the counter. Falling from 0x5d to 0x37 the period stays 2, and at 0x36 it becomes
// 4. Reaching 0 sets hold_zero, which freezes the counter until the next attack.
inline void csid_envelope::set_exponential_period()
{
    switch (envelope_counter) {
    case 0xff: exponential_counter_period = 1; break;
    case 0x5d: exponential_counter_period = 2; break;
    case 0x36: exponential_counter_period = 4; break;
    case 0x1a: exponential_counter_period = 8; break;
    case 0x0e: exponential_counter_period = 16; break;
    case 0x06: exponential_counter_period = 30; break;
    case 0x00:
        exponential_counter_period = 1;
        hold_zero = true;
        break;
    default: break;
    }
}

// The pipelines are advanced before the rate counter is looked at, which gives each event its
// delay. In attack, a rate match in cycle N resets the rate counter in N+1, moves the envelope
// counter in N+3 and shows in env3 in N+4, as env3 is copied first. Reordering the blocks changes
// these timings.
inline void csid_envelope::clock()
{
    env3 = envelope_counter;
    if (state_pipeline != 0) {
        --state_pipeline;
        if (next_state == ENV_RELEASE) {
            // A pending release takes hold one cycle earlier from decay or sustain than from
            // attack, hence the two pipeline values.
            if ((state_pipeline == 0 && state == ENV_ATTACK)
                || (state_pipeline == 1 && state == ENV_DECAY_SUSTAIN)) {
                state = ENV_RELEASE;
                rate_period = rate_periods[release];
            }
        } else if (next_state == ENV_ATTACK && state_pipeline == 0) {
            state = ENV_ATTACK;
            rate_period = rate_periods[attack];
            hold_zero = false;
        }
    }
    if (envelope_pipeline != 0 && --envelope_pipeline == 0 && !hold_zero) {
        if (state == ENV_ATTACK) {
            // An attack that starts at 0xff wraps to 0, where set_exponential_period() then holds
            // it.
            envelope_counter = (envelope_counter + 1) & 0xff;
            if (envelope_counter == 0xff) {
                state = ENV_DECAY_SUSTAIN;
                rate_period = rate_periods[decay];
            }
        } else {
            envelope_counter = (envelope_counter - 1) & 0xff;
        }
        set_exponential_period();
    }
    if (exponential_pipeline != 0 && --exponential_pipeline == 0) {
        exponential_counter = 0;
        // The sustain nibble is doubled into a byte, 0xa giving 0xaa. The test is for equality, so
        // a sustain level raised above the counter does not stop it: it goes on falling towards 0.
        if (state == ENV_RELEASE
            || (state == ENV_DECAY_SUSTAIN && envelope_counter != sustain * 17)) {
            envelope_pipeline = 1;
        }
    } else if (reset_rate_counter) {
        rate_counter = 0;
        reset_rate_counter = false;
        if (state == ENV_ATTACK) {
            exponential_counter = 0;
            envelope_pipeline = 2;
        } else if (!hold_zero) {
            if (++exponential_counter == exponential_counter_period) {
                exponential_pipeline = exponential_counter_period != 1 ? 2 : 1;
            }
        }
    }
    if (rate_counter == rate_period) {
        reset_rate_counter = true;
    } else {
        ++rate_counter;
        if (rate_counter & 0x8000) {
            // The counter runs 1 to 0x7fff and skips 0 when it wraps. As the match above is exact,
            // a rate_period set below the current count is met only after a full turn.
            rate_counter = (rate_counter + 1) & 0x7fff;
        }
    }
}

// Jumps from one rate match to the next instead of counting cycles, and applies a pending state
// change at once. With rate_period 31, rate_counter 20 and n 50, the first match comes after 11
// cycles and the second after 31 more, leaving the counter at 8.
inline void csid_envelope::clock(int n)
{
    if (state_pipeline != 0) {
        if (next_state == ENV_RELEASE) {
            state = ENV_RELEASE;
            rate_period = rate_periods[release];
        } else if (next_state == ENV_ATTACK) {
            state = ENV_ATTACK;
            rate_period = rate_periods[attack];
            hold_zero = false;
        }
        state_pipeline = 0;
    }
    int remaining = rate_period - rate_counter;
    if (remaining <= 0) {
        // The target is already passed, so the counter must wrap first, a turn of 0x7fff steps.
        // From 100 to a period of 31 that is -69 + 32767 = 32698 cycles.
        remaining += 0x7fff;
    }
    while (n >= remaining) {
        rate_counter = 0;
        // In attack the short circuit leaves exponential_counter uncounted, so every rate match
        // steps the envelope. Otherwise only every exponential_counter_period-th match does.
        if (state == ENV_ATTACK || ++exponential_counter == exponential_counter_period) {
            exponential_counter = 0;
            if (!hold_zero) {
                bool peaked = false;
                switch (state) {
                case ENV_RELEASE: envelope_counter = (envelope_counter - 1) & 0xff; break;
                case ENV_DECAY_SUSTAIN:
                    if (envelope_counter != sustain * 17) {
                        envelope_counter = (envelope_counter - 1) & 0xff;
                    }
                    break;
                default:
                    envelope_counter = (envelope_counter + 1) & 0xff;
                    if (envelope_counter == 0xff) {
                        state = ENV_DECAY_SUSTAIN;
                        rate_period = rate_periods[decay];
                        exponential_counter_period = 1;
                        peaked = true;
                    }
                    break;
                }
                if (!peaked) {
                    set_exponential_period();
                }
            }
        }
        if (n == remaining) {
            n = 0;
            break;
        }
        n -= remaining;
        // Read again on each turn because reaching the peak switches from the attack rate to the
        // decay rate.
        remaining = rate_period;
    }
    rate_counter += n;
    if (rate_counter & 0x8000) {
        rate_counter = (rate_counter + 1) & 0x7fff;
    }
    env3 = envelope_counter;
}

inline int32_t csid_voice::output() const
{
    return dac(wave.waveform_output, envelope.envelope_counter & 0xff);
}

// Scales the voices into the filter's range, adding a dither value before the 18 low bits are
// dropped. Each voice takes the next of 1024 entries, so a call advances the index by three. It
// runs even with the filter disabled, as mix_output() reads v1 to v3 too.
inline void csid_filter::voice_inputs(int32_t o1, int32_t o2, int32_t o3)
{
    const int64_t scale = t->voice_scale;
    v1 = int32_t(((o1 * scale + dither[dither_index]) >> 18) + t->voice_dc);
    dither_index = (dither_index + 1) & 1023;
    v2 = int32_t(((o2 * scale + dither[dither_index]) >> 18) + t->voice_dc);
    dither_index = (dither_index + 1) & 1023;
    v3 = int32_t(((o3 * scale + dither[dither_index]) >> 18) + t->voice_dc);
    dither_index = (dither_index + 1) & 1023;
}

namespace step {

// One integrator's constants for a run of cycles: the tables and the terms
// that only a register write or a setting changes.
struct integrator {
    const uint16_t *opamp_rev, *vcr_gate, *vcr_current;
    int64_t kvddt, snake_factor, reference, dac_current;
    uint64_t vcr_term;

    explicit integrator(const csid_filter &f)
        : opamp_rev(f.t->opamp_rev.data()), vcr_gate(f.t->vcr_gate.data()),
          vcr_current(f.t->vcr_current.data()), kvddt(f.t->kvddt), snake_factor(f.t->snake_factor),
          reference(f.reference), dac_current(f.dac_current), vcr_term(f.vcr_term)
    {
    }

    // Advances one integrator by dt cycles: the current set by vi and vx changes the charge in vc,
    // the new charge gives the next vx through opamp_rev, and the output is vx plus the charge's
    // share. On the 6581, equal vi and vx cancel both current terms, so the charge stays as it is.
    template <bool M6581>
    __attribute__((always_inline)) int32_t step(int dt, int32_t vi, int32_t &vx, int32_t &vc) const
    {
        int64_t charge = vc;
        if constexpr (M6581) {
            int64_t vgst = kvddt - vx;
            int64_t vgdt = kvddt - vi;
            uint64_t vgdt2 = uint64_t(vgdt * vgdt);
            size_t g = size_t(std::min<uint64_t>((vcr_term + (vgdt2 >> 1)) >> 16, 65535));
            int32_t kvg = vcr_gate[g];
            int64_t snake = snake_factor * ((vgst * vgst - vgdt * vgdt) >> 15);
            // The offset of 32768 lets the table take negative differences: kvg 1000 and vi 3000
            // give index 30768. Clamping keeps extreme differences on the table's ends.
            int64_t i_in = vcr_current[size_t(clamp16(int64_t(kvg) - vi + 32768))];
            int64_t i_out = vcr_current[size_t(clamp16(int64_t(kvg) - vx + 32768))];
            charge += dt * (((i_in - i_out) << 15) - snake);
        } else {
            int64_t vgst = reference - vx;
            // An input at or above the reference contributes nothing; without the cut its negative
            // difference would count again once squared.
            int64_t vgdt = vi < reference ? reference - vi : 0;
            charge -= dt * ((dac_current * ((vgst * vgst - vgdt * vgdt) >> 15)) >> 4);
        }
        charge = std::clamp<int64_t>(charge, -(int64_t(1) << 30), (int64_t(1) << 30) - 1);
        vc = int32_t(charge);
        // the clamped charge keeps (charge >> 15) + 32768 inside 0..65535
        vx = opamp_rev[size_t((charge >> 15) + 32768)];
        return clamp16(int64_t(vx) + (charge >> 14));
    }
};

}  // namespace step

__attribute__((always_inline)) inline int32_t csid_filter::integrate(int dt, int32_t vi, int32_t &vx, int32_t &vc) const
{
    step::integrator k(*this);
    return model == MODEL_6581 ? k.step<true>(dt, vi, vx, vc) : k.step<false>(dt, vi, vx, vc);
}

__attribute__((always_inline)) inline void csid_filter::clock(int32_t o1, int32_t o2, int32_t o3)
{
    voice_inputs(o1, o2, o3);
    if (!enabled) {
        return;
    }
    int32_t input = 0;
    if (sum & 1) {
        input += v1;
    }
    if (sum & 2) {
        input += v2;
    }
    if (sum & 4) {
        input += v3;
    }
    if (sum & 8) {
        input += ve;
    }
    // The order matters: the low-pass integrates the previous band-pass, the band-pass the
    // previous high-pass, and the new high-pass is then summed from both fresh values.
    // filter_span() keeps the same order.
    vlp = integrate(1, vbp, vlp_x, vlp_vc);
    vbp = integrate(1, vhp, vbp_x, vbp_vc);
    // Each resonance setting has its own row of 65536 entries, and vbp stays within it because the
    // integrator clamps its output to 16 bits. The sum is clamped to the summer table's 20 * 65536
    // entries.
    int64_t ix = int64_t(sum_offset) + t->resonance[size_t(resonance) * 65536 + size_t(vbp)]
                 + vlp + input;
    vhp = t->summer[size_t(std::clamp<int64_t>(ix, 0, 20 * 65536 - 1))];
}

namespace step {

// The filter over n cycles in steps of up to three cycles, its state in
// registers for the whole span.
template <bool M6581>
void filter_span(csid_filter &f, int n, int32_t input)
{
    int32_t lp = f.vlp, bp = f.vbp, hp = f.vhp;
    int32_t lp_x = f.vlp_x, lp_vc = f.vlp_vc, bp_x = f.vbp_x, bp_vc = f.vbp_vc;
    const integrator k(f);
    const uint16_t *res = f.t->resonance.data() + size_t(f.resonance) * 65536;
    const uint16_t *summer_table = f.t->summer.data();
    // The voices are held constant over the span, so their sum and the offset are added once here.
    const int64_t base = int64_t(f.sum_offset) + input;
    auto step = [&](int dt) {
        lp = k.step<M6581>(dt, bp, lp_x, lp_vc);
        bp = k.step<M6581>(dt, hp, bp_x, bp_vc);
        int64_t ix = base + res[size_t(bp)] + lp;
        hp = summer_table[size_t(std::clamp<int64_t>(ix, 0, 20 * 65536 - 1))];
    };
    if (n >= 3) {
        // A filter at rest (nothing changes in a whole step, as with silent
        // or unrouted voices) stays at rest for every further step of the
        // same length: only the shorter last step is left to take.
        const int32_t was[7] = {lp, bp, hp, lp_x, lp_vc, bp_x, bp_vc};
        step(3);
        n -= 3;
        const int32_t now[7] = {lp, bp, hp, lp_x, lp_vc, bp_x, bp_vc};
        // A step depends only on these seven values and dt, so an unchanged set would repeat. With
        // n 20, 17 cycles remain after the first step and the remainder of 2 is taken as one step.
        if (std::equal(std::begin(was), std::end(was), std::begin(now))) {
            n %= 3;
        }
    }
    while (n > 0) {
        int dt = std::min(n, 3);
        step(dt);
        n -= dt;
    }
    f.vlp = lp;
    f.vbp = bp;
    f.vhp = hp;
    f.vlp_x = lp_x;
    f.vlp_vc = lp_vc;
    f.vbp_x = bp_x;
    f.vbp_vc = bp_vc;
}

}  // namespace step

inline void csid_filter::clock(int n, int32_t o1, int32_t o2, int32_t o3)
{
    voice_inputs(o1, o2, o3);
    if (!enabled) {
        return;
    }
    int32_t input = 0;
    if (sum & 1) {
        input += v1;
    }
    if (sum & 2) {
        input += v2;
    }
    if (sum & 4) {
        input += v3;
    }
    if (sum & 8) {
        input += ve;
    }
    // The model is chosen once here, so that the loop inside carries no test for it.
    if (model == MODEL_6581) {
        step::filter_span<true>(*this, n, input);
    } else {
        step::filter_span<false>(*this, n, input);
    }
}

inline int16_t csid_filter::mix_output() const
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
        // Scales the filter sum around 0x7fff, with 4096 as unity: a sum of 0x7fff stays 0x7fff at
        // any scale. With no filter output selected the step is skipped, as the centring term
        // would otherwise add an offset.
        v += (scale * f + (0x7fff000 - scale * 0x7fff)) >> 12;
    }
    int64_t ix = int64_t(mix_offset) + v;
    uint32_t mixed = t->mixer[size_t(std::clamp<int64_t>(ix, 0, 1 + 28 * 65536 - 1))];
    // The volume table holds unsigned levels in rows of 65536. Flipping the top bit makes them
    // signed: 0x8000 becomes 0 and 0 becomes -32768.
    return int16_t(t->volume[size_t(volume) * 65536 + mixed] ^ 0x8000);
}

inline void csid_output_filter::clock(int32_t in)
{
    // Disabled, the input passes straight through, and the state follows it so that enabling the
    // filter starts from the current level.
    if (!enabled) {
        lp = in;
        hp = 0;
        return;
    }
    int32_t old_lp = lp;
    lp = int32_t(lp + ((int64_t(in - lp) * 12) >> 7));
    // Uses the low-pass value from before this cycle's update, hence the saved copy.
    hp = int32_t(hp + ((int64_t(old_lp - hp) * 13) >> 17));
}

inline void csid_output_filter::clock(int n, int32_t in)
{
    if (!enabled) {
        lp = in;
        hp = 0;
        return;
    }
    while (n > 0) {
        // Steps of at most 8 cycles scale both gains by d: at 8 the low-pass moves by 12/16 of the
        // difference, eight times the single-cycle 12/128. Much longer steps would push that
        // factor past 1 and overshoot. Here hp is updated first, so it sees the old lp without a
        // copy.
        int d = std::min(n, 8);
        hp = int32_t(hp + ((int64_t(lp - hp) * ((13 * d) >> 3)) >> 14));
        lp = int32_t(lp + ((int64_t((12 * d) >> 3) * (in - lp)) >> 4));
        n -= d;
    }
}

}  // namespace csid
