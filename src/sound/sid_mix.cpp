// The SID sound chip's mixer: every SID rendered by the active engine into
// the output or a scratch buffer, the scratch buffers folded into the output.
// Odd-numbered SIDs go left, even-numbered right; a last odd SID without a
// partner is heard on both sides.
#include <vector>

#include "sound/sid.h"

namespace {

std::vector<int16_t> scratch[8];  // 1..7 used

int16_t *buffer(int n, int frames)
{
    std::vector<int16_t> &b = scratch[n];
    if (b.size() < size_t(frames) * 2) {
        b.assign(size_t(frames) * 2, 0);
    }
    return b.data();
}

void mix_into(int16_t *out, int step, const int16_t *src, int src_step, int frames)
{
    for (int i = 0; i < frames; ++i) {
        out[i * step] = sound_audio_mix(out[i * step], src[i * src_step]);
    }
}

}  // namespace

void sid_mix_free_buffers(void)
{
    for (std::vector<int16_t> &b : scratch) {
        b.clear();
        b.shrink_to_fit();
    }
}

int sid_sound_machine_calculate_samples(sound_t **psid, int16_t *pbuf, int nr,
                                        int sound_output_channels, int sound_chip_channels,
                                        uint64_t *delta_t)
{
    uint64_t local = *delta_t;
    auto render = [&](int sid, int16_t *target, int interleave) {
        sidengine.calculate_samples(psid[sid], target, nr, interleave, &local);
        local = *delta_t;
    };
    int n = sound_chip_channels;
    if (n < 1 || n > 8) {
        return 0;
    }
    if (sound_output_channels == 1) {
        if (n == 1) {
            return sidengine.calculate_samples(psid[0], pbuf, nr, 1, delta_t);
        }
        render(0, buffer(1, nr), 1);
        for (int sid = 3; sid <= n; ++sid) {
            render(sid - 1, buffer(sid - 1, nr), 1);
        }
        int got = sidengine.calculate_samples(psid[1], pbuf, nr, 1, delta_t);
        if (got <= 0) {
            return got;
        }
        for (int b = 1; b <= n - 1; ++b) {
            mix_into(pbuf, 1, scratch[b].data(), 1, got);
        }
        return got;
    }
    if (sound_output_channels != 2) {
        return 0;
    }
    if (n == 1) {
        int got = sidengine.calculate_samples(psid[0], pbuf, nr, 2, delta_t);
        for (int i = 0; i < got; ++i) {
            pbuf[i * 2 + 1] = pbuf[i * 2];
        }
        return got;
    }
    // Scratch SIDs 3.. in pairs: buffer b holds SIDs 2b+1 (left) and 2b+2 (right).
    int buffers = 0;
    bool mono_last = false;
    for (int sid = 3; sid <= n; sid += 2) {
        int b = (sid - 1) / 2;
        int16_t *t = buffer(b, nr);
        buffers = b;
        if (sid + 1 <= n) {
            render(sid - 1, t, 2);
            render(sid, t + 1, 2);
        } else {
            render(sid - 1, t, 1);
            mono_last = true;
        }
    }
    render(0, pbuf, 2);
    int got = sidengine.calculate_samples(psid[1], pbuf + 1, nr, 2, delta_t);
    if (got <= 0) {
        return got;
    }
    for (int b = 1; b <= buffers; ++b) {
        const int16_t *s = scratch[b].data();
        if (b == buffers && mono_last) {
            mix_into(pbuf, 2, s, 1, got);
            mix_into(pbuf + 1, 2, s, 1, got);
        } else {
            mix_into(pbuf, 2, s, 2, got);
            mix_into(pbuf + 1, 2, s + 1, 2, got);
        }
    }
    return got;
}
