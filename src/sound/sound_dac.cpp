// The saturating sample mix and the DAC filter that other chips use to turn
// a DAC level into samples.
#include "sound/sound.h"

// Turns changes of a DAC level into samples added to what the buffer already holds. Init derives
// the decay coefficient from the sample rate; a calculation feeds the level change into the filter
// and mixes the fading output in, frame by frame. In the mix, samples of like sign lose their
// product over 32768, so 16384 with 16384 makes 24576.
int16_t sound_audio_mix(int ch1, int ch2)
{
    if (ch1 == 0) {
        return int16_t(ch2);
    }
    if (ch2 == 0) {
        return int16_t(ch1);
    }
    if ((ch1 > 0 && ch2 < 0) || (ch1 < 0 && ch2 > 0)) {
        return int16_t(ch1 + ch2);
    }
    if (ch1 > 0) {
        return int16_t(ch1 + ch2 - ch1 * ch2 / 32768);
    }
    return int16_t(ch1 + ch2 + ch1 * ch2 / 32768);
}

void sound_dac_init(sound_dac_t *dac, int speed)
{
    float dt = 1.0f / float(speed);
    dac->alpha = 0.0318309886f / (dt + 0.0318309886f);
    dac->output = 0.0f;
    dac->value = 0;
}

int sound_dac_calculate_samples(sound_dac_t *dac, int16_t *pbuf, int value, int nr,
                                int sound_output_channels, int channel_select)
{
    // Returns before the new level is taken over, so its step still reaches the filter in the next
    // call.
    if (nr <= 0) {
        return nr;
    }
    dac->output = dac->alpha * (dac->output + float(value - dac->value));
    dac->value = value;
    // An output below one sample step leaves the buffer as it is.
    if (int(dac->output) == 0) {
        return nr;
    }
    for (int i = 0; i < nr; ++i) {
        if (i > 0) {
            dac->output = dac->alpha * dac->output;
        }
        int s = int(dac->output);
        int16_t *frame = pbuf + i * sound_output_channels;
        if (channel_select == 1 || channel_select == 3) {
            frame[0] = sound_audio_mix(frame[0], s);
        }
        if (sound_output_channels > 1 && (channel_select == 2 || channel_select == 3)) {
            frame[1] = sound_audio_mix(frame[1], s);
        }
    }
    return nr;
}
