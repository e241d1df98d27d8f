// The FM OPL core: instances, the register writes, the key on/off rules and
// the two timers on the main CPU's alarms.
#include "chips/sound/fmopl.h"

#include <cmath>
#include <cstring>
#include <new>

#include "c64/cpu/maincpu.h"
#include "chips/sound/fmopl_internal.h"
#include "framework/core/alarm.h"

// Turns register writes into ready-made operator and channel values for the FM sound core, and
// runs the chip's two timers as CPU alarms. A write goes to a handler by the top three bits of the
// register number; the handler stores the fields and recomputes what depends on them, from channel
// frequency to phase increment, key scaling and envelope rates. Timer overflows set status flags,
// from which the IRQ bit follows through the mask. The timer steps here are shared by all
// instances and need the machine's clock rate before a timer starts.
uint32_t fmopl_timer_step[2] = {0, 0};

namespace {

constexpr const char *kTimerName[2] = {"FMOPL Timer A", "FMOPL Timer B"};

// A double as u32, clamped (a very low rate gives steps beyond 32 bits).
uint32_t to_u32(double v)
{
    // Written as a negation so that NaN also gives 0; converting a double outside the range would
    // be undefined.
    if (!(v > 0.0)) {
        return 0;
    }
    return v >= 4294967295.0 ? 0xffffffffu : (uint32_t)v;
}

// Status flags and the IRQ bit (bit 7): set when a flag in the mask is up.
void status_set(fmopl_t *chip, uint8_t flag)
{
    chip->status |= flag;
    if (!(chip->status & 0x80) && (chip->status & chip->statusmask)) {
        chip->status |= 0x80;
    }
}

void status_reset(fmopl_t *chip, uint8_t flag)
{
    chip->status &= (uint8_t)~flag;
    // The IRQ bit stays while another enabled flag is up: status 0xE0 with mask 0x60 becomes 0xA0
    // when 0x40 is cleared.
    if ((chip->status & 0x80) && !(chip->status & chip->statusmask)) {
        chip->status &= 0x7f;
    }
}

// Each bit of key is a separate source holding the note. Only the first source restarts the phase
// and the attack; later ones just add their bit.
void key_on(fmopl_slot_t *slot, uint32_t set)
{
    if (!slot->key) {
        slot->cnt = 0;
        slot->state = FMOPL_EG_ATTACK;
    }
    slot->key |= set;
}

void key_off(fmopl_slot_t *slot, uint32_t clear)
{
    if (slot->key) {
        slot->key &= ~clear;
        // The release begins when the last source lets go. With key at 3, clearing 2 leaves 1 and
        // the note goes on. The comparison relies on the order of the envelope states, where OFF
        // and RELEASE are the lowest.
        if (!slot->key && slot->state > FMOPL_EG_RELEASE) {
            slot->state = FMOPL_EG_RELEASE;
        }
    }
}

void key_channel(fmopl_channel_t *ch, bool on, uint32_t bit)
{
    for (fmopl_slot_t &s : ch->slot) {
        if (on) {
            key_on(&s, bit);
        } else {
            key_off(&s, bit);
        }
    }
}

uint32_t timer_period(const fmopl_t *chip, int n)
{
    // The timer counts up to 256: a value of 255 gives one step, 0 gives 256. The minimum of 1
    // keeps the alarm from being set again for the clock it was due at.
    uint32_t period = (256u - chip->t[n]) * fmopl_timer_step[n];
    return period > 0 ? period : 1;
}

// Timer A's overflow in CSM mode keys every operator on and at once off.
void csm_key_control(fmopl_t *chip)
{
    for (fmopl_channel_t &ch : chip->ch) {
        // Operators already held by another source keep their phase and envelope; the others end
        // in release with the phase at 0.
        key_channel(&ch, true, 4);
        key_channel(&ch, false, 4);
    }
}

template <int N>
void timer_expired(uint64_t offset, void *data)
{
    fmopl_t *chip = static_cast<fmopl_t *>(data);
    // The offset is how late the alarm runs. Counting the next period from the due time avoids
    // drift: due at 1000, run at 1003 and with a period of 80, the next is 1080.
    uint64_t due = maincpu_clock - offset;
    alarm_set(chip->timer_alarm[N], due + timer_period(chip, N));
    if (N == 1) {
        status_set(chip, 0x20);
    } else {
        status_set(chip, 0x40);
        if (chip->mode & 0x80) {
            csm_key_control(chip);
        }
    }
}

void write_timer_control(fmopl_t *chip, uint8_t v)
{
    // With bit 7 set the write only clears flags, and its other bits are ignored. The IRQ bit
    // survives just if the remaining flag 0x08 is enabled.
    if (v & 0x80) {
        chip->status &= 0x88;
        if ((chip->status & 0x80) && !(chip->status & chip->statusmask & 0x7f)) {
            chip->status &= 0x7f;
        }
        return;
    }
    // A set mask bit both clears its flag and disables it. Writing 0x21 clears 0x20, sets the mask
    // to 0x58 and starts timer A, while timer B's alarm is left as it is.
    chip->status &= (uint8_t)~(v & 0x70);
    chip->statusmask = (uint8_t)(~v & 0x78);
    chip->status = (uint8_t)((chip->status & 0x7f) | ((chip->status & chip->statusmask) ? 0x80 : 0));
    chip->st[0] = v & 1;
    chip->st[1] = (v >> 1) & 1;
    if (!(v & 0x40)) {
        if (v & 1) {
            fmopl_timer_start(chip, 0);
        } else {
            fmopl_timer_stop(chip, 0);
        }
    }
    if (!(v & 0x20)) {
        if (v & 2) {
            fmopl_timer_start(chip, 1);
        } else {
            fmopl_timer_stop(chip, 1);
        }
    }
}

void write_rhythm(fmopl_t *chip, uint8_t v)
{
    chip->lfo_am_depth = v & 0x80;
    chip->lfo_pm_depth_range = (v & 0x40) ? 8 : 0;
    chip->rhythm = v & 0x3f;
    bool on = (chip->rhythm & 0x20) != 0;
    // The drums use key source 2, so they don't disturb notes held through the channel's own key
    // bit. With rhythm mode off all of them are released, whatever their bits say.
    auto key = [&](fmopl_slot_t &s, uint8_t bit) {
        if (on && (v & bit)) {
            key_on(&s, 2);
        } else {
            key_off(&s, 2);
        }
    };
    key(chip->ch[6].slot[0], 0x10);  // bass drum
    key(chip->ch[6].slot[1], 0x10);
    key(chip->ch[7].slot[0], 0x01);  // hi-hat
    key(chip->ch[7].slot[1], 0x08);  // snare
    key(chip->ch[8].slot[0], 0x04);  // tom
    key(chip->ch[8].slot[1], 0x02);  // cymbal
}

// 0xA0-0xB8: F-number, block and key.
void write_frequency(fmopl_t *chip, uint8_t r, uint8_t v)
{
    if ((r & 0x0f) > 8) {
        return;
    }
    fmopl_channel_t *ch = &chip->ch[r & 0x0f];
    uint32_t block_fnum;
    if (!(r & 0x10)) {
        block_fnum = (ch->block_fnum & 0x1f00) | v;
    } else {
        // The key bit acts even when the frequency stays the same, so it is handled before the
        // comparison below.
        key_channel(ch, (v & 0x20) != 0, 1);
        // This register holds the block and the top two F-number bits. 0x98 in the low register
        // and 0x31 here give key on and 0x1198: block 4, F-number 0x198.
        block_fnum = ((uint32_t)(v & 0x1f) << 8) | (ch->block_fnum & 0xff);
    }
    if (ch->block_fnum != block_fnum) {
        ch->block_fnum = block_fnum;
        fmopl_channel_frequency(chip, ch);
    }
}

void write_operator(fmopl_t *chip, uint8_t r, uint8_t v)
{
    // The table maps the register offset to an operator number, negative where there is none.
    // Number 7 is the second operator of channel 3.
    int n = fmopl_slot_array[r & 0x1f];
    if (n < 0) {
        return;
    }
    fmopl_channel_t *ch = &chip->ch[n / 2];
    fmopl_slot_t *slot = &ch->slot[n & 1];
    switch (r & 0xe0) {
        case 0x20:
            slot->am_mask = (v & 0x80) ? ~0u : 0;
            slot->vib = (v >> 6) & 1;
            slot->eg_type = (v >> 5) & 1;
            slot->ksr_shift = (v & 0x10) ? 0 : 2;
            slot->mul = fmopl_mul_tab[v & 0x0f];
            fmopl_calc_fcslot(ch, slot);
            break;
        case 0x40:
            slot->ksl_shift = fmopl_ksl_shift[v >> 6];
            slot->tl = (uint32_t)(v & 0x3f) << 2;
            // The key-scaled level is kept up to date here and in fmopl_channel_frequency, as it
            // depends on both the operator and the channel.
            slot->tll = (int32_t)(slot->tl + (ch->ksl_base >> slot->ksl_shift));
            break;
        case 0x60:
            // Nonzero rates start at 16 and ksr is at most 15, so a rate of 0 keeps to the first
            // 16 table entries whatever the key scaling.
            slot->ar = (v >> 4) ? 16u + ((uint32_t)(v >> 4) << 2) : 0;
            slot->dr = (v & 0x0f) ? 16u + ((uint32_t)(v & 0x0f) << 2) : 0;
            fmopl_calc_selectors(slot);
            break;
        case 0x80:
            slot->sl = fmopl_sustain_level(v >> 4);
            slot->rr = (v & 0x0f) ? 16u + ((uint32_t)(v & 0x0f) << 2) : 0;
            fmopl_calc_selectors(slot);
            break;
        case 0xe0:
            // While waveform select is off the write is dropped, not remembered.
            if (chip->wavesel) {
                slot->wavetable = (uint16_t)((v & 3) * FMOPL_SIN_LEN);
            }
            break;
        default:
            break;
    }
}

void write_feedback(fmopl_t *chip, uint8_t r, uint8_t v)
{
    if ((r & 0x0f) > 8) {
        return;
    }
    fmopl_slot_t *slot = &chip->ch[r & 0x0f].slot[0];
    uint8_t fb = (v >> 1) & 7;
    // FB 1 to 7 becomes a shift of 8 to 14, and 0 means no feedback.
    slot->fb = fb ? (uint8_t)(fb + 7) : 0;
    slot->con = v & 1;
    slot->connect = slot->con ? FMOPL_CONNECT_OUTPUT : FMOPL_CONNECT_PHASE;
}

void write_timer_value(fmopl_t *chip, int n, uint8_t v)
{
    chip->t[n] = v;
    // A running timer starts over with a full period of the new value.
    if (chip->timer_running[n]) {
        fmopl_timer_start(chip, n);
    }
}

}  // namespace

