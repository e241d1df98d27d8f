// The CSID engine adapter: one csid_chip per emulated SID, configured from
// the SID settings, with the engine-neutral snapshot record and the monitor's
// register dump.
#include <algorithm>
#include <vector>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "sound/csid.h"
#include "sound/sid.h"
#include "sound/sound_internal.h"

namespace {

// Adapts the csid chip to the calls of the engine table sid_engine_t. An instance passes through
// the mixer as an opaque sound_t pointer, which each call turns back into this record. csid_open
// creates the chip and feeds it the saved registers, csid_init applies the settings and the
// sampling method, and only then can samples be rendered. The state functions convert between the
// chip's own state and the snapshot record, limiting most fields on the way in. All instances
// share one scratch buffer, which csid_close releases.
struct sid_csid_t {
    // In thousandths: 1000 renders straight into the caller's buffer, while 2000 asks the chip for
    // twice as many samples through scratch.
    int factor = 1000;
    csid::csid_chip chip;
};

// Shared by all instances and meaningful only within one csid_calculate_samples call, so such
// calls must not overlap.
std::vector<int16_t> scratch;

// Undoes the cast made in csid_open. Nothing checks the type, so p must come from this engine's
// open.
sid_csid_t *rec(sound_t *p)
{
    return reinterpret_cast<sid_csid_t *>(p);
}

sound_t *csid_open(uint8_t *sidstate)
{
    sid_csid_t *r = new sid_csid_t();
    // Registers 0 to 24 are the writable ones of a SID; 25 to 28 are read-only, so replaying them
    // would restore nothing.
    for (int i = 0; i <= 24; ++i) {
        r->chip.write_register(i, sidstate[i]);
    }
    // The caller owns the instance and gives it back through csid_close.
    return reinterpret_cast<sound_t *>(r);
}

int csid_init(sound_t *p, int speed, int cycles_per_sec, int factor)
{
    sid_csid_t *r = rec(p);
    int filters, model, raw, sampling, pass, gain, bias;
    if (resources_get_int("SidFilters", &filters) < 0 || resources_get_int("SidModel", &model) < 0
        || resources_get_int("SidCsidEnableRawOutput", &raw) < 0
        || resources_get_int("SidCsidSampling", &sampling) < 0) {
        return 0;
    }
    // Models 1 and 2 are both 8580 variants and share the 8580 passband, gain and bias settings;
    // any other value uses the 6581 set.
    bool new_sid = model == 1 || model == 2;
    if (resources_get_int(new_sid ? "SidCsid8580Passband" : "SidCsidPassband", &pass) < 0
        || resources_get_int(new_sid ? "SidCsid8580Gain" : "SidCsidGain", &gain) < 0
        || resources_get_int(new_sid ? "SidCsid8580FilterBias" : "SidCsidFilterBias", &bias) < 0) {
        return 0;
    }
    r->factor = factor;
    const char *model_text = "MOS6581";
    if (model == 1) {
        // Each branch sets the voice mask and the external input as well as the model, so
        // configuring a chip again leaves nothing behind from the digi boost.
        r->chip.select_model(csid::MODEL_8580);
        r->chip.select_voice_mask(0x07);
        r->chip.set_external_input(0);
        model_text = "MOS8580";
    } else if (model == 2) {
        r->chip.select_model(csid::MODEL_8580);
        // The boost needs both steps: mask bit 3, which the other models leave clear, and a
        // constant input at the lowest 16-bit value.
        r->chip.select_voice_mask(0x0f);
        r->chip.set_external_input(-32768);
        model_text = "MOS8580 + digi boost";
    } else {
        r->chip.select_model(csid::MODEL_6581);
        r->chip.select_voice_mask(0x07);
        r->chip.set_external_input(0);
    }
    // The passband setting is a percentage of half the sampling rate: 90 at 44100 Hz gives 44100 *
    // 90 / 200 = 19845 Hz.
    double pass_freq = double(speed) * pass / 200.0;
    // Gain is in percent, so 97 becomes a scale of 0.97; the bias below is in thousandths.
    double scale = gain / 100.0;
    r->chip.set_filter_enabled(filters != 0);
    r->chip.set_filter_bias(bias / 1000.0);
    r->chip.set_output_filter_enabled(filters != 0);
    int method;
    char method_text[64];
    switch (sampling) {
    case 1:
        method = csid::SAMPLE_INTERPOLATE;
        snprintf(method_text, sizeof method_text, "interpolating");
        break;
    case 2:
        method = csid::SAMPLE_RESAMPLE;
        snprintf(method_text, sizeof method_text, "resampling, pass to %dHz", int(pass_freq));
        break;
    case 3:
        method = csid::SAMPLE_RESAMPLE_FAST;
        snprintf(method_text, sizeof method_text, "fast resampling, pass to %dHz", int(pass_freq));
        break;
    default:
        method = csid::SAMPLE_FAST;
        snprintf(method_text, sizeof method_text, "fast");
        break;
    }
    // The chip can refuse a combination of clock, rate and passband. Returning 0 then reports the
    // failure, with the model and filter settings already applied to the chip.
    if (!r->chip.configure_sampling(cycles_per_sec, method, speed, pass_freq, scale)) {
        log_warning(sound_log, "CSID: Out of spec, increase sampling rate or decrease maximum speed");
        return 0;
    }
    r->chip.set_raw_output(raw != 0);
    log_message(sound_log, "CSID: %s, filter %s, sampling rate %dHz - %s%s", model_text,
                filters ? "on" : "off", speed, method_text,
                raw ? ", raw debug output enabled" : "");
    return 1;
}

void csid_close(sound_t *p)
{
    delete rec(p);
    // Other instances may still be open. That does no harm, because csid_calculate_samples grows
    // the buffer again when it finds it too small.
    scratch.clear();
    scratch.shrink_to_fit();
}

uint8_t csid_read(sound_t *p, uint16_t addr)
{
    // Only the low five bits select a register, so the 32 registers repeat through the address
    // window: 0xd43b and 0xd41b both give 0x1b.
    return rec(p)->chip.read_register(addr & 0x1f);
}

void csid_store(sound_t *p, uint16_t addr, uint8_t val)
{
    rec(p)->chip.write_register(addr & 0x1f, val);
}

void csid_reset(sound_t *p, uint64_t clk)
{
    (void)clk;
    rec(p)->chip.reset();
}

int csid_calculate_samples(sound_t *p, int16_t *pbuf, int nr, int interleave, uint64_t *delta_t)
{
    sid_csid_t *r = rec(p);
    // The chip counts in int, so a larger 64-bit budget is cut to the int maximum. Only the cycles
    // really used are subtracted from *delta_t at the end, so the rest stays there for the caller.
    int cycles = int(std::min<uint64_t>(*delta_t, 0x7fffffff));
    int before = cycles;
    // samples nobody hears come out silent, for the digital part alone
    const bool skip = sound_samples_unheard();
    // Captures cycles by reference: both chip calls lower it by what they consume, and the final
    // subtraction depends on that.
    auto render = [&](int16_t *buf, int count, int step) {
        return skip ? r->chip.skip_samples(cycles, buf, count, step)
                    : r->chip.generate_samples(cycles, buf, count, step);
    };
    int got;
    if (r->factor == 1000) {
        got = render(pbuf, nr, interleave);
    } else {
        int n = nr * r->factor / 1000;
        // Counts 16-bit values, with one spare for rounding: factor 2000 and nr 100 give n = 200
        // and need = 201.
        size_t need = size_t(r->factor) * 2 * size_t(nr) / 1000 / sizeof(int16_t) + 1;
        if (scratch.size() < need) {
            scratch.assign(need, 0);
        }
        // Scratch is filled without gaps (step 1); the caller's interleave is applied in the copy
        // below.
        int made = render(scratch.data(), n, 1);
        // Converts back to the caller's count: 200 made at factor 2000 report 100. The limit of nr
        // keeps the copy inside pbuf.
        got = std::min(nr, made * 1000 / r->factor);
        for (int i = 0; i < got && i < int(scratch.size()); ++i) {
            pbuf[i * interleave] = scratch[size_t(i)];
        }
    }
    *delta_t -= uint64_t(before - cycles);
    return got;
}

// Narrows the chip's fields to the fixed widths of the snapshot record, so the modules do not
// depend on the chip's own types.
void state_from_chip(const csid::csid_chip_state &c, sid_snapshot_state_t *s)
{
    std::copy(c.regs, c.regs + 32, s->sid_register);
    s->bus_value = uint8_t(c.bus_value);
    s->bus_value_ttl = uint32_t(c.bus_value_ttl);
    for (int i = 0; i < 3; ++i) {
        s->accumulator[i] = c.accumulator[i];
        s->shift_register[i] = c.shift_register[i];
        s->rate_counter[i] = uint16_t(c.rate_counter[i]);
        s->rate_counter_period[i] = uint16_t(c.rate_counter_period[i]);
        s->exponential_counter[i] = uint16_t(c.exponential_counter[i]);
        s->exponential_counter_period[i] = uint16_t(c.exponential_counter_period[i]);
        s->envelope_counter[i] = uint8_t(c.envelope_counter[i]);
        s->envelope_state[i] = uint8_t(c.envelope_state[i]);
        s->hold_zero[i] = c.hold_zero[i] ? 1 : 0;
        s->envelope_pipeline[i] = uint8_t(c.envelope_pipeline[i]);
        s->shift_pipeline[i] = uint8_t(c.shift_pipeline[i]);
        s->shift_register_reset[i] = uint32_t(c.shift_register_reset[i]);
        s->floating_output_ttl[i] = uint32_t(c.floating_output_ttl[i]);
        s->pulse_output[i] = uint16_t(c.pulse_output[i]);
    }
    s->write_pipeline = uint8_t(c.write_pipeline);
    s->write_address = uint8_t(c.write_address);
    s->voice_mask = uint8_t(c.voice_mask);
}

void csid_state_read(sound_t *p, sid_snapshot_state_t *s)
{
    csid::csid_chip_state c;
    // Without an instance the record is filled from a default-constructed chip state, so the
    // caller still gets defined values.
    if (p) {
        c = rec(p)->chip.save_state();
    }
    state_from_chip(c, s);
}

// Every field is masked to its width and checked before the chip sees it:
// the accumulator indexes the waveform tables.
void csid_state_write(sound_t *p, sid_snapshot_state_t *s)
{
    csid::csid_chip_state c;
    std::copy(s->sid_register, s->sid_register + 32, c.regs);
    c.bus_value = s->bus_value;
    // The limit is applied while the value is still unsigned. Cast first, 0xffffffff would become
    // -1; this way it becomes 0xa2000.
    c.bus_value_ttl = int32_t(std::min<uint32_t>(s->bus_value_ttl, 0xa2000));
    for (int i = 0; i < 3; ++i) {
        // Keeps 24 bits: 0x1234567 becomes 0x234567.
        c.accumulator[i] = s->accumulator[i] & 0xffffff;
        c.shift_register[i] = s->shift_register[i] & 0x7fffff;
        c.rate_counter[i] = s->rate_counter[i] & 0x7fff;
        // A stored period of zero is not taken over; the value c was constructed with stays. The
        // exponential period below follows the same rule.
        if (s->rate_counter_period[i] != 0) {
            c.rate_counter_period[i] = s->rate_counter_period[i] & 0x7fff;
        }
        c.exponential_counter[i] = s->exponential_counter[i] & 0xff;
        if (s->exponential_counter_period[i] != 0) {
            c.exponential_counter_period[i] = s->exponential_counter_period[i] & 0xff;
        }
        c.envelope_counter[i] = s->envelope_counter[i];
        // Passed on unchanged. read_extended refuses values above 2 before it hands a record on,
        // so another caller has to keep to that range itself.
        c.envelope_state[i] = s->envelope_state[i];
        c.hold_zero[i] = s->hold_zero[i] != 0;
        c.envelope_pipeline[i] = s->envelope_pipeline[i];
        c.shift_pipeline[i] = s->shift_pipeline[i];
        c.shift_register_reset[i] = int32_t(std::min<uint32_t>(s->shift_register_reset[i], 2519864));
        c.floating_output_ttl[i] = int32_t(std::min<uint32_t>(s->floating_output_ttl[i], 4400000));
        c.pulse_output[i] = s->pulse_output[i];
    }
    c.write_pipeline = s->write_pipeline & 1;
    c.write_address = s->write_address & 0x1f;
    c.voice_mask = s->voice_mask;
    // The chip receives the whole state in one call, after all limits are applied. p must be an
    // open instance here, whereas csid_state_read accepts null.
    rec(p)->chip.load_state(c);
}

char *csid_dump_state(sound_t *p)
{
    if (!p) {
        // Both paths return a newly allocated string, so the caller frees the result the same way
        // in either case.
        return lib_strdup("no state available when sound is disabled.");
    }
    csid::csid_chip_state c = rec(p)->chip.save_state();
    const uint8_t *R = c.regs;
    // Joins two registers as high and low byte: R[1] = 0x1c and R[0] = 0x31 print as 1c31. For
    // ADSR the lower-numbered register goes first, so the digits read attack, decay, sustain,
    // release. FILTER shows the two raw cutoff bytes, not the combined 11-bit cutoff.
    auto w = [&](int hi, int lo) { return unsigned(R[hi]) * 256u + unsigned(R[lo]); };
    return lib_msprintf(
        "FREQ:   %04x %04x %04x\nPULSE:  %04x %04x %04x\nCTRL:     %02x   %02x   %02x\n"
        "ADSR:   %04x %04x %04x\nFILTER: %04x RES: %02x MODE/VOL: %02x\nADC: %02x %02x\n"
        "OSC3: %02x ENV3: %02x\n",
        w(1, 0), w(8, 7), w(15, 14), w(3, 2), w(10, 9), w(17, 16), unsigned(R[4]), unsigned(R[11]),
        unsigned(R[18]), w(5, 6), w(12, 13), w(19, 20), w(22, 21), unsigned(R[23]),
        unsigned(R[24]), unsigned(R[25]), unsigned(R[26]), unsigned(R[27]), unsigned(R[28]));
}

}  // namespace

// Lends out the chip for state that the snapshot record does not hold; the pointer is valid until
// csid_close. The caller must first make sure that this engine is the active one, as chip_of does
// by comparing the open hooks.
csid::csid_chip *sid_csid_chip(sound_t *p)
{
    return p ? &rec(p)->chip : nullptr;
}

// Filled by position, so the order must follow the members of sid_engine_t.
const sid_engine_t csid_hooks = {csid_open,  csid_init,  csid_close,
                                 csid_read,  csid_store, csid_reset,
                                 csid_calculate_samples, csid_dump_state,
                                 csid_state_read, csid_state_write};
