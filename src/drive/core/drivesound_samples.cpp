// The drive noises, synthesised by the compiler: a hum whose pitch rises and
// falls with the spindle, and short decaying clicks for the stepper and the
// head stop. Only the lengths and the roles matter to the mixer.
#include <array>
#include <cstddef>

#include "drive/core/drivesound.h"

namespace {

constexpr std::array<std::size_t, DRIVE_SOUND_SAMPLES> lengths = {8101, 8819, 1, 691, 681, 2616,
                                                                  7481};

constexpr std::size_t total_length()
{
    std::size_t n = 0;
    for (std::size_t len : lengths) {
        n += len;
    }
    return n;
}

constexpr std::size_t kTotal = total_length();
constexpr int kRate = 44100;

struct Noise {
    uint32_t state;
    constexpr int next()
    {
        state = state * 1664525u + 1013904223u;
        return int((state >> 24) & 0xFF) - 128;
    }
};

// A triangle of amplitude 1024 over a 16-bit phase.
constexpr int triangle(uint32_t phase)
{
    int p = int(phase & 0xFFFF);
    return p < 0x8000 ? (p >> 4) - 1024 : 1024 - ((p - 0x8000) >> 4);
}

constexpr int8_t clamp8(int v)
{
    return int8_t(v > 127 ? 127 : (v < -128 ? -128 : v));
}

// A hum from hz_from to hz_to (in tenths of a hertz), its amplitude going
// from amp_from to amp_to out of 127.
constexpr void hum(int8_t *out, std::size_t n, int hz_from, int hz_to, int amp_from, int amp_to,
                   uint32_t seed)
{
    Noise noise{seed};
    uint32_t phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int t = int(i * 1024 / n);
        const int hz = hz_from + (hz_to - hz_from) * t / 1024;
        const int amp = amp_from + (amp_to - amp_from) * t / 1024;
        phase += uint32_t(hz) * 65536u / (10u * kRate);
        out[i] = clamp8(triangle(phase) * amp / 1024 + noise.next() * amp / 1024);
    }
}

// The running motor: a whole number of cycles, so the loop has no seam.
constexpr void motor_loop(int8_t *out, std::size_t n)
{
    Noise noise{0x5EED0002u};
    for (std::size_t i = 0; i < n; ++i) {
        const auto phase = uint32_t(uint64_t(i) * 10u * 65536u / n);
        out[i] = clamp8(triangle(phase) * 56 / 1024 + noise.next() / 16);
    }
}

// A click: a tone of hz with noise, decaying to nothing over n samples.
constexpr void click(int8_t *out, std::size_t n, int hz, int amp, uint32_t seed)
{
    Noise noise{seed};
    uint32_t phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto left = int64_t(n - i);
        const int a = int(int64_t(amp) * left * left / (int64_t(n) * int64_t(n)));
        phase += uint32_t(hz) * 65536u / kRate;
        out[i] = clamp8((triangle(phase) * a / 1024 + noise.next() * a / 256) / 2);
    }
}

constexpr std::array<int8_t, kTotal> synthesise()
{
    std::array<int8_t, kTotal> all{};
    int8_t *p = all.data();
    hum(p, lengths[DRIVE_SOUND_SAMPLE_MOTOR_START], 80, 500, 8, 56, 0x5EED0001u);
    p += lengths[DRIVE_SOUND_SAMPLE_MOTOR_START];
    motor_loop(p, lengths[DRIVE_SOUND_SAMPLE_MOTOR_LOOP]);
    p += lengths[DRIVE_SOUND_SAMPLE_MOTOR_LOOP];
    p += lengths[DRIVE_SOUND_SAMPLE_SILENCE];  // stays 0
    click(p, lengths[DRIVE_SOUND_SAMPLE_STEP_OUTER], 900, 120, 0x5EED0003u);
    p += lengths[DRIVE_SOUND_SAMPLE_STEP_OUTER];
    click(p, lengths[DRIVE_SOUND_SAMPLE_STEP_INNER], 1100, 110, 0x5EED0004u);
    p += lengths[DRIVE_SOUND_SAMPLE_STEP_INNER];
    click(p, lengths[DRIVE_SOUND_SAMPLE_BUMP], 140, 127, 0x5EED0005u);
    p += lengths[DRIVE_SOUND_SAMPLE_BUMP];
    hum(p, lengths[DRIVE_SOUND_SAMPLE_MOTOR_STOP], 500, 30, 56, 0, 0x5EED0006u);
    return all;
}

constexpr std::array<int8_t, kTotal> samples = synthesise();

static_assert(samples[lengths[0] + lengths[1]] == 0, "the silence sample is one zero byte");

}  // namespace

std::span<const int8_t> drive_sound_sample(drive_sound_sample_t which)
{
    std::size_t start = 0;
    for (int i = 0; i < int(which); ++i) {
        start += lengths[std::size_t(i)];
    }
    return {samples.data() + start, lengths[std::size_t(which)]};
}