void fmopl_set_machine_parameter(long cycles_per_second)
{
    uint32_t cps = cycles_per_second > 0 ? (uint32_t)cycles_per_second : 0;
    // One step is 1/12500 s for timer A and 1/3125 s for timer B: 80 and 320 cycles at 1 MHz. The
    // division rounds down.
    fmopl_timer_step[0] = cps / 12500;
    fmopl_timer_step[1] = cps / 3125;
}

uint32_t fmopl_sustain_level(unsigned int sl)
{
    // The last level breaks the even spacing: 14 gives 224, but 15 gives 496.
    return sl >= 15 ? 496 : sl * 16;
}

bool fmopl_multiplier_valid(uint8_t mul)
{
    for (uint8_t m : fmopl_mul_tab) {
        if (m == mul) {
            return true;
        }
    }
    return false;
}

// Must run after a change to a rate or to ksr, since the selectors are looked up by their sum.
void fmopl_calc_selectors(fmopl_slot_t *slot)
{
    uint32_t a = slot->ar + slot->ksr;
    // Sums from the instant limit on bypass the tables and use a fixed shift and row.
    if (a < FMOPL_ATTACK_INSTANT) {
        slot->eg_sh_ar = fmopl_eg_rate_shift[a];
        slot->eg_sel_ar = fmopl_eg_rate_select[a];
    } else {
        slot->eg_sh_ar = 0;
        slot->eg_sel_ar = 13 * 8;
    }
    slot->eg_sh_dr = fmopl_eg_rate_shift[slot->dr + slot->ksr];
    slot->eg_sel_dr = fmopl_eg_rate_select[slot->dr + slot->ksr];
    slot->eg_sh_rr = fmopl_eg_rate_shift[slot->rr + slot->ksr];
    slot->eg_sel_rr = fmopl_eg_rate_select[slot->rr + slot->ksr];
}

