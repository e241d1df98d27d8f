// FM OPL sample generation: per sample the LFOs, the nine channels (or six
// and the rhythm section), the clamp, then envelopes, phases and noise.
#include "chips/sound/fmopl_internal.h"

namespace {

// Both LFO counters keep their table position in the top 8 bits. The 210 tremolo positions fit
// there, and the vibrato counter may overflow freely because its position is taken modulo 8.
constexpr uint32_t kLfoShift = 24;
constexpr uint32_t kFreqShift = 16;

// What one sample's channels share.
struct frame_t {
    int32_t output;
    int32_t phase_modulation;
    uint32_t lfo_am;
    uint32_t lfo_pm;
    uint32_t noise;
};

inline uint32_t envelope(const fmopl_slot_t &s, const frame_t &f)
{
    return (uint32_t)s.tll + (uint32_t)s.volume + (f.lfo_am & s.am_mask);
}

// The operator at phase index p (0..1023) and envelope e.
inline int32_t op_index(uint32_t p, uint32_t e, uint16_t wave)
{
    // One envelope unit is 16 table entries and 512 entries halve the amplitude, so e = 32 gives
    // half the level. The shifted envelope is even, which leaves the sine entry's sign in bit 0
    // intact.
    uint32_t i = (e << 4) + fmopl_sin_tab[wave + (p & (FMOPL_SIN_LEN - 1))];
    return i >= FMOPL_TL_TAB_LEN ? 0 : fmopl_tl_tab[i];
}

// q shifts the phase in 1/1024ths of a cycle. A negative q works through unsigned wraparound,
// since op_index masks the sum to 10 bits.
inline int32_t op_calc(const fmopl_slot_t &s, uint32_t e, int32_t q)
{
    return op_index((s.cnt >> kFreqShift) + (uint32_t)q, e, s.wavetable);
}

// Operator 1 with feedback; returns its output of two samples ago (what
// reaches its target now).
inline int32_t operator1(fmopl_slot_t &s, const frame_t &f)
{
    uint32_t e = envelope(s, f);
    // Feedback averages out over the last two results: a sum of 8000 with fb 9 moves the phase by
    // 8000 * 512 >> 16 = 62 positions.
    int32_t out = s.op1_out[0] + s.op1_out[1];
    s.op1_out[0] = s.op1_out[1];
    // The history moves on even when the envelope is too quiet to calculate, so a silent operator
    // feeds zeros into later feedback.
    s.op1_out[1] = 0;
    if (e < (uint32_t)FMOPL_ENV_QUIET) {
        if (!s.fb) {
            out = 0;
        }
        s.op1_out[1] = op_calc(s, e, (out * (1 << s.fb)) >> 16);
    }
    // After the shift above this is the result of the previous call; the value just calculated
    // goes out with the next one.
    return s.op1_out[0];
}

inline void channel(fmopl_channel_t &ch, frame_t &f)
{
    f.phase_modulation = 0;
    fmopl_slot_t &s1 = ch.slot[0];
    int32_t o1 = operator1(s1, f);
    if (s1.connect == FMOPL_CONNECT_OUTPUT) {
        f.output += o1;
    } else {
        f.phase_modulation += o1;
    }
    fmopl_slot_t &s2 = ch.slot[1];
    uint32_t e = envelope(s2, f);
    if (e < (uint32_t)FMOPL_ENV_QUIET) {
        f.output += op_calc(s2, e, f.phase_modulation);
    }
}

// Channels 6-8 as bass drum, hi-hat, snare, tom and cymbal, each doubled.
void rhythm(fmopl_t *chip, frame_t &f)
{
    fmopl_channel_t &c6 = chip->ch[6], &c7 = chip->ch[7], &c8 = chip->ch[8];
    // Bass drum: operator 1 modulates only without the connection bit.
    int32_t pm = 0;
    int32_t o1 = operator1(c6.slot[0], f);
    // With the bit set the result is dropped, not mixed in, but operator1 has still run and kept
    // its feedback history going.
    if (!c6.slot[0].con) {
        pm = o1;
    }
    uint32_t e = envelope(c6.slot[1], f);
    if (e < (uint32_t)FMOPL_ENV_QUIET) {
        f.output += op_calc(c6.slot[1], e, pm) * 2;
    }
    uint32_t a = c7.slot[0].cnt >> kFreqShift;
    uint32_t b = c8.slot[1].cnt >> kFreqShift;
    // Phase bits of two operators combine into one flag that hi-hat and cymbal share. When set, it
    // puts both in the second half of the wave (0x200 and up).
    bool r = ((((a >> 2) ^ (a >> 7)) & 1) | ((a >> 3) & 1) | (((b >> 5) ^ (b >> 3)) & 1)) != 0;
    // Hi-hat.
    e = envelope(c7.slot[0], f);
    if (e < (uint32_t)FMOPL_ENV_QUIET) {
        uint32_t p = r ? (f.noise ? 0x2d0 : 0x234) : (f.noise ? 0x34 : 0xd0);
        f.output += op_index(p, e, c7.slot[0].wavetable) * 2;
    }
    // Snare drum.
    e = envelope(c7.slot[1], f);
    if (e < (uint32_t)FMOPL_ENV_QUIET) {
        // Bit 8 of the hi-hat operator's phase picks the base and noise flips 0x100, so the four
        // possible positions are 0, 0x100, 0x200 and 0x300.
        uint32_t p = (((a >> 8) & 1) ? 0x200 : 0x100) ^ (f.noise ? 0x100 : 0);
        f.output += op_index(p, e, c7.slot[1].wavetable) * 2;
    }
    // Tom-tom.
    e = envelope(c8.slot[0], f);
    if (e < (uint32_t)FMOPL_ENV_QUIET) {
        f.output += op_calc(c8.slot[0], e, 0) * 2;
    }
    // Top cymbal.
    e = envelope(c8.slot[1], f);
    if (e < (uint32_t)FMOPL_ENV_QUIET) {
        f.output += op_index(r ? 0x300 : 0x100, e, c8.slot[1].wavetable) * 2;
    }
}

inline bool due(uint32_t cnt, uint8_t shift)
{
    return (cnt & ((1u << shift) - 1)) == 0;
}

// Meant for counts where due() holds: cnt >> shift has then grown by one since the last such
// count, so successive calls walk the eight entries of the row.
inline uint32_t step(uint32_t cnt, uint8_t shift, uint8_t sel)
{
    return fmopl_eg_inc[sel + ((cnt >> shift) & 7)];
}

void envelope_step(fmopl_slot_t &s, uint32_t cnt)
{
    switch (s.state) {
        case FMOPL_EG_ATTACK:
            if (due(cnt, s.eg_sh_ar)) {
                // ~volume is -(volume + 1), so the drop is proportional to the remaining
                // attenuation: 511 with step 1 gives -512 >> 3 = -64, hence 447. The shift rounds
                // down, so small values still reach 0, and step 8 gets there at once.
                s.volume += (~s.volume * (int32_t)step(cnt, s.eg_sh_ar, s.eg_sel_ar)) >> 3;
                if (s.volume <= 0) {
                    s.volume = 0;
                    s.state = FMOPL_EG_DECAY;
                }
            }
            break;
        case FMOPL_EG_DECAY:
            if (due(cnt, s.eg_sh_dr)) {
                s.volume += (int32_t)step(cnt, s.eg_sh_dr, s.eg_sel_dr);
                if ((uint32_t)s.volume >= s.sl) {
                    s.state = FMOPL_EG_SUSTAIN;
                }
            }
            break;
        case FMOPL_EG_SUSTAIN:
            // With eg_type set the level holds here until the state changes; otherwise it keeps
            // fading at the release rate.
            if (!s.eg_type && due(cnt, s.eg_sh_rr)) {
                s.volume += (int32_t)step(cnt, s.eg_sh_rr, s.eg_sel_rr);
                if (s.volume >= FMOPL_MAX_ATT_INDEX) {
                    s.volume = FMOPL_MAX_ATT_INDEX;
                }
            }
            break;
        case FMOPL_EG_RELEASE:
            if (due(cnt, s.eg_sh_rr)) {
                s.volume += (int32_t)step(cnt, s.eg_sh_rr, s.eg_sel_rr);
                if (s.volume >= FMOPL_MAX_ATT_INDEX) {
                    s.volume = FMOPL_MAX_ATT_INDEX;
                    s.state = FMOPL_EG_OFF;
                }
            }
            break;
        default:
            break;
    }
}

void advance(fmopl_t *chip, uint32_t lfo_pm)
{
    chip->eg_timer += chip->eg_timer_add;
    // The envelope clock is independent of the sample rate, so one sample may run no step or
    // several. eg_cnt is common to all operators.
    while (chip->eg_timer >= chip->eg_timer_overflow) {
        chip->eg_timer -= chip->eg_timer_overflow;
        chip->eg_cnt++;
        for (fmopl_channel_t &ch : chip->ch) {
            envelope_step(ch.slot[0], chip->eg_cnt);
            envelope_step(ch.slot[1], chip->eg_cnt);
        }
    }
    for (fmopl_channel_t &ch : chip->ch) {
        for (fmopl_slot_t &s : ch.slot) {
            int off = s.vib ? fmopl_lfo_pm_table[lfo_pm + 16 * ((ch.block_fnum >> 7) & 7)] : 0;
            if (off != 0) {
                // The offset is added to block and F-number together, so it can carry into the
                // block: F-number 0x3ff plus 1 becomes 0 in the next block.
                uint32_t bf = ch.block_fnum + (uint32_t)off;
                uint32_t block = (bf >> 10) & 7;
                s.cnt += (chip->fn_tab[bf & 0x3ff] >> (7 - block)) * s.mul;
            } else {
                s.cnt += s.incr;
            }
        }
    }
    chip->noise_p += chip->noise_f;
    uint32_t n = chip->noise_p >> kFreqShift;
    // Only the fraction is kept; the whole part has become n shifts of the noise register.
    chip->noise_p &= 0xffff;
    while (n--) {
        // The feedback goes in before the shift. A register of 0 would stay 0, so it has to start
        // non-zero.
        if (chip->noise_rng & 1) {
            chip->noise_rng ^= 0x800302;
        }
        chip->noise_rng >>= 1;
    }
}

}  // namespace

