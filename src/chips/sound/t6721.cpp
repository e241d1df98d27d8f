// T6721 command side: nibble commands on the write strobe, the output lines,
// the per-cycle step with its frame timing, and the output resampler.
#include "chips/sound/t6721.h"

#include <algorithm>
#include <cstring>

#include "chips/sound/t6721_internal.h"
#include "monitor/monitor.h"

namespace t6721 {

Synth synth;
double steps_per_sample = 985248.0 / 44100.0;
double resampler_step = 8000.0 / 44100.0;

namespace {

// Frame length in percent, by speed index (command 5).
constexpr int kSpeedTable[16] = {100, 70, 80, 90, 100, 110, 120, 130,
                                 140, 150, 155, 100, 100, 100, 100, 100};
// About 67 ms at 985248 steps per second.
constexpr uint32_t kStartDelay = 65536;

// The callback runs on every call, even when the level stays the same, unlike drop_eos, which
// reports only a real change.
void set_apd(t6721_state_t *chip, int level)
{
    chip->apd = level;
    chip->apd_changed(chip);
}

void drop_eos(t6721_state_t *chip)
{
    if (chip->eos) {
        chip->eos = 0;
        chip->status &= (uint8_t)~0x01;
        chip->eos_changed(chip);
    }
}

void set_dtrd(t6721_state_t *chip, uint32_t level)
{
    chip->dtrd = level;
    chip->dtrd_changed(chip);
}

// The synthesis state is common to all instances, so it is cleared only by a chip that is playing;
// an idle one must not cut off another's speech.
void stop(t6721_state_t *chip)
{
    if (chip->playing) {
        clear_synth();
    }
    chip->playing = 0;
    chip->status_mute = 0;
}

void set_condition1(t6721_state_t *chip, uint32_t nibble)
{
    chip->condition1 = nibble;
    chip->filter_order = (nibble & 1) ? 8 : 10;
    chip->cond1_bit1_clear = (nibble & 2) ? 0 : 1;
    chip->frame_factor = (nibble & 4) ? 1 : 2;
    chip->frame_format = (nibble & 8) ? 1 : 0;
}

// last_command still names the command that asked for these nibbles, because command() doesn't run
// again until the pending count is back at 0.
void parameter(t6721_state_t *chip, uint32_t nibble)
{
    switch (chip->last_command) {
        case 7: set_condition1(chip, nibble); break;
        case 6:
            chip->condition2 = nibble;
            chip->cond2_bit2 = (nibble >> 2) & 1;
            chip->cond2_bit3 = (nibble >> 3) & 1;
            break;
        case 5: chip->speed = (int)nibble; break;
        default: break;  // the five address nibbles of command 3
    }
    chip->parameters_pending--;
}

void command(t6721_state_t *chip, uint32_t nibble)
{
    chip->last_command = nibble;
    switch (nibble) {
        case 0: chip->status_mute = 0; break;
        case 1:
            // Repeating the command during speech doesn't restart the delay.
            if (!chip->playing) {
                chip->start_delay = kStartDelay;
            }
            chip->playing = 1;
            drop_eos(chip);
            chip->status &= (uint8_t)~0x04;
            chip->status_mute = 0;
            break;
        case 2:
        case 9: stop(chip); break;
        case 3: chip->parameters_pending = 5; chip->status_mute = 0; break;
        case 4: set_apd(chip, 0); chip->status_mute = 0; break;
        case 5:
        case 6:
        case 7: chip->parameters_pending = 1; chip->status_mute = 0; break;
        case 8: chip->status_mute = 1; break;
        case 10: set_apd(chip, 1); chip->status_mute = 0; break;
        case 11: stop(chip); chip->status &= (uint8_t)~0x02; break;
        default: chip->status |= 0x08; break;  // 12-15
    }
}

// Frame countdown after a frame: its length less the time its bits took.
int frame_steps(const t6721_state_t *chip)
{
    // At 985248 Hz, factor 2 and 100 percent, the length is 19704 steps; less 480 for a 48-bit
    // frame, 19224 remain. The clamp covers clocks too slow for the bits to fit.
    int64_t speed = speed_percent(chip);
    int64_t length = (int64_t)chip->frame_factor * chip->reference_rate * speed / 10000;
    int64_t bits = (chip->frame_format ? 960 : 480) * speed / 100;
    return (int)std::max<int64_t>(0, length - bits);
}

// One machine cycle; false when it waited for a data bit that did not come.
bool tick(t6721_state_t *chip)
{
    // The order of these checks matters: idle_steps repeats it to predict which steps can be
    // skipped, so a change here needs the same change there.
    if (chip->end_countdown > 0) {
        chip->end_countdown--;
    } else {
        drop_eos(chip);
    }
    if (chip->start_delay > 0) {
        chip->start_delay--;
        return true;
    }
    if (synth.frame_countdown > 0) {
        synth.frame_countdown--;
        return true;
    }
    if (!chip->playing || chip->apd || chip->eos) {
        return true;
    }
    // The request line stays up over all the steps that collect a frame's bits and drops once the
    // frame is complete.
    set_dtrd(chip, 1);
    bool starved = false;
    if (!read_frame(chip, &starved)) {
        return !starved;
    }
    int type = synth.frame_type;
    if (type == kFramePause || type == kFrameUnvoiced || type == kFrameVoiced) {
        synth_frame(chip);
    }
    // Set after synthesis and for every completed frame type, so frames that produce no sound here
    // take up their time as well.
    synth.frame_countdown = frame_steps(chip);
    set_dtrd(chip, 0);
    return true;
}

// Steps in which only countdowns run, at most n: they are taken at once.
int idle_steps(const t6721_state_t *chip, int n)
{
    int k;
    if (chip->start_delay > 0) {
        k = (int)std::min<uint32_t>(chip->start_delay, (uint32_t)n);
    } else if (synth.frame_countdown > 0) {
        k = std::min(synth.frame_countdown, n);
    } else if (!chip->playing || chip->apd || chip->eos) {
        k = n;
    } else {
        return 0;  // reading bits
    }
    // The jump must not pass the end of the EOS hold, since tick() has to drop the line in the
    // step right after it.
    if (chip->end_countdown > 0) {
        return std::min(k, chip->end_countdown);
    }
    return chip->eos ? 0 : k;  // a set EOS drops in the next step
}

void run_steps(t6721_state_t *chip, int n)
{
    while (n > 0) {
        // With a frame countdown of 19224 and n = 20000, one jump covers 19224 steps; the other
        // 776 go on from there, single ticks while bits are read.
        int k = idle_steps(chip, n);
        if (k == 0) {
            n--;
            if (!tick(chip)) {
                // No bit came: nothing can deliver one before this run ends,
                // so the remaining steps wait the same way.
                chip->end_countdown = std::max(0, chip->end_countdown - n);
                return;
            }
            continue;
        }
        if (chip->end_countdown > 0) {
            chip->end_countdown -= k;
        }
        // One countdown at a time, as in tick(): the frame countdown waits until the start delay
        // has run out.
        if (chip->start_delay > 0) {
            chip->start_delay -= (uint32_t)k;
        } else if (synth.frame_countdown > 0) {
            synth.frame_countdown -= k;
        }
        n -= k;
    }
}

// Next output sample from the ring at the output rate.
int16_t resample(void)
{
    Synth &s = synth;
    double p = s.res_phase;
    // Linear interpolation between the last two ring samples, using the phase from before this
    // step.
    int out = (int)(s.res_prev * (1.0 - p) + s.res_cur * p);
    p += resampler_step;
    // At 44100 Hz the step is about 0.18, so a new ring sample is due roughly every fifth or sixth
    // output; below 8000 Hz one output can consume several.
    while (p >= 1.0) {
        p -= 1.0;
        s.res_prev = s.res_cur;
        // Playback waits for more than 40 samples, about 5 ms, and stops when the ring runs empty,
        // so that short gaps in synthesis don't break it up again and again.
        if (!s.started) {
            s.started = s.fill > 40;
        } else if (s.fill == 0) {
            s.started = 0;
        }
        int next = (s.read_pos + 1) % kRingSize;
        // read_pos may not catch up with write_pos. While it stands still, the same sample is read
        // again and the output holds its level.
        if (s.started && next != s.write_pos) {
            s.read_pos = next;
            s.fill--;
        }
        s.res_cur = s.ring[s.read_pos];
    }
    s.res_phase = p;
    return (int16_t)out;
}

}  // namespace

int speed_percent(const t6721_state_t *chip)
{
    return kSpeedTable[chip->speed & 15];
}

void clear_synth(void)
{
    // This also discards samples still waiting in the ring and the resampler's position, so the
    // output falls to 0 at once.
    std::memset(&synth, 0, sizeof synth);
}

void end_speech(t6721_state_t *chip)
{
    if (!chip->eos) {
        // The callback runs while playing is still set; the flag is cleared last because the check
        // before clear_synth needs it.
        chip->eos = 1;
        chip->status |= 0x01;
        chip->eos_changed(chip);
    }
    // EOS is held for one full frame length, 19704 steps at 985248 Hz with factor 2 and 100
    // percent.
    chip->end_countdown =
        (int)((int64_t)chip->frame_factor * chip->reference_rate * speed_percent(chip) / 10000);
    chip->busy = 0;
    if (chip->playing) {
        clear_synth();
    }
    chip->playing = 0;
}

}  // namespace t6721