void fmopl_calc_fcslot(fmopl_channel_t *ch, fmopl_slot_t *slot)
{
    slot->incr = ch->fc * slot->mul;
    // A key code of 9 gives 9 with the KSR bit set and 2 without it. The selectors are looked up
    // again only if this changes.
    uint8_t ksr = (uint8_t)(ch->kcode >> slot->ksr_shift);
    if (slot->ksr != ksr) {
        slot->ksr = ksr;
        fmopl_calc_selectors(slot);
    }
}

void fmopl_channel_frequency(fmopl_t *chip, fmopl_channel_t *ch)
{
    uint32_t block = (ch->block_fnum >> 10) & 7;
    ch->ksl_base = fmopl_ksl_tab[(ch->block_fnum >> 6) & 0x7f];
    // The table holds increments for block 7; each block below halves them.
    ch->fc = chip->fn_tab[ch->block_fnum & 0x3ff] >> (7 - block);
    ch->kcode = (uint8_t)(block << 1);
    // Note select chooses the F-number bit that ends the key code. For block 4 and F-number 0x198
    // the code is 9 with it, from bit 8, and 8 without it, from bit 9.
    if (chip->mode & 0x40) {
        ch->kcode |= (uint8_t)((ch->block_fnum >> 8) & 1);
    } else {
        ch->kcode |= (uint8_t)((ch->block_fnum >> 9) & 1);
    }
    for (fmopl_slot_t &s : ch->slot) {
        s.tll = (int32_t)(s.tl + (ch->ksl_base >> s.ksl_shift));
        fmopl_calc_fcslot(ch, &s);
    }
}

