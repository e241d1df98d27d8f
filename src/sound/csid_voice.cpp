// CSID voices: the waveform generator (accumulator, noise register, pulse
// comparator, combined waveforms) and the envelope generator with its rate,
// exponential and state pipelines, each in a one-cycle and an n-cycle form.
#include "sound/csid.h"

namespace csid {

namespace {

constexpr uint32_t NOISE_TAPS = (1u << 20) | (1u << 18) | (1u << 14) | (1u << 11) | (1u << 9)
                                | (1u << 5) | (1u << 2) | 1u;

}  // namespace

// --- waveform generator ----------------------------------------------------

void csid_wave::set_model(int m)
{
    model = m;
    table = wave_table(model, int(waveform & 7));
}

void csid_wave::reset()
{
    freq = pw = 0;
    waveform = 0;
    test = ring_mod = sync = 0;
    shift_pipeline = 0;
    shift_register_reset = 0;
    ring_msb_mask = 0;
    waveform_output = 0;
    floating_output_ttl = 0;
    msb_rising = false;
    table = wave_table(model, 0);
    shift_register = 0x7ffffe;
    noise_output = 0xfe0;
    no_noise = 0xfff;
    no_noise_or_noise_output = 0xfff;
    no_pulse = 0xfff;
    pulse_output = 0xfff;
    osc3 = 0;
}

void csid_wave::write_pw_lo(uint8_t v)
{
    pw = (pw & 0xf00) | v;
    pulse_output = (accumulator >> 12) >= pw ? 0xfff : 0;
}

void csid_wave::write_pw_hi(uint8_t v)
{
    pw = (pw & 0x0ff) | ((uint32_t(v) & 0x0f) << 8);
    pulse_output = (accumulator >> 12) >= pw ? 0xfff : 0;
}

void csid_wave::set_noise_output()
{
    uint32_t r = shift_register;
    noise_output = ((r & 0x100000) >> 9) | ((r & 0x040000) >> 8) | ((r & 0x004000) >> 5)
                   | ((r & 0x000800) >> 3) | ((r & 0x000200) >> 2) | ((r & 0x000020) << 1)
                   | ((r & 0x000004) << 3) | ((r & 0x000001) << 4);
    no_noise_or_noise_output = noise_output | no_noise;
}

void csid_wave::clock_shift_register()
{
    uint32_t bit0 = ((shift_register >> 22) ^ (shift_register >> 17)) & 1;
    shift_register = ((shift_register & 0x3fffff) << 1) | bit0;
    set_noise_output();
}

void csid_wave::write_shift_register()
{
    uint32_t w = waveform_output;
    shift_register &= ~NOISE_TAPS | ((w & 0x800) << 9) | ((w & 0x400) << 8) | ((w & 0x200) << 5)
                      | ((w & 0x100) << 3) | ((w & 0x080) << 2) | ((w & 0x040) >> 1)
                      | ((w & 0x020) >> 3) | ((w & 0x010) >> 4);
    noise_output &= w;
    no_noise_or_noise_output = noise_output | no_noise;
}

void csid_wave::write_control(uint8_t v)
{
    uint32_t old_waveform = waveform;
    uint32_t old_test = test;
    waveform = (v >> 4) & 0x0f;
    test = (v >> 3) & 1;
    ring_mod = (v >> 2) & 1;
    sync = (v >> 1) & 1;
    table = wave_table(model, int(waveform & 7));
    ring_msb_mask = ((v & 0x04) && !(v & 0x20)) ? 0x800000 : 0;
    no_noise = (v & 0x80) ? 0x000 : 0xfff;
    no_noise_or_noise_output = noise_output | no_noise;
    no_pulse = (v & 0x40) ? 0x000 : 0xfff;

    if (!old_test && test) {
        accumulator = 0;
        shift_pipeline = 0;
        shift_register_reset = model == MODEL_6581 ? 35000 : 2519864;
        pulse_output = 0xfff;
    } else if (old_test && !test) {
        if (old_waveform > 8) {
            bool write_back;
            if (old_waveform == 12) {
                write_back = model == MODEL_8580 && (waveform == 14 || waveform == 9);
            } else {
                uint32_t o = old_waveform & 3, n = waveform & 3;
                bool tri_saw_swap = (o == 1 && n == 2) || (o == 2 && n == 1);
                write_back = model == MODEL_8580 || !tri_saw_swap;
            }
            if (write_back) {
                write_shift_register();
            }
        }
        uint32_t bit0 = (~shift_register >> 17) & 1;
        shift_register = ((shift_register << 1) & 0x7fffff) | bit0;
        set_noise_output();
        no_noise_or_noise_output = (v & 0x80) ? noise_output : 0xfff;
    }

    if (waveform != 0) {
        set_output();
    } else if (old_waveform != 0) {
        floating_output_ttl = model == MODEL_6581 ? 182000 : 4400000;
    }
}

void csid_wave::clock()
{
    if (test) {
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
    uint32_t next = (accumulator + freq) & 0xffffff;
    uint32_t bits_set = ~accumulator & next;
    accumulator = next;
    msb_rising = (bits_set & 0x800000) != 0;
    if (bits_set & 0x080000) {
        shift_pipeline = 2;
    } else if (shift_pipeline != 0 && --shift_pipeline == 0) {
        clock_shift_register();
    }
}

void csid_wave::clock(int n)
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
    msb_rising = (bits_set & 0x800000) != 0;
    uint64_t amount = add;
    uint64_t period = 0x100000;
    while (amount != 0) {
        if (amount < period) {
            period = amount;
            uint32_t before = uint32_t((next - period) & 0xffffff);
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

void csid_wave::synchronize() const
{
    if (msb_rising && sync_dest->sync && !(sync && sync_source->msb_rising)) {
        sync_dest->accumulator = 0;
    }
}

void csid_wave::set_output()
{
    if (waveform != 0) {
        uint32_t ix = (accumulator ^ (~sync_source->accumulator & ring_msb_mask)) >> 12;
        uint32_t out = table[ix & 0xfff] & (no_pulse | pulse_output) & no_noise_or_noise_output;
        if ((waveform & 0xc) == 0xc) {
            if (model == MODEL_8580) {
                out = out < 0xfc0 ? out & (out << 1) : 0xfc0;
            } else {
                out = out < 0xf00 ? 0 : out & (out << 1) & (out << 2);
            }
        }
        waveform_output = out & 0xfff;
        if (model == MODEL_8580 && (waveform & 3)) {
            osc3 = tri_saw_pipeline & (no_pulse | pulse_output) & no_noise_or_noise_output;
            tri_saw_pipeline = table[ix & 0xfff];
        } else {
            osc3 = waveform_output;
            if (model == MODEL_6581 && (waveform & 2) && (waveform & 0xd)) {
                accumulator &= (waveform_output << 12) | 0x7fffff;
            }
        }
        if (waveform > 8 && !test && shift_pipeline != 1) {
            write_shift_register();
        }
    } else if (floating_output_ttl != 0 && --floating_output_ttl == 0) {
        waveform_output &= waveform_output >> 1;
        osc3 = waveform_output;
        if (waveform_output != 0) {
            floating_output_ttl = model == MODEL_6581 ? 1500 : 50000;
        }
    }
    pulse_output = (test || (accumulator >> 12) >= pw) ? 0xfff : 0;
}

void csid_wave::set_output(int n)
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

// --- envelope generator ----------------------------------------------------

void csid_envelope::reset()
{
    envelope_pipeline = exponential_pipeline = state_pipeline = 0;
    attack = decay = sustain = release = 0;
    gate = false;
    rate_counter = 0;
    exponential_counter = 0;
    exponential_counter_period = 1;
    state = next_state = ENV_RELEASE;
    rate_period = rate_periods[0];
    hold_zero = false;
    reset_rate_counter = false;
}

void csid_envelope::write_control(uint8_t v)
{
    bool g = (v & 1) != 0;
    if (g == gate) {
        return;
    }
    gate = g;
    if (g) {
        next_state = ENV_ATTACK;
        state = ENV_DECAY_SUSTAIN;
        rate_period = rate_periods[decay];
        state_pipeline = 2;
        if (reset_rate_counter) {
            envelope_pipeline =
                (exponential_pipeline == 2 || exponential_counter_period == 1) ? 2 : 4;
        } else if (exponential_pipeline == 1) {
            state_pipeline = 3;
        } else if (exponential_pipeline == 2) {
            envelope_pipeline = 2;
        }
    } else {
        next_state = ENV_RELEASE;
        state_pipeline = envelope_pipeline > 0 ? 3 : 2;
    }
}

void csid_envelope::write_attack_decay(uint8_t v)
{
    attack = (v >> 4) & 0x0f;
    decay = v & 0x0f;
    if (state == ENV_ATTACK) {
        rate_period = rate_periods[attack];
    } else if (state == ENV_DECAY_SUSTAIN) {
        rate_period = rate_periods[decay];
    }
}

void csid_envelope::write_sustain_release(uint8_t v)
{
    sustain = (v >> 4) & 0x0f;
    release = v & 0x0f;
    if (state == ENV_RELEASE) {
        rate_period = rate_periods[release];
    }
}

void csid_envelope::set_exponential_period()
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

void csid_envelope::clock()
{
    env3 = envelope_counter;
    if (state_pipeline != 0) {
        --state_pipeline;
        if (next_state == ENV_RELEASE) {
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
            rate_counter = (rate_counter + 1) & 0x7fff;
        }
    }
}

void csid_envelope::clock(int n)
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
        remaining += 0x7fff;
    }
    while (n >= remaining) {
        rate_counter = 0;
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
        remaining = rate_period;
    }
    rate_counter += n;
    if (rate_counter & 0x8000) {
        rate_counter = (rate_counter + 1) & 0x7fff;
    }
    env3 = envelope_counter;
}

// --- voice -----------------------------------------------------------------

void csid_voice::set_model(int m)
{
    model = m;
    wave.set_model(m);
    envelope.model = m;
    zero_level = m == MODEL_6581 ? 0x380 : 0x9e0;
    wdac = wave_dac(m);
    edac = env_dac(m);
}

int32_t csid_voice::output() const
{
    return (int32_t(wdac[wave.waveform_output & 0xfff]) - zero_level)
           * int32_t(edac[envelope.envelope_counter & 0xff]);
}

}  // namespace csid
