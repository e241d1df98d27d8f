// DAC voices as a sound chip: the filters, the mix and the reset.
#include "sound/sound_dac_voices.h"

// Each voice keeps its own filter state and is mixed into the same buffer in turn; init comes
// first, since a zero coefficient would silence the voice.
void sound_dac_voices_init(sound_dac_voices_t *v, int speed)
{
    for (int i = 0; i < v->count; i++) {
        sound_dac_init(&v->dac[i], speed);
        v->level[i] = 0;
    }
}

void sound_dac_voices_calculate(sound_dac_voices_t *v, int16_t *pbuf, int nr, int channels)
{
    for (int i = 0; i < v->count; i++) {
        int select = 1;
        if (channels > 1) {
            select = v->count == 1 ? 3 : ((i & 1) ? 2 : 1);
        }
        sound_dac_calculate_samples(&v->dac[i], pbuf, v->level[i] * v->factor, nr, channels, select);
    }
}

void sound_dac_voices_reset(sound_dac_voices_t *v)
{
    // Clears all four slots whatever the count; the filters keep their state, so the drop to 0
    // still fades through them.
    for (int i = 0; i < 4; i++) {
        v->level[i] = v->latch[i] = 0;
    }
}
