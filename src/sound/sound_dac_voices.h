// One to four 8-bit DACs heard as a sound chip: each voice's level passes
// through its own output filter (sound_dac_t) into the output. The user-port
// DAC and DigiMAX, the DigiMAX cartridge and the SFX Sound Sampler's DAC are
// such chips, each with a record of its own:
//
//     sound_dac_voices_t voices = {4, 64};
//     sound_chip_t chip = sound_dac_voices_chip<voices>(4);
//     base = sound_chip_register(&chip);
//
// then a register write goes to sound_store(base + voice, value) after
// keeping the value in voices.latch, and chip.chip_enabled switches it on.
#pragma once

#include <cstdint>

#include "sound/sound.h"

struct sound_dac_voices_t {
    int count;            // voices, 1..4
    int factor;           // sample value per level step
    uint8_t latch[4] = {};  // the values as written (what reads return)
    uint8_t level[4] = {};  // the values as the sound chip received them
    sound_dac_t dac[4] = {};
};

// The filters initialised for the sample rate; the levels 0.
void sound_dac_voices_init(sound_dac_voices_t *v, int speed);
// Mixes the voices into nr frames: a single voice into the first channel,
// or both when the output is stereo; of four, voices 0 and 2 into the first
// channel and 1 and 3 into the second (the first too when mono).
void sound_dac_voices_calculate(sound_dac_voices_t *v, int16_t *pbuf, int nr, int channels);
// Levels and latches 0.
void sound_dac_voices_reset(sound_dac_voices_t *v);

// The sound chip operations of one record.
template <sound_dac_voices_t &V>
struct sound_dac_voices_ops {
    static int init(sound_t *, int speed, int)
    {
        sound_dac_voices_init(&V, speed);
        return 1;
    }
    static int calculate(sound_t **, int16_t *pbuf, int nr, int channels, int, uint64_t *)
    {
        sound_dac_voices_calculate(&V, pbuf, nr, channels);
        return nr;
    }
    static void store(sound_t *, uint16_t reg, uint8_t value)
    {
        V.level[reg % (unsigned)V.count] = value;
    }
    static uint8_t read(sound_t *, uint16_t reg)
    {
        return V.latch[reg % (unsigned)V.count];
    }
    static void reset(sound_t *, uint64_t)
    {
        sound_dac_voices_reset(&V);
    }
    static int not_cycle_based(void)
    {
        return 0;
    }
    static int one_channel(void)
    {
        return 1;
    }
    static int four_channels(void)
    {
        return 4;
    }
};

// The chip descriptor of a record (switched off); `chip_channels` is what
// its channels slot reports (1 or 4).
template <sound_dac_voices_t &V>
sound_chip_t sound_dac_voices_chip(int chip_channels)
{
    using ops = sound_dac_voices_ops<V>;
    return sound_chip_t{nullptr, ops::init, nullptr, ops::calculate, ops::store, ops::read,
                        ops::reset, ops::not_cycle_based,
                        chip_channels > 1 ? ops::four_channels : ops::one_channel, 0};
}
