// CSID: a cycle-stepped model of the MOS 6581 and 8580 SID. Three voices
// (phase accumulator, noise register, pulse comparator, envelope), the analog
// filter and mixer on 16-bit scaled voltages through per-model tables, the RC
// output stage, and four ways of turning the cycle stream into samples.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace csid {

enum { MODEL_6581 = 0, MODEL_8580 = 1 };
enum { SAMPLE_FAST = 0, SAMPLE_INTERPOLATE = 1, SAMPLE_RESAMPLE = 2, SAMPLE_RESAMPLE_FAST = 3 };
enum { ENV_ATTACK = 0, ENV_DECAY_SUSTAIN = 1, ENV_RELEASE = 2 };

// Tables shared by all chips (built on first use, read-only afterwards).
extern const uint16_t rate_periods[16];
const uint16_t *wave_table(int model, int waveform);   // waveform bits 4-6 (0..7)
const uint16_t *wave_dac(int model);                   // 4096 entries
const uint16_t *env_dac(int model);                    // 256 entries
void build_dac_table(uint16_t *out, int bits, double ratio, bool terminated);

// The filter's per-model tables.
struct csid_model_tables {
    double vmin = 0, vmax = 0, n16 = 0;
    int kvddt = 0, voice_scale = 0, voice_dc = 0, output_scale = 0;
    int ak = 0, bk = 0;
    std::vector<uint16_t> opamp_rev;   // 65536
    std::vector<uint16_t> summer;      // 20 x 65536
    std::vector<uint16_t> mixer;       // 1 + 28 x 65536 (the constants: entry 0 only)
    std::vector<uint16_t> volume;      // 16 x 65536
    std::vector<uint16_t> resonance;   // 16 x 65536
    std::vector<uint16_t> cutoff_dac;  // 2048
    std::vector<uint16_t> vcr_gate;    // 6581: 65536
    std::vector<uint16_t> vcr_current; // 6581: 65536
    int snake_factor = 0;              // 6581
    int dac_current_factor = 0;        // 8580
};
// Everything (the solved stages built on first use); model_constants leaves
// the stages unsolved, for a chip's set-up before it is clocked.
const csid_model_tables &model_tables(int model);
const csid_model_tables &model_constants(int model);
// The tables' parts from the model itself: the constants, then the 6581's
// resistor and the solved stages (millions of solutions, on threads), both
// only needed to clock a chip. The build runs the solver once;
// load_model_stages unpacks its results from the program's data into tables
// holding the constants (false: the data is unusable).
void build_model_constants(csid_model_tables &t, int model);
void build_model_resistor(csid_model_tables &t, int model);
void solve_model_stages(csid_model_tables &t, int model);
bool load_model_stages(csid_model_tables &t, int model);

struct csid_wave {
    csid_wave *sync_source = nullptr;
    csid_wave *sync_dest = nullptr;
    uint32_t accumulator = 0x555555;
    bool msb_rising = false;
    uint32_t freq = 0;
    uint32_t pw = 0;
    uint32_t shift_register = 0x7ffffe;
    int32_t shift_register_reset = 0;
    int32_t shift_pipeline = 0;
    uint32_t ring_msb_mask = 0;
    uint32_t no_noise = 0xfff;
    uint32_t noise_output = 0xfe0;
    uint32_t no_noise_or_noise_output = 0xfff;
    uint32_t no_pulse = 0xfff;
    uint32_t pulse_output = 0xfff;
    uint32_t waveform = 0;
    uint32_t tri_saw_pipeline = 0x555;
    uint32_t osc3 = 0;
    uint32_t test = 0, ring_mod = 0, sync = 0;
    uint32_t waveform_output = 0;
    int32_t floating_output_ttl = 0;
    int model = MODEL_6581;
    const uint16_t *table = nullptr;

    void set_model(int m);
    void reset();
    void write_freq_lo(uint8_t v) { freq = (freq & 0xff00) | v; }
    void write_freq_hi(uint8_t v) { freq = (freq & 0x00ff) | (uint32_t(v) << 8); }
    void write_pw_lo(uint8_t v);
    void write_pw_hi(uint8_t v);
    void write_control(uint8_t v);
    void clock();
    void clock(int n);
    void synchronize() const;
    void set_output();
    void set_output(int n);
    void clock_shift_register();
    void write_shift_register();
    void set_noise_output();
    uint8_t read_osc() const { return uint8_t(osc3 >> 4); }
};

struct csid_envelope {
    int32_t rate_counter = 0;
    int32_t rate_period = 8;
    int32_t exponential_counter = 0;
    int32_t exponential_counter_period = 1;
    uint32_t envelope_counter = 0xaa;
    uint32_t env3 = 0;
    int32_t envelope_pipeline = 0;
    int32_t exponential_pipeline = 0;
    int32_t state_pipeline = 0;
    bool hold_zero = false;
    bool reset_rate_counter = false;
    uint32_t attack = 0, decay = 0, sustain = 0, release = 0;
    bool gate = false;
    int state = ENV_RELEASE;
    int next_state = ENV_RELEASE;
    int model = MODEL_6581;