// Each sample is mixed from the phases and envelopes the previous one left, and advance() moves
// them on afterwards. The rhythm switch is read once, so it holds for the whole buffer.
void fmopl_update(fmopl_t *chip, int16_t *buffer, int length)
{
    constexpr uint32_t kAmWrap = FMOPL_TREMOLO_LEN << kLfoShift;
    bool rhythm_on = (chip->rhythm & 0x20) != 0;
    for (int i = 0; i < length; i++) {
        frame_t f{};
        chip->lfo_am_cnt += chip->lfo_am_inc;
        if (chip->lfo_am_cnt >= kAmWrap) {
            chip->lfo_am_cnt %= kAmWrap;
        }
        uint32_t am = fmopl_lfo_am_table[chip->lfo_am_cnt >> kLfoShift];
        // The shallow depth is a quarter of the deep one: the peak of 26 becomes 6.
        f.lfo_am = chip->lfo_am_depth ? am : am >> 2;
        chip->lfo_pm_cnt += chip->lfo_pm_inc;
        f.lfo_pm = ((chip->lfo_pm_cnt >> kLfoShift) & 7) | chip->lfo_pm_depth_range;
        f.noise = chip->noise_rng & 1;
        for (int c = 0; c < (rhythm_on ? 6 : 9); c++) {
            channel(chip->ch[c], f);
        }
        if (rhythm_on) {
            rhythm(chip, f);
        }
        int32_t out = f.output;
        buffer[i] = (int16_t)(out > 32767 ? 32767 : (out < -32768 ? -32768 : out));
        advance(chip, f.lfo_pm);
    }
}