void fmopl_init_rate(fmopl_t *chip)
{
    // The ratio of the chip's own sample rate to the output rate. At 3.6 MHz and 50000 Hz it is 1,
    // so the envelope step equals its overflow value; at 25000 Hz it is twice that. A rate of 0
    // gives steps of 0 instead of a division by zero.
    chip->freqbase = chip->rate ? (double)chip->clock / 72.0 / (double)chip->rate : 0.0;
    for (unsigned int i = 0; i < 1024; i++) {
        chip->fn_tab[i] = to_u32((double)i * 64.0 * chip->freqbase * 64.0);
    }
    chip->lfo_am_inc = to_u32(262144.0 * chip->freqbase);
    chip->lfo_pm_inc = to_u32(16384.0 * chip->freqbase);
    chip->noise_f = to_u32(65536.0 * chip->freqbase);
    chip->eg_timer_add = to_u32(65536.0 * chip->freqbase);
    chip->eg_timer_overflow = 65536;
}

void fmopl_timer_start(fmopl_t *chip, int n)
{
    // The flag is kept even without an alarm, which is the case if no alarm context existed at
    // creation.
    chip->timer_running[n] = 1;
    if (chip->timer_alarm[n] != nullptr) {
        alarm_set(chip->timer_alarm[n], maincpu_clock + timer_period(chip, n));
    }
}

void fmopl_timer_stop(fmopl_t *chip, int n)
{
    chip->timer_running[n] = 0;
    if (chip->timer_alarm[n] != nullptr) {
        alarm_unset(chip->timer_alarm[n]);
    }
}

void fmopl_write_reg(fmopl_t *chip, uint8_t r, uint8_t v)
{
    switch (r & 0xe0) {
        case 0x00:
            switch (r) {
                case 0x01:
                    if (chip->type == FMOPL_TYPE_YM3812) {
                        chip->wavesel = v & 0x20;
                    }
                    break;
                case 0x02: write_timer_value(chip, 0, v); break;
                case 0x03: write_timer_value(chip, 1, v); break;
                case 0x04: write_timer_control(chip, v); break;
                case 0x08: chip->mode = v; break;
                default: break;
            }
            break;
        case 0xa0:
            // The rhythm register lies inside the frequency group and has to be picked out first.
            if (r == 0xbd) {
                write_rhythm(chip, v);
            } else if (r < 0xb9) {
                write_frequency(chip, r, v);
            }
            break;
        case 0xc0:
            write_feedback(chip, r, v);
            break;
        default:  // 0x20, 0x40, 0x60, 0x80, 0xE0
            write_operator(chip, r, v);
            break;
    }
}