    void reset();
    void write_control(uint8_t v);
    void write_attack_decay(uint8_t v);
    void write_sustain_release(uint8_t v);
    void clock();
    void clock(int n);
    void set_exponential_period();
    uint8_t read_env() const { return uint8_t(env3); }
};

struct csid_voice {
    csid_wave wave;
    csid_envelope envelope;
    int32_t zero_level = 0x380;
    int model = MODEL_6581;
    const uint16_t *wdac = nullptr;
    const uint16_t *edac = nullptr;

    void set_model(int m);
    void reset()
    {
        wave.reset();
        envelope.reset();
    }
    int32_t output() const;
    // The voice's DAC: a waveform output through the waveform DAC, less
    // the zero level, scaled by an envelope level through the envelope DAC.
    int32_t dac(uint32_t waveform, uint32_t level) const
    {
        return (int32_t(wdac[waveform & 0xfff]) - zero_level) * int32_t(edac[level]);
    }
};

struct csid_filter {
    bool enabled = true;
    uint32_t cutoff = 0, resonance = 0, routing = 0, mode = 0, volume = 0;
    uint32_t voice_mask = 0xf7;
    uint32_t sum = 0, mix = 0x07;
    uint32_t sum_offset = 0, mix_offset = 0x30001;  // table offsets by input count
    int32_t vhp = 0, vbp = 0, vlp = 0;
    int32_t vbp_x = 0, vbp_vc = 0, vlp_x = 0, vlp_vc = 0;
    int32_t ve = 0;
    int32_t v1 = 0, v2 = 0, v3 = 0;
    int model = MODEL_6581;
    uint32_t vcr_term = 0;       // 6581: (Vddt - Vw)^2 / 2
    int32_t bias_term = 0;       // 6581
    int32_t dac_current = 0;     // 8580
    int32_t reference = 0;       // 8580
    int32_t dither[1024];
    int dither_index = 0;
    const csid_model_tables *t = nullptr;
    bool stages_ready = false;  // t's solved stages are built

    csid_filter();
    // Before the filter is clocked: its model's solved stages.
    void prepare()
    {
        if (!stages_ready) {
            model_tables(model);
            stages_ready = true;
        }
    }
    void reset();
    void set_model(int m);
    void enable(bool on);
    void set_voice_mask(uint32_t mask);
    void set_external_input(int sample);
    void set_bias(double volts);
    void write_fc_lo(uint8_t v);
    void write_fc_hi(uint8_t v);
    void write_res_filt(uint8_t v);
    void write_mode_vol(uint8_t v);
    void set_routing();
    void set_cutoff_terms();
    void voice_inputs(int32_t o1, int32_t o2, int32_t o3);
    void clock(int32_t o1, int32_t o2, int32_t o3);
    void clock(int n, int32_t o1, int32_t o2, int32_t o3);
    int16_t mix_output() const;
    int32_t integrate(int dt, int32_t vi, int32_t &vx, int32_t &vc) const;
};

struct csid_output_filter {
    bool enabled = true;
    int32_t lp = 0, hp = 0;
    void reset() { lp = hp = 0; }
    void clock(int32_t in);
    void clock(int n, int32_t in);
    int32_t output() const { return (lp - hp) >> 11; }
};

// The chip's saved state (the engine-neutral record widens to this).
struct csid_chip_state {
    uint8_t regs[32] = {};
    uint32_t bus_value = 0;
    int32_t bus_value_ttl = 0;
    uint32_t write_pipeline = 0;
    uint32_t write_address = 0;
    uint32_t voice_mask = 0xff;
    uint32_t accumulator[3] = {};
    uint32_t shift_register[3] = {0x7fffff, 0x7fffff, 0x7fffff};
    int32_t shift_register_reset[3] = {};
    int32_t shift_pipeline[3] = {};
    uint32_t pulse_output[3] = {};
    int32_t floating_output_ttl[3] = {};
    int32_t rate_counter[3] = {};
    int32_t rate_counter_period[3] = {9, 9, 9};
    int32_t exponential_counter[3] = {};
    int32_t exponential_counter_period[3] = {1, 1, 1};
    uint32_t envelope_counter[3] = {};
    int32_t envelope_state[3] = {2, 2, 2};
    bool hold_zero[3] = {true, true, true};
    int32_t envelope_pipeline[3] = {};
};

// What the engine-neutral record leaves out: the pipelines and analog
// charges between register writes, the dither table and position, and the
// sampling phase with its ring of raw cycles. Together with csid_chip_state
// it continues a chip sample for sample.
struct csid_chip_extra {
    int32_t method = SAMPLE_FAST;
    int32_t cycles_per_sample = 0;
    int32_t sample_offset = 0;
    int16_t sample_prev = 0, sample_now = 0;
    uint32_t msb_rising[3] = {};
    uint32_t noise_output[3] = {};
    uint32_t tri_saw_pipeline[3] = {};
    uint32_t osc3[3] = {};
    uint32_t waveform_output[3] = {};
    int32_t exponential_pipeline[3] = {};
    int32_t state_pipeline[3] = {};
    int32_t next_state[3] = {};
    uint32_t reset_rate_counter[3] = {};
    uint32_t env3[3] = {};
    int32_t vhp = 0, vbp = 0, vlp = 0;
    int32_t vbp_x = 0, vbp_vc = 0, vlp_x = 0, vlp_vc = 0;
    int32_t dither_index = 0;
    int32_t dither[1024] = {};
    int32_t lp = 0, hp = 0;
    int32_t ring_index = 0;
    std::vector<int16_t> ring;  // RING_VALUES raw cycles, or empty

