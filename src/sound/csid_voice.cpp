// CSID voices: the waveform generator (accumulator, noise register, pulse
// comparator, combined waveforms) and the envelope generator with its rate,
// exponential and state pipelines, each in a one-cycle and an n-cycle form.
#include "sound/csid.h"
#include "sound/csid_step.h"

namespace csid {

// --- waveform generator ----------------------------------------------------

void csid_wave::set_model(int m)
{
    model = m;
    // The low three waveform bits pick the table, and bit 3 (noise) is masked out. A model change
    // must refetch it, since write_control otherwise refreshes it only on the next register write.
    table = wave_table(model, int(waveform & 7));
}

// The accumulator is not touched, so the oscillator phase survives a reset. model is kept too and
// selects the table for waveform 0.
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
    // Compares the top 12 accumulator bits with the new width at once, so the output is right
    // before the next clock. With pw 0x800, accumulator 0x7ff000 gives 0 and 0x800000 gives 0xfff;
    // pw 0 is high at any phase.
    pulse_output = (accumulator >> 12) >= pw ? 0xfff : 0;
}

void csid_wave::write_pw_hi(uint8_t v)
{
    pw = (pw & 0x0ff) | ((uint32_t(v) & 0x0f) << 8);
    pulse_output = (accumulator >> 12) >= pw ? 0xfff : 0;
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
    // Ring modulation gets its bit 23 mask only while the sawtooth bit (0x20) is clear.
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
        // Old values above 8 combine noise with another waveform. Their output may be written back
        // into the noise register, which must happen before the shift below moves the bits. On the
        // 6581 a change from 9 to 10 swaps triangle for sawtooth (o 1, n 2) and skips it.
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
        // The incoming bit is the inverse of bit 17: 0x7ffffe has that bit set, so it shifts to
        // 0x7ffffc.
        uint32_t bit0 = (~shift_register >> 17) & 1;
        shift_register = ((shift_register << 1) & 0x7fffff) | bit0;
        set_noise_output();
        // Repeated because the value set further up used noise_output from before the shift.
        no_noise_or_noise_output = (v & 0x80) ? noise_output : 0xfff;
    }

    if (waveform != 0) {
        set_output();
    } else if (old_waveform != 0) {
        // Armed only when a waveform was just deselected, so writing 0 again does not restart the
        // countdown.
        floating_output_ttl = model == MODEL_6581 ? 182000 : 4400000;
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
        // The attack is only queued in next_state. Until it takes over, the state is decay/sustain
        // at the decay rate.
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
    // Only the running phase changes its period, and rate_counter is left where it was. While an
    // attack is still queued, the decay nibble is the one that counts.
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

}  // namespace csid