fmopl_t *fmopl_create(uint32_t clock, uint32_t rate, uint8_t type)
{
    fmopl_tables_build();
    fmopl_t *chip = new (std::nothrow) fmopl_t;
    if (chip == nullptr) {
        return nullptr;
    }
    std::memset(chip, 0, sizeof *chip);
    chip->type = type ? FMOPL_TYPE_YM3812 : FMOPL_TYPE_YM3526;
    chip->clock = clock;
    chip->rate = rate;
    if (maincpu_alarm_context != nullptr) {
        chip->timer_alarm[0] = alarm_new(maincpu_alarm_context, kTimerName[0], timer_expired<0>, chip);
        chip->timer_alarm[1] = alarm_new(maincpu_alarm_context, kTimerName[1], timer_expired<1>, chip);
    }
    // The F-number table must be filled before the reset, and the alarms made, because the reset
    // works through register writes that use both.
    fmopl_init_rate(chip);
    fmopl_reset_chip(chip);
    return chip;
}

void fmopl_reset_chip(fmopl_t *chip)
{
    chip->eg_timer = 0;
    chip->eg_cnt = 0;
    // A shift register fed back by XOR would stay at 0 for good, so it starts at 1.
    chip->noise_rng = 1;
    chip->mode = 0;
    status_reset(chip, 0x7f);
    chip->wavesel = 0;
    chip->t[0] = chip->t[1] = 0;
    // Stops both timers and enables their flags.
    fmopl_write_reg(chip, 0x04, 0);
    for (int r = 0xff; r >= 0x20; r--) {
        fmopl_write_reg(chip, (uint8_t)r, 0);
    }
    // The connection bits are 0 now, so operator 1 modulates operator 2.
    for (fmopl_channel_t &ch : chip->ch) {
        for (fmopl_slot_t &s : ch.slot) {
            // With waveform select off, the sweep's writes to 0xE0 and up are ignored, so the
            // waveform is cleared by hand. Key off leads no further than release, hence the
            // explicit silence.
            s.wavetable = 0;
            s.state = FMOPL_EG_OFF;
            s.volume = FMOPL_MAX_ATT_INDEX;
        }
    }
}

void fmopl_shutdown(fmopl_t *chip)
{
    if (chip == nullptr) {
        return;
    }
    // The alarms hold a pointer to the chip, so they go before it does.
    for (alarm_s *a : chip->timer_alarm) {
        if (a != nullptr) {
            alarm_unset(a);
            alarm_destroy(a);
        }
    }
    delete chip;
}

int fmopl_write(fmopl_t *chip, int port, uint8_t value)
{
    if (!(port & 1)) {
        chip->address = value;
    } else {
        fmopl_write_reg(chip, chip->address, value);
    }
    return (chip->status >> 7) & 1;
}

uint8_t fmopl_read(const fmopl_t *chip, int port)
{
    if (port & 1) {
        return 0xff;
    }
    // Disabled flags are hidden but stay set inside, and bits 1 and 2 read as 1. Status 0x60 with
    // mask 0x58 reads 0x46.
    return (uint8_t)((chip->status & (chip->statusmask | 0x80)) | 0x06);
}

int fmopl_connect_is_output(fmopl_connect_t target)
{
    return target == FMOPL_CONNECT_OUTPUT ? 1 : 0;
}

void fmopl_set_connect(fmopl_t *chip, int channel, int op, int is_output)
{
    if (channel >= 0 && channel < 9 && (op == 0 || op == 1)) {
        chip->ch[channel].slot[op].connect = is_output ? FMOPL_CONNECT_OUTPUT : FMOPL_CONNECT_PHASE;
    }
}