    static constexpr size_t RING_VALUES = 16384;
    // Every field inside the range the chip itself produces.
    bool valid() const;
};

// The summed DAC outputs with dither of the voices that hold their outputs
// and feed one input (the filter's or the mixer's), by dither position:
// built when the same voices hold the same outputs for a second run.
struct csid_held_dac {
    uint32_t voices = 0;
    int32_t output[3] = {};
    const csid_model_tables *tables = nullptr;
    bool ready = false;
    int32_t value[1024];
};

class csid_chip {
public:
    csid_chip();
    void select_model(int m);
    int model() const { return model_; }
    void reset();
    uint8_t read_register(int r);
    void write_register(int r, uint8_t v);
    void select_voice_mask(uint32_t mask) { filter_.set_voice_mask(mask); }
    void set_external_input(int sample) { filter_.set_external_input(sample); }
    void set_filter_enabled(bool on) { filter_.enable(on); }
    void set_output_filter_enabled(bool on) { output_filter_.enabled = on; }
    void set_filter_bias(double volts) { filter_.set_bias(volts); }
    bool configure_sampling(double clock, int method, double sample_rate, double pass_freq,
                            double filter_scale);
    void set_raw_output(bool on);
    int generate_samples(int &cycles, int16_t *buf, int count, int interleave);
    // As generate_samples for samples nobody hears: the same cycles and the
    // same sampling phase, the voices, the envelopes and the data bus clocked
    // exactly, the filter, mixer, output stage and resampler left as they
    // stand and the samples silent. The next settle (the next
    // generate_samples, save_extra or configure_sampling) brings those back.
    int skip_samples(int &cycles, int16_t *buf, int count, int interleave);
    // After skipped samples: the filter and output stage settled for the
    // voices' present outputs and the register values, the resampler's
    // history filled with the settled output.
    void settle();
    bool unsettled() const { return analog_stale_; }
    void run_cycle();
    void run_cycles(int n);
    // n single cycles, as n calls of run_cycle; the raw output after each
    // into raw.
    void clock_cycles(int n, int16_t *raw);
    csid_chip_state save_state();
    void load_state(const csid_chip_state &s);
    // After load_state: a valid record; the sampling phase and ring only
    // when the record's method and cycles per sample are the chip's own.
    csid_chip_extra save_extra();
    void load_extra(const csid_chip_extra &x);

    // Read-only views for tests and the monitor.
    const csid_voice &voice(int i) const { return voice_[i]; }
    const csid_filter &filter() const { return filter_; }
    int fir_length() const { return fir_n_; }
    int fir_phases() const { return fir_r_; }
    int cycles_per_sample() const { return cycles_per_sample_; }
    int16_t raw_output() const;
    uint32_t bus_value() const { return bus_value_; }

private:
    void step_cycle();
    // n cycles of the digital part alone, cycle by cycle or (ANALOG false)
    // as the fast method steps them.
    void clock_digital(int n);
    template <bool ANALOG>
    void run_span(int n);
    // n cycles (n > 0) off the time the last value on the data bus lives;
    // at its end the bus reads 0.
    void age_bus_value(int n)
    {
        if (bus_value_ttl_ > 0) {
            bus_value_ttl_ -= std::min(n, int(bus_value_ttl_));
            if (bus_value_ttl_ == 0) {
                bus_value_ = 0;
            }
        }
    }
    void apply_write();
    int16_t sample_fast() const;
    int16_t sample_from(int32_t v) const;
    int32_t fir_sum(int start, int phase) const;

    int model_ = MODEL_6581;
    csid_voice voice_[3];
    csid_filter filter_;
    csid_output_filter output_filter_;
    uint32_t bus_value_ = 0;
    int32_t bus_value_ttl_ = 0;
    int32_t databus_ttl_ = 0;
    uint32_t write_pipeline_ = 0;
    uint32_t write_address_ = 0;
    double clock_frequency_ = 985248.0;
    int multiplier_ = 3;
    int method_ = SAMPLE_FAST;
    int32_t cycles_per_sample_ = 1464154;
    int32_t sample_offset_ = 0;
    int16_t sample_prev_ = 0, sample_now_ = 0;
    int ring_index_ = 0;
    int fir_n_ = 0, fir_r_ = 0, fir_stride_ = 0;
    double fir_beta_ = 0, fir_f_ = 0, fir_scale_ = 0;
    std::vector<int16_t> ring_;
    std::vector<int16_t> fir_;
    bool raw_output_ = false;
    csid_held_dac held_dac_[2];
    bool analog_stale_ = false;
};

}  // namespace csid