using namespace t6721;

void t6721_store(t6721_state_t *chip, uint8_t nibble)
{
    // The level is remembered on each call, so a second nibble counts only after a call made with
    // the strobe low.
    bool rising = chip->write_strobe && !chip->previous_strobe;
    chip->previous_strobe = chip->write_strobe;
    if (!rising) {
        return;
    }
    nibble &= 0x0f;
    // While parameters are due, a nibble is data whatever its value, so even a stop code is taken
    // as a parameter.
    if (chip->parameters_pending > 0) {
        parameter(chip, nibble);
    } else {
        command(chip, nibble);
    }
}

uint8_t t6721_read(t6721_state_t *chip)
{
    return chip->status_mute ? 0 : (uint8_t)(chip->status & 0x0f);
}

void t6721_reset(t6721_state_t *chip)
{
    chip->parameters_pending = 0;
    chip->last_command = 0;
    chip->speed = 0;
    chip->condition2 = 0;
    chip->cond2_bit2 = chip->cond2_bit3 = 0;
    set_condition1(chip, 0);
    chip->busy = 0;
    // Reset leaves the chip powered down: command 1 alone reads no frames until command 4 lowers
    // the line.
    set_apd(chip, 1);
    // Has to come before status and end_countdown are zeroed, so the owner hears of the line
    // falling.
    drop_eos(chip);
    set_dtrd(chip, 0);
    if (chip->playing) {
        clear_synth();
    }
    chip->status = 0;
    chip->playing = 0;
    chip->status_mute = 0;
    chip->start_delay = 0;
    chip->end_countdown = 0;
    chip->step_accumulator = 0;
}