void fmopl_restore_derived(fmopl_t *chip)
{
    // Comes first because the channel increments below are taken from the table it fills.
    fmopl_init_rate(chip);
    for (fmopl_channel_t &ch : chip->ch) {
        // The masks keep restored values within the lookup tables. The key code is taken as
        // stored, because a write to register 0x08 changes the mode without updating it.
        ch.block_fnum &= 0x1fff;
        ch.kcode &= 0x0f;
        uint32_t block = (ch.block_fnum >> 10) & 7;
        ch.ksl_base = fmopl_ksl_tab[(ch.block_fnum >> 6) & 0x7f];
        ch.fc = chip->fn_tab[ch.block_fnum & 0x3ff] >> (7 - block);
        for (fmopl_slot_t &s : ch.slot) {
            s.tll = (int32_t)(s.tl + (ch.ksl_base >> s.ksl_shift));
            s.incr = ch.fc * s.mul;
            s.ksr = (uint8_t)(ch.kcode >> s.ksr_shift);
            // Called directly, since fmopl_calc_fcslot would skip it when the stored ksr already
            // matches.
            fmopl_calc_selectors(&s);
        }
    }
    for (int n = 0; n < 2; n++) {
        if (chip->st[n]) {
            fmopl_timer_start(chip, n);
        } else {
            fmopl_timer_stop(chip, n);
        }
    }
}

void fmopl_copy_state(fmopl_t *dst, const fmopl_t *src)
{
    // The alarms are saved across the copy; otherwise both chips would hold the same ones and each
    // would destroy them at shutdown.
    alarm_s *alarms[2] = {dst->timer_alarm[0], dst->timer_alarm[1]};
    uint32_t clock = dst->clock, rate = dst->rate;
    uint8_t type = dst->type;
    *dst = *src;
    dst->timer_alarm[0] = alarms[0];
    dst->timer_alarm[1] = alarms[1];
    dst->timer_running[0] = dst->timer_running[1] = 0;
    dst->clock = clock;
    dst->rate = rate;
    dst->type = type;
    // A YM3526 has no waveform select, so waveforms taken over from the source are cleared.
    if (type != FMOPL_TYPE_YM3812) {
        dst->wavesel = 0;
        for (fmopl_channel_t &ch : dst->ch) {
            ch.slot[0].wavetable = ch.slot[1].wavetable = 0;
        }
    }
    fmopl_restore_derived(dst);
}

// The two chip types share the core; the YM3526 ignores waveform select.
fmopl_t *ym3812_init(uint32_t clock, uint32_t rate) { return fmopl_create(clock, rate, FMOPL_TYPE_YM3812); }
fmopl_t *ym3526_init(uint32_t clock, uint32_t rate) { return fmopl_create(clock, rate, FMOPL_TYPE_YM3526); }
void ym3812_reset_chip(fmopl_t *chip) { fmopl_reset_chip(chip); }
void ym3526_reset_chip(fmopl_t *chip) { fmopl_reset_chip(chip); }
void ym3812_shutdown(fmopl_t *chip) { fmopl_shutdown(chip); }
void ym3526_shutdown(fmopl_t *chip) { fmopl_shutdown(chip); }
int ym3812_write(fmopl_t *chip, int port, uint8_t value) { return fmopl_write(chip, port, value); }
int ym3526_write(fmopl_t *chip, int port, uint8_t value) { return fmopl_write(chip, port, value); }
uint8_t ym3812_read(fmopl_t *chip, int port) { return fmopl_read(chip, port); }
// Peek can share the read because reading leaves the chip unchanged.
uint8_t ym3812_peek(fmopl_t *chip, int port) { return fmopl_read(chip, port); }
uint8_t ym3526_read(fmopl_t *chip, int port) { return fmopl_read(chip, port); }
uint8_t ym3526_peek(fmopl_t *chip, int port) { return fmopl_read(chip, port); }
void ym3812_update(fmopl_t *chip, int16_t *buffer, int length) { fmopl_update(chip, buffer, length); }
void ym3526_update(fmopl_t *chip, int16_t *buffer, int length) { fmopl_update(chip, buffer, length); }
