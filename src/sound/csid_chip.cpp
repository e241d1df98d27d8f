// One CSID chip: three voices, the filter and output stage, the data bus,
// the write pipeline, and the sampling from the cycle stream (fast steps,
// interpolation, or windowed-sinc resampling over a ring of raw cycles).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sound/csid.h"
#include "sound/csid_dot.h"
#include "sound/csid_step.h"

namespace csid {

namespace {

// A power of two, so that ring indices wrap with a mask. It bounds the resampling window plus the
// cycles that may run ahead of it.
constexpr int RING_SIZE = 16384;

// The raw recording of the chip's mixer output ("csid.raw"), shared by all chips.
struct raw_recorder {
    // NOT_OPENED moves to WAITING or FAILED on the first value, and WAITING to RECORDING on the
    // first change. FAILED is final, so a file that cannot be opened is tried only once.
    enum { NOT_OPENED, WAITING, RECORDING, FAILED } state = NOT_OPENED;
    FILE *f = nullptr;
    int16_t first = 0;
    ~raw_recorder()
    {
        if (f) {
            std::fclose(f);
        }
    }
    // Takes one mixer value per cycle. The constant stretch before the first change is not
    // written, so the file begins with the first value that differs from the one seen at opening.
    void record(int16_t v)
    {
        switch (state) {
        case NOT_OPENED:
            f = std::fopen("csid.raw", "wb");
            if (!f) {
                state = FAILED;
                return;
            }
            first = v;
            std::printf("CSID: waiting for output to change...\n");
            state = WAITING;
            return;
        case WAITING:
            if (v == first) {
                return;
            }
            std::printf("CSID: starting recording...\n");
            state = RECORDING;
            // The value that ended the wait belongs to the recording and is written as well.
            [[fallthrough]];
        case RECORDING: {
            // Low byte first whatever the host's byte order: 0x1234 is written as 34 12.
            uint8_t b[2] = {uint8_t(v & 0xff), uint8_t((v >> 8) & 0xff)};
            std::fwrite(b, 1, 2, f);
            return;
        }
        case FAILED: return;
        }
    }
};

// Its static lifetime means that the destructor closes the file when the program exits.
raw_recorder recorder;

// The modified Bessel function of order zero, from its power series: each term is the one before
// times (x/2/k) squared. For x = 2 the terms are 1, 1, 0.25, 0.028 and so on. The sum ends once a
// term is below a millionth of it.
double bessel_i0(double x)
{
    double sum = 1.0, term = 1.0, halfx = x / 2.0;
    for (int k = 1;; ++k) {
        double t = halfx / k;
        term *= t * t;
        sum += term;
        if (term < 1e-6 * sum) {
            break;
        }
    }
    return sum;
}

}  // namespace

// The voices sync each other in a ring: voice 0 follows voice 2, 1 follows 0 and 2 follows 1, with
// sync_dest the exact inverse of sync_source. run_span relies on sync_dest to find where a source
// must stop. The pointers lead into this object's own voices.
csid_chip::csid_chip()
{
    voice_[0].wave.sync_source = &voice_[2].wave;
    voice_[1].wave.sync_source = &voice_[0].wave;
    voice_[2].wave.sync_source = &voice_[1].wave;
    voice_[0].wave.sync_dest = &voice_[1].wave;
    voice_[1].wave.sync_dest = &voice_[2].wave;
    voice_[2].wave.sync_dest = &voice_[0].wave;
    for (csid_voice &v : voice_) {
        v.set_model(MODEL_6581);
        v.wave.table = wave_table(MODEL_6581, 0);
    }
}

// The model also decides how many cycles a value lingers on the data bus and the output gain,
// which is counted in halves: 3 stands for 1.5 and 5 for 2.5.
void csid_chip::select_model(int m)
{
    model_ = m;
    databus_ttl_ = m == MODEL_6581 ? 7424 : 0xa2000;
    multiplier_ = m == MODEL_6581 ? 3 : 5;
    for (csid_voice &v : voice_) {
        v.set_model(m);
    }
    filter_.set_model(m);
}

void csid_chip::reset()
{
    for (csid_voice &v : voice_) {
        v.reset();
    }
    filter_.reset();
    output_filter_.reset();
    bus_value_ = 0;
    bus_value_ttl_ = 0;
}

// Only 0x19 to 0x1c drive the bus and restart its countdown. Any other register returns what the
// last access left there, without prolonging it.
uint8_t csid_chip::read_register(int r)
{
    switch (r & 0x1f) {
    case 0x19:
    case 0x1a: bus_value_ = 0xff; break;
    case 0x1b: bus_value_ = voice_[2].wave.read_osc(); break;
    case 0x1c: bus_value_ = voice_[2].envelope.read_env(); break;
    default: return uint8_t(bus_value_);
    }
    bus_value_ttl_ = databus_ttl_;
    return uint8_t(bus_value_);
}

void csid_chip::write_register(int r, uint8_t v)
{
    write_address_ = uint32_t(r & 0x1f);
    bus_value_ = v;
    bus_value_ttl_ = databus_ttl_;
    // Here the write takes effect one cycle late. Until then it exists only as bus_value_ and
    // write_address_, so there is room for a single pending write.
    if (method_ == SAMPLE_FAST && model_ == MODEL_8580) {
        write_pipeline_ = 1;
    } else {
        apply_write();
    }
}

void csid_chip::apply_write()
{
    uint8_t v = uint8_t(bus_value_);
    uint32_t a = write_address_;
    write_pipeline_ = 0;
    // Three blocks of seven registers, one per voice: address 11 is register 4, the control
    // register, of voice 1. Addresses from 25 up change nothing.
    if (a < 21) {
        csid_voice &vc = voice_[a / 7];
        switch (a % 7) {
        case 0: vc.wave.write_freq_lo(v); break;
        case 1: vc.wave.write_freq_hi(v); break;
        case 2: vc.wave.write_pw_lo(v); break;
        case 3: vc.wave.write_pw_hi(v); break;
        case 4:
            // The control byte serves both halves of the voice: the waveform, sync, ring and test
            // bits for the generator, the gate for the envelope.
            vc.wave.write_control(v);
            vc.envelope.write_control(v);
            break;
        case 5: vc.envelope.write_attack_decay(v); break;
        default: vc.envelope.write_sustain_release(v); break;
        }
        return;
    }
    switch (a) {
    case 21: filter_.write_fc_lo(v); break;
    case 22: filter_.write_fc_hi(v); break;
    case 23: filter_.write_res_filt(v); break;
    case 24: filter_.write_mode_vol(v); break;
    default: break;
    }
}

// One cycle of the whole chip, inlined into run_cycle.
__attribute__((always_inline)) inline void csid_chip::step_cycle()
{
    // Each stage finishes for all three voices before the next begins. Since the voices sync each
    // other in a ring, synchronizing one before the others have clocked would compare accumulators
    // from different cycles.
    for (csid_voice &v : voice_) {
        v.envelope.clock();
    }
    for (csid_voice &v : voice_) {
        v.wave.clock();
    }
    for (csid_voice &v : voice_) {
        v.wave.synchronize();
    }
    for (csid_voice &v : voice_) {
        v.wave.set_output();
    }
    filter_.clock(voice_[0].output(), voice_[1].output(), voice_[2].output());
    output_filter_.clock(int32_t(filter_.mix_output()) << 11);
    // A pending write lands only after the cycle's output is formed, so this cycle still runs with
    // the old register values.
    if (write_pipeline_) {
        apply_write();
    }
    if (bus_value_ttl_ > 0 && --bus_value_ttl_ == 0) {
        bus_value_ = 0;
    }
    if (raw_output_) {
        recorder.record(filter_.mix_output());
    }
}

void csid_chip::run_cycle()
{
    filter_.prepare();
    step_cycle();
}

void csid_chip::run_cycles(int n)
{
    filter_.prepare();
    run_span<true>(n);
}

// The fast method's run of cycles: the voices stepped over the whole span
// (split where a sync comes), then the filter and output stage once for it
// unless only the digital part runs.
template <bool ANALOG>
void csid_chip::run_span(int n)
{
    // A pending write splits the run: one cycle with the old registers, then the write, then the
    // remaining n - 1. With no cycle to run, the write stays pending.
    if (write_pipeline_) {
        if (n < 1) {
            return;
        }
        // Cleared before the recursive call, which would otherwise enter this branch again without
        // end.
        write_pipeline_ = 0;
        run_span<ANALOG>(1);
        apply_write();
        if (n - 1 < 1) {
            return;
        }
        n -= 1;
    }
    if (n < 1) {
        return;
    }
    age_bus_value(n);
    for (csid_voice &v : voice_) {
        v.envelope.clock(n);
    }
    int left = n;
    while (left > 0) {
        int span = left;
        for (csid_voice &v : voice_) {
            const csid_wave &w = v.wave;
            // A span must not run past the point where a sync source's bit 23 changes, because
            // synchronize runs just once per span. Sources that stand still are left out, which
            // also keeps a frequency of 0 out of the division.
            if (w.sync_dest->sync && w.freq != 0 && !w.test) {
                uint32_t target = (w.accumulator & 0x800000) ? 0x1000000 : 0x800000;
                // Cycles until that change, rounded up: from 0x7ff000 at frequency 0x800 the
                // distance is 0x1000, so the span is 2 cycles.
                uint32_t until = (target - w.accumulator + w.freq - 1) / w.freq;
                if (until > 0 && int(until) < span) {
                    span = int(until);
                }
            }
        }
        for (csid_voice &v : voice_) {
            v.wave.clock(span);
        }
        for (csid_voice &v : voice_) {
            v.wave.synchronize();
        }
        left -= span;
    }
    for (csid_voice &v : voice_) {
        v.wave.set_output(n);
    }
    if constexpr (ANALOG) {
        filter_.clock(n, voice_[0].output(), voice_[1].output(), voice_[2].output());
        output_filter_.clock(n, int32_t(filter_.mix_output()) << 11);
    } else {
        // the filter takes its dither once per run
        filter_.dither_index = (filter_.dither_index + 3) & 1023;
        analog_stale_ = true;
    }
}

int16_t csid_chip::raw_output() const
{
    return int16_t(std::clamp(output_filter_.output(), -32768, 32767));
}

int16_t csid_chip::sample_fast() const
{
    int32_t o = output_filter_.output();
    // The gain is multiplier_ / 2: with a multiplier of 3, an output of 20000 becomes 30000, while
    // 25000 would give 37500 and is clamped to 32767.
    return int16_t(std::clamp((o * multiplier_) / 2, -32768, 32767));
}

// The gain and clamp of sample_fast, for a value that was interpolated or resampled first.
int16_t csid_chip::sample_from(int32_t v) const
{
    return int16_t(std::clamp((v * multiplier_) / 2, -32768, 32767));
}


// One row of the filter table against the ring from start on. The dot product covers the padded
// stride, so it reads up to 15 values past the window, where the taps are zero.
int32_t csid_chip::fir_sum(int start, int phase) const
{
    return csid_dot(ring_.data() + start, fir_.data() + size_t(phase) * size_t(fir_stride_), fir_stride_);
}

// Keeps the timing of generate_samples while running only the digital part, and writes zeros as
// samples. cycles is reduced by what was consumed; when the buffer fills first, the rest is left
// for the next call.
int csid_chip::skip_samples(int &cycles, int16_t *buf, int count, int interleave)
{
    // The digital-only run forms no mixer output to record, so the samples are generated in full.
    if (raw_output_) {
        return generate_samples(cycles, buf, count, interleave);
    }
    // the fast method takes each sample at the middle of its cycle and
    // clocks its chip sample by sample
    const bool fast = method_ == SAMPLE_FAST;
    const int32_t half = fast ? 0x8000 : 0;
    int s = 0, pending = 0;
    for (;;) {
        // Positions are 16.16 fixed point. At 22.5 cycles per sample the fast method starts from
        // offset 0, reaches 23.0 and runs 23 cycles, leaving -0.5; the next sum is 22.5, so 22
        // cycles run and the offset is 0 again.
        int32_t next = sample_offset_ + cycles_per_sample_ + half;
        int d = next >> 16;
        if (d > cycles) {
            if (fast) {
                run_span<false>(cycles);
            } else {
                clock_digital(pending + cycles);
            }
            // The cycles already run count towards the next sample, so the offset goes negative:
            // 10 cycles run from offset 0 leave -10.0, and the next call needs that many fewer.
            sample_offset_ -= cycles << 16;
            cycles = 0;
            return s;
        }
        if (s >= count) {
            clock_digital(pending);
            return s;
        }
        // Outside the fast method the cycles are only added up here and run in one go before
        // returning.
        pending += d;
        if (fast) {
            run_span<false>(pending);
            pending = 0;
        }
        cycles -= d;
        sample_offset_ = (next & 0xffff) - half;
        buf[s++ * interleave] = 0;
    }
}

int csid_chip::generate_samples(int &cycles, int16_t *buf, int count, int interleave)
{
    // After skipped samples the filter and output stage lag behind the voices. This brings them,
    // the interpolation pair and the ring to a level that fits the present voices, and does
    // nothing if they are current.
    settle();
    filter_.prepare();
    int s = 0;
    switch (method_) {
    case SAMPLE_FAST:
        for (;;) {
            // The same offset arithmetic as in skip_samples, so calls to the two can alternate
            // without moving the sample positions.
            int32_t next = sample_offset_ + cycles_per_sample_ + 0x8000;
            int d = next >> 16;
            if (d > cycles) {
                run_cycles(cycles);
                sample_offset_ -= cycles << 16;
                cycles = 0;
                return s;
            }
            // Tested after the shortage of cycles, so a full buffer still lets the last cycles run
            // when no further sample is due in them.
            if (s >= count) {
                return s;
            }
            run_cycles(d);
            cycles -= d;
            sample_offset_ = (next & 0xffff) - 0x8000;
            buf[s++ * interleave] = sample_fast();
        }
    case SAMPLE_INTERPOLATE: {
        // n cycles, keeping the raw outputs of the last two
        auto run = [this](int n) {
            int16_t raw[64];
            while (n > 0) {
                int k = std::min(n, 64);
                clock_cycles(k, raw);
                // A chunk of one cycle has no second-last output, so the former last one moves
                // down: 65 cycles run as 64 and 1, and the pair ends up as cycles 64 and 65.
                sample_prev_ = k > 1 ? raw[k - 2] : sample_now_;
                sample_now_ = raw[k - 1];
                n -= k;
            }
        };
        for (;;) {
            int32_t next = sample_offset_ + cycles_per_sample_;
            int d = next >> 16;
            if (d > cycles) {
                run(cycles);
                sample_offset_ -= cycles << 16;
                cycles = 0;
                return s;
            }
            if (s >= count) {
                return s;
            }
            run(d);
            cycles -= d;
            sample_offset_ = next & 0xffff;
            // The offset is the fraction of the way from the previous output to the present one:
            // from 100 to 200 at 0x4000 gives 125.
            int32_t v = sample_prev_ + (((sample_now_ - sample_prev_) * sample_offset_) >> 16);
            buf[s++ * interleave] = sample_from(v);
        }
    }
    default: {
        // n cycles into the ring and its mirror
        auto run = [this](int n) {
            while (n > 0) {
                // A chunk ends at the ring's end at the latest, so neither it nor its mirror copy
                // wraps. The mirror gives every window one contiguous stretch to read, even when
                // it spans the wrap.
                int k = std::min(n, RING_SIZE - ring_index_);
                int16_t *at = ring_.data() + ring_index_;
                clock_cycles(k, at);
                std::copy_n(at, k, at + RING_SIZE);
                ring_index_ = (ring_index_ + k) & (RING_SIZE - 1);
                n -= k;
            }
        };
        // The sample whose last cycle went into the ring before index end.
        auto resampled = [this](int end, int32_t offset) {
            if (method_ == SAMPLE_RESAMPLE_FAST) {
                // Adding RING_SIZE places the window in front of its end in the mirror, so start
                // stays positive even when end is smaller than the window.
                int start = end - fir_n_ + RING_SIZE;
                return fir_sum(start, (offset * fir_r_) >> 16);
            }
            int start = end - fir_n_ + RING_SIZE - 1;
            // The high part picks a row and the low part the weight between it and the next: with
            // 16 rows, offset 0x9800 gives 0x98000, halfway between rows 9 and 10.
            int p = offset * fir_r_;
            int phase = p >> 16;
            int rem = p & 0xffff;
            int32_t v1, v2;
            if (phase + 1 < fir_r_) {
                // neighbouring phases over the same window
                const int16_t *row = fir_.data() + size_t(phase) * size_t(fir_stride_);
                int32_t both[2];
                csid_dot2(ring_.data() + start, row, row + fir_stride_, fir_stride_, both);
                v1 = both[0];
                v2 = both[1];
            } else {
                v1 = fir_sum(start, phase);
                // Past the last row comes row 0 of the window one cycle later. That is why the
                // window above starts one cycle earlier than in the fast variant.
                v2 = fir_sum(start + 1, 0);
            }
            return int32_t(v1 + ((int64_t(v2 - v1) * rem) >> 16));
        };
        // The cycles of several samples run in one go: a window only reads
        // cycles before its sample, and the cycles run ahead stay clear of
        // the oldest cycle any of the windows reads.
        const int ahead_limit = std::min(4096, RING_SIZE - fir_stride_ - 32);
        struct planned {
            int end;
            int32_t offset;
        };
        planned plan[256];
        for (;;) {
            int k = 0, ahead = 0;
            int32_t offset = sample_offset_;
            while (k < 256 && s + k < count) {
                int32_t next = offset + cycles_per_sample_;
                int d = next >> 16;
                // Planning stops at a sample that the cycles do not reach or that would push the
                // run past the limit. Nothing has been clocked yet; only positions are noted.
                if (d > cycles - ahead || ahead + d > ahead_limit) {
                    break;
                }
                ahead += d;
                offset = next & 0xffff;
                plan[k++] = {(ring_index_ + ahead) & (RING_SIZE - 1), offset};
            }
            if (k > 0) {
                // The cycles left over for a sample of a later call go with them.
                bool last = ((offset + cycles_per_sample_) >> 16) > cycles - ahead && cycles <= ahead_limit;
                run(last ? cycles : ahead);
                // Leftover cycles are charged to the next sample: an offset of 0.5 with 4 cycles
                // left becomes -3.5.
                sample_offset_ = last ? offset - ((cycles - ahead) << 16) : offset;
                cycles = last ? 0 : cycles - ahead;
                // The whole run is in the ring by now, and each planned sample reads its window
                // back from its own end index.
                for (int j = 0; j < k; ++j) {
                    buf[s++ * interleave] = sample_from(resampled(plan[j].end, plan[j].offset) >> 15);
                }
                if (last) {
                    return s;
                }
                continue;
            }
            // No sample could be planned: the cycles do not reach the next one, the buffer is
            // full, or one sample alone exceeds the limit.
            int32_t next = sample_offset_ + cycles_per_sample_;
            int d = next >> 16;
            if (d > cycles) {
                run(cycles);
                sample_offset_ -= cycles << 16;
                cycles = 0;
                return s;
            }
            if (s >= count) {
                return s;
            }
            // a sample longer than the cycles that may run ahead
            run(d);
            cycles -= d;
            sample_offset_ = next & 0xffff;
            // The taps are scaled by 32768, which the shift by 15 takes out again.
            buf[s++ * interleave] = sample_from(resampled(ring_index_, sample_offset_) >> 15);
        }
    }
    }
}

// Every refusal comes before the first member is changed, so a false return leaves the previous
// sampling in force. Success restarts the sample position and clears the interpolation pair.
bool csid_chip::configure_sampling(double clock, int method, double sample_rate, double pass_freq,
                                   double filter_scale)
{
    // The cycles per sample are counted in 16.16 fixed point, with room for
    // the sample offset on top: below 31 Hz at the 64's clock a sample would
    // span more cycles than that counts.
    if (!(sample_rate > 0) || clock / sample_rate >= 32767.0) {
        return false;
    }
    if (method == SAMPLE_RESAMPLE || method == SAMPLE_RESAMPLE_FAST) {
        // Keeps the filter window within the ring. At a clock of 1000000, a rate of 8000 gives
        // 15625 and passes, while 7000 gives 17857 and is refused.
        if (int(125.0 * clock / sample_rate) > RING_SIZE - 1) {
            return false;
        }
        // A negative pass frequency asks for the default: 20000 at a rate of 48000, but 19845 at
        // 44100, where 20000 would break the 0.45 limit below.
        if (pass_freq < 0) {
            pass_freq = 40000.0 / sample_rate < 0.9 ? 20000.0 : 0.45 * sample_rate;
        }
        // The transition band narrows as the pass frequency nears half the rate, and the filter
        // length grows inversely with it. This limit keeps the length bounded.
        if (pass_freq > 0.45 * sample_rate) {
            return false;
        }
        if (filter_scale < 0.9 || filter_scale > 1.0) {
            return false;
        }
    }
    clock_frequency_ = clock;
    method_ = method;
    // Rounded to the nearest 1/65536 cycle: 1000000 / 32000 = 31.25 becomes 2048000.
    cycles_per_sample_ = int32_t(clock / sample_rate * 65536.0 + 0.5);
    sample_offset_ = 0;
    sample_prev_ = sample_now_ = 0;
    // The other methods need neither ring nor table. Emptying fir_ also makes the reuse test below
    // fail, so a return to resampling builds the table anew.
    if (method != SAMPLE_RESAMPLE && method != SAMPLE_RESAMPLE_FAST) {
        ring_.clear();
        ring_.shrink_to_fit();
        fir_.clear();
        fir_.shrink_to_fit();
        fir_n_ = fir_r_ = fir_stride_ = 0;
        return true;
    }
    // The ring, its mirror, and room for reads of the zero padding after a window that ends at the
    // top of the mirror.
    ring_.assign(2 * RING_SIZE + 16, 0);
    ring_index_ = 0;
    const double pi = 3.1415926535897932385;
    // The stopband attenuation for 16 bits, some 96.3 dB, from which the Kaiser window's beta and
    // length follow.
    const double a = -20.0 * std::log10(1.0 / 65536.0);
    const double beta = 0.1102 * (a - 8.7);
    const double i0beta = bessel_i0(beta);
    // The transition band from the pass frequency to its mirror image about half the sample rate,
    // in radians per output sample.
    double dw = (1.0 - 2.0 * pass_freq / sample_rate) * 2.0 * pi;
    int n0 = int((a - 7.95) / (2.285 * dw) + 0.5);
    n0 += n0 & 1;
    double f = clock / sample_rate;
    // The length in cycles, made odd so that there is a centre tap: an n0 of 62 at 22.5 cycles per
    // sample gives 1396, then 1397, with 698 taps on either side.
    int n = (int(n0 * f) + 1) | 1;
    const double ln2 = 0.6931471824645996;
    // The fast variant takes the nearest row without interpolating, so it needs far more of them.
    // Rounded up to a power of two, 22.5 cycles per sample gives 16 rows, or 4096 for the fast
    // variant.
    double top = method == SAMPLE_RESAMPLE ? 285.0 : 51473.0;
    int r = int(std::ceil(std::log(top / f) / ln2));
    r = 1 << r;
    // The pass frequency needs no comparison of its own: it affects the table only through the
    // length n.
    if (!fir_.empty() && fir_r_ == r && fir_n_ == n && fir_beta_ == beta && fir_f_ == f
        && fir_scale_ == filter_scale) {
        return true;
    }
    fir_n_ = n;
    fir_r_ = r;
    // Rows padded with zero taps to whole vectors: the dot products need no
    // scalar tail (the ring has room for the padding's reads).
    fir_stride_ = (n + 15) & ~15;
    fir_beta_ = beta;
    fir_f_ = f;
    fir_scale_ = filter_scale;
    fir_.assign(size_t(fir_stride_) * size_t(r), 0);
    const int half = n / 2;
    const double wc = pi;
    for (int i = 0; i < r; ++i) {
        // Row i is the same filter moved by i / r of a cycle.
        double offset = double(i) / r;
        for (int j = -half; j <= half; ++j) {
            double x = j - offset;
            double wt = wc * x / f;
            double t = x / half;
            // With the shift, the outermost tap can fall just outside the window. It becomes zero
            // there, which also keeps the square root's argument from going negative.
            double k = std::fabs(t) <= 1.0 ? bessel_i0(beta * std::sqrt(1 - t * t)) / i0beta : 0.0;
            double sinc = std::fabs(wt) >= 1e-6 ? std::sin(wt) / wt : 1.0;
            // The factor sample_rate / clock offsets the sum of the sinc over the cycles, so a
            // constant input comes out multiplied by about filter_scale.
            double val = 32768.0 * filter_scale * (sample_rate / clock) * sinc * k;
            fir_[size_t(i) * size_t(fir_stride_) + size_t(half + j)] =
                int16_t(std::clamp(std::round(val), -32768.0, 32767.0));
        }
    }
    return true;
}

void csid_chip::set_raw_output(bool on)
{
    raw_output_ = on;
    if (on) {
        std::printf("CSID: raw output enabled.\n");
    }
}

csid_chip_state csid_chip::save_state()
{
    csid_chip_state s;
    for (int i = 0; i < 3; ++i) {
        const csid_wave &w = voice_[i].wave;
        const csid_envelope &e = voice_[i].envelope;
        uint8_t *r = s.regs + i * 7;
        r[0] = uint8_t(w.freq & 0xff);
        r[1] = uint8_t(w.freq >> 8);
        r[2] = uint8_t(w.pw & 0xff);
        r[3] = uint8_t(w.pw >> 8);
        // The control register is put together again from its decoded fields, in the layout that
        // write_register takes back in load_state.
        r[4] = uint8_t((w.waveform << 4) | (w.test << 3) | (w.ring_mod << 2) | (w.sync << 1)
                       | (e.gate ? 1 : 0));
        r[5] = uint8_t((e.attack << 4) | e.decay);
        r[6] = uint8_t((e.sustain << 4) | e.release);
        s.accumulator[i] = w.accumulator;
        s.shift_register[i] = w.shift_register;
        s.shift_register_reset[i] = w.shift_register_reset;
        s.shift_pipeline[i] = w.shift_pipeline;
        s.pulse_output[i] = w.pulse_output;
        s.floating_output_ttl[i] = w.floating_output_ttl;
        s.rate_counter[i] = e.rate_counter;
        s.rate_counter_period[i] = e.rate_period;
        s.exponential_counter[i] = e.exponential_counter;
        s.exponential_counter_period[i] = e.exponential_counter_period;
        s.envelope_counter[i] = e.envelope_counter;
        s.envelope_state[i] = e.state;
        s.hold_zero[i] = e.hold_zero;
        s.envelope_pipeline[i] = e.envelope_pipeline;
    }
    // The 11-bit cutoff is split into its low three bits and the upper eight: 0x5a3 gives 3 and
    // 0xb4.
    s.regs[0x15] = uint8_t(filter_.cutoff & 7);
    s.regs[0x16] = uint8_t(filter_.cutoff >> 3);
    s.regs[0x17] = uint8_t((filter_.resonance << 4) | filter_.routing);
    s.regs[0x18] = uint8_t(filter_.mode | filter_.volume);
    for (int r = 0x19; r <= 0x1c; ++r) {
        s.regs[r] = read_register(r);
    }
    s.bus_value = bus_value_;
    s.bus_value_ttl = bus_value_ttl_;
    s.write_pipeline = write_pipeline_;
    s.write_address = write_address_;
    s.voice_mask = filter_.voice_mask;
    return s;
}

void csid_chip::load_state(const csid_chip_state &s)
{
    int method = method_;
    // With the delayed write in force, each register would replace the one still pending, as no
    // cycle runs in between. Another method for the duration of the loop makes every write apply
    // at once.
    if (method_ == SAMPLE_FAST && model_ == MODEL_8580) {
        method_ = SAMPLE_INTERPOLATE;
    }
    // The registers go first, because writing them can disturb the internal state that is restored
    // afterwards. The same holds for the bus value and write address, which each write overwrites.
    for (int r = 0; r <= 24; ++r) {
        write_register(r, s.regs[r]);
    }
    method_ = method;
    bus_value_ = s.bus_value & 0xff;
    bus_value_ttl_ = s.bus_value_ttl;
    write_pipeline_ = s.write_pipeline & 1;
    write_address_ = s.write_address & 0x1f;
    filter_.set_voice_mask(s.voice_mask);
    for (int i = 0; i < 3; ++i) {
        csid_wave &w = voice_[i].wave;
        csid_envelope &e = voice_[i].envelope;
        // The saved values are cut to their counters' widths. The accumulator's top 12 bits index
        // the waveform table, so a wider value would read outside it.
        w.accumulator = s.accumulator[i] & 0xffffff;
        w.shift_register = s.shift_register[i] & 0x7fffff;
        w.shift_register_reset = std::max(0, s.shift_register_reset[i]);
        w.shift_pipeline = std::clamp(s.shift_pipeline[i], 0, 2);
        w.pulse_output = s.pulse_output[i] ? 0xfff : 0;
        w.floating_output_ttl = std::max(0, s.floating_output_ttl[i]);
        // The noise output is derived from the shift register, so it is formed again once that is
        // restored.
        w.set_noise_output();
        e.rate_counter = s.rate_counter[i] & 0x7fff;
        e.rate_period = s.rate_counter_period[i] & 0x7fff;
        e.exponential_counter = s.exponential_counter[i] & 0xff;
        e.exponential_counter_period = s.exponential_counter_period[i] & 0xff;
        e.envelope_counter = s.envelope_counter[i] & 0xff;
        e.env3 = e.envelope_counter;
        e.state = std::clamp(s.envelope_state[i], 0, 2);
        // The saved state holds no state change in progress, so the envelope resumes with none
        // pending.
        e.next_state = e.state;
        e.state_pipeline = 0;
        e.hold_zero = s.hold_zero[i];
        e.envelope_pipeline = std::clamp(s.envelope_pipeline[i], 0, 4);
    }
}

}  // namespace csid