void t6721_set_rates(t6721_state_t *chip, int output_rate, int reference_rate)
{
    // Zero or negative rates fall back to defaults, which also keeps the divisions below valid.
    chip->output_rate = output_rate > 0 ? output_rate : 8000;
    chip->reference_rate = reference_rate > 0 ? reference_rate : 985248;
    resampler_step = 8000.0 / chip->output_rate;
    steps_per_sample = (double)chip->reference_rate / chip->output_rate;
}

void t6721_run_cycles(t6721_state_t *chip, int n)
{
    if (n <= 0) {
        return;
    }
    run_steps(chip, n);
    // Steps run early are credited against the next output call. The cap keeps the sum within int
    // if no output is fetched for a long time.
    chip->step_accumulator = (int)std::min<int64_t>((int64_t)chip->step_accumulator + n, 1 << 30);
}

void t6721_update_output(t6721_state_t *chip, int16_t *buffer, int count)
{
    // For 441 samples at 44100 Hz, 9852 steps are due. With 5000 already run, 4852 follow now;
    // with 12000 run, none do and 2147 stay credited.
    int needed = (int)(count * steps_per_sample - chip->step_accumulator);
    if (needed >= 1) {
        run_steps(chip, needed);
        chip->step_accumulator = 0;
    } else {
        chip->step_accumulator = -needed;
    }
    for (int i = 0; i < count; i++) {
        buffer[i] = resample();
    }
}

int t6721_dump(t6721_state_t *chip)
{
    monitor_out("reference cycles per second: %d\n", chip->reference_rate);
    monitor_out("output sample per second:    %d\n", chip->output_rate);
    monitor_out("apd: %d busy: %d eos: %d playing: %d\n", chip->apd, (int)chip->busy,
                (int)chip->eos, chip->playing);
    return 0;
}
