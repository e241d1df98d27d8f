// The drive noises as a sound chip. Each unit has a motor voice and a step
// voice, each a position in the built-in samples; a position that runs off
// its sample moves on to the one that follows it, and the silence sample
// holds it. The positions advance at 44100 Hz whatever the output rate.
#include "drive/core/drivesound.h"

#include <array>
#include <cstddef>

#include "framework/settings/cmdline.h"
#include "framework/settings/resources.h"
#include "sound/sound.h"

namespace {

constexpr int kUnits = 4;
constexpr int kSampleRate = 44100;
constexpr int kMotorGain = 10;

// The offset has to stay below the length of the current sample, because byte() indexes it
// unchecked. start() and advance() keep to this by going back to 0 whenever the sample changes.
struct Voice {
    drive_sound_sample_t sample = DRIVE_SOUND_SAMPLE_SILENCE;
    std::size_t offset = 0;

    int8_t byte() const { return drive_sound_sample(sample)[offset]; }
    bool silent() const { return sample == DRIVE_SOUND_SAMPLE_SILENCE; }
    void start(drive_sound_sample_t s)
    {
        sample = s;
        offset = 0;
    }
    void advance()
    {
        if (silent()) {
            return;
        }
        // With the 8101 bytes of the motor start, offset 8100 is the last one played; the next
        // advance falls through to the loop at offset 0.
        if (++offset < drive_sound_sample(sample).size()) {
            return;
        }
        offset = 0;
        // The loop follows itself, so a running motor sounds until another event replaces it.
        // Steps, bumps and the motor stop end in silence.
        if (sample == DRIVE_SOUND_SAMPLE_MOTOR_START || sample == DRIVE_SOUND_SAMPLE_MOTOR_LOOP) {
            sample = DRIVE_SOUND_SAMPLE_MOTOR_LOOP;
        } else {
            sample = DRIVE_SOUND_SAMPLE_SILENCE;
        }
    }
};

struct Unit {
    Voice motor;
    Voice step;
    int motor_gain = kMotorGain;
    int step_gain = 0;
};

std::array<Unit, kUnits> units;
// The part of a 44100 Hz tick left over from the last frame, carried from one buffer to the next
// so that the pitch does not drift.
int accumulator = 0;
int output_rate = kSampleRate;
uint16_t base_offset = 0;
bool registered = false;

// Settings.
int emulation = 0;
int volume = 1000;

int set_emulation(int value, void *)
{
    emulation = value != 0;
    return 0;
}

// A value out of range is refused and the old volume stays.
int set_volume(int value, void *)
{
    if (value < 0 || value > 4000) {
        return -1;
    }
    volume = value;
    return 0;
}

const resource_int_t resources_int[] = {
    {"DriveSoundEmulation", 0, RES_SHARING_LOCAL, 0, &emulation, set_emulation, nullptr},
    {"DriveSoundEmulationVolume", 1000, RES_SHARING_LOCAL, 1000, &volume, set_volume, nullptr},
    RESOURCE_INT_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-drivesound", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "DriveSoundEmulation", (resource_value_t)1, nullptr, "Enable sound emulation of disk drives",
     nullptr},
    {"+drivesound", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "DriveSoundEmulation", (resource_value_t)0, nullptr,
     "Disable sound emulation of disk drives", nullptr},
    {"-drivesoundvolume", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
     "DriveSoundEmulationVolume", nullptr, "<Volume>",
     "Set volume for disk drive sound emulation (0-4000)", nullptr},
    CMDLINE_LIST_END};

int chip_init(sound_t *, int speed, int)
{
    output_rate = speed;
    return 1;
}

int chip_calculate(sound_t **, int16_t *buf, int nr, int channels, int, uint64_t *)
{
    drive_sound_calculate(buf, nr, channels, output_rate);
    return nr;
}

int chip_cycle_based(void)
{
    return 0;
}

int chip_channels(void)
{
    return 1;
}

sound_chip_t drive_sound_chip = {nullptr,         chip_init, nullptr, chip_calculate, nullptr,
                                 nullptr,         nullptr,   chip_cycle_based, chip_channels,
                                 0};

// Samples up to now are generated before a voice changes.
void catch_up(void)
{
    // Until the chip is registered, base_offset has not been assigned by sound_chip_register.
    if (registered) {
        sound_store(base_offset, 0, 0);
    }
}

bool unit_ok(unsigned int dnr)
{
    return dnr < kUnits;
}

}  // namespace

int drive_sound_resources_init(void)
{
    return resources_register_int(resources_int);
}

int drive_sound_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

// Motor gain, accumulator and registration survive a reset.
void drive_sound_reset(void)
{
    for (Unit &u : units) {
        u.motor = Voice{};
        u.step = Voice{};
        u.step_gain = 0;
    }
    drive_sound_chip.chip_enabled = 0;
}

void drive_sound_init(void)
{
    drive_sound_reset();
    // A second call resets the voices but keeps the first registration and its offset.
    if (!registered) {
        base_offset = sound_chip_register(&drive_sound_chip);
        registered = true;
    }
    for (Unit &u : units) {
        u.motor_gain = kMotorGain;
    }
}

void drive_sound_event(int event, unsigned int dnr)
{
    // set_emulation leaves the chip's flag alone, so switching the setting off is noticed here or
    // at the next head step.
    if (!emulation) {
        drive_sound_chip.chip_enabled = 0;
        return;
    }
    if (!unit_ok(dnr)) {
        return;
    }
    // This must come before start(), or the time before the event would be rendered with the new
    // sample.
    catch_up();
    if (event == DRIVE_SOUND_MOTOR_ON) {
        units[dnr].motor.start(DRIVE_SOUND_SAMPLE_MOTOR_START);
    } else if (event == DRIVE_SOUND_MOTOR_OFF) {
        units[dnr].motor.start(DRIVE_SOUND_SAMPLE_MOTOR_STOP);
    } else {
        return;
    }
    drive_sound_chip.chip_enabled = 1;
}

void drive_sound_head(int old_half_track, int step, unsigned int dnr)
{
    if (!emulation) {
        drive_sound_chip.chip_enabled = 0;
        return;
    }
    if (!unit_ok(dnr)) {
        return;
    }
    catch_up();
    Unit &u = units[dnr];
    // Outer tracks are louder: a step from half track 2 gets 98, one from 70 gets 30. A step sound
    // still playing takes the new gain too.
    u.step_gain = 100 - old_half_track;
    if (step == -1 && old_half_track == 2) {
        // The head hits its stop; a bump during a step sound is not heard.
        if (u.step.silent()) {
            u.step.start(DRIVE_SOUND_SAMPLE_BUMP);
            drive_sound_chip.chip_enabled = 1;
        }
        return;
    }
    // Unlike a bump, a step cuts off whatever the step voice is playing and starts afresh.
    u.step.start(old_half_track < 18 ? DRIVE_SOUND_SAMPLE_STEP_OUTER
                                     : DRIVE_SOUND_SAMPLE_STEP_INNER);
    drive_sound_chip.chip_enabled = 1;
}

int16_t drive_sound_mix(int x, int y)
{
    int r;
    if (x == 0) {
        r = y;
    } else if (y == 0) {
        r = x;
    } else if ((x < 0) != (y < 0)) {
        // Opposite signs pull towards zero, so the plain sum needs no damping.
        r = x + y;
    } else if (x > 0) {
        // Two samples of 16384 give 32768 - 8192 = 24576. The product needs 64 bits: at volume
        // 4000 and step gain 98 a byte of 127 becomes 194468, which times a loud x exceeds an int.
        r = x + y - int(int64_t(x) * y / 32768);
    } else {
        r = x + y + int(int64_t(x) * y / 32768);
    }
    // Loud drives saturate instead of wrapping around.
    return int16_t(r > 32767 ? 32767 : (r < -32768 ? -32768 : r));
}

void drive_sound_calculate(int16_t *buf, int nr, int channels, int rate)
{
    // A rate of 0 would keep the accumulator loop below from ever ending.
    if (rate <= 0) {
        rate = kSampleRate;
    }
    if (channels < 1) {
        channels = 1;
    }
    bool all_silent = false;
    for (int i = 0; i < nr; ++i) {
        int16_t *frame = buf + std::size_t(i) * std::size_t(channels);
        for (const Unit &u : units) {
            // At volume 1000 a motor byte of 56 gives 56 * 10 * 1000 >> 8 = 2187. A silent voice
            // yields 0, which leaves the frame as it was.
            const int m = (u.motor.byte() * u.motor_gain * volume) >> 8;
            const int s = (u.step.byte() * volume * u.step_gain) >> 8;
            for (int c = 0; c < channels; ++c) {
                frame[c] = drive_sound_mix(drive_sound_mix(frame[c], m), s);
            }
        }
        // At 48000 Hz the first frame leaves 44100 and moves nothing; the second reaches 88200,
        // advances once and keeps 40200. At 22050 Hz each frame advances twice.
        accumulator += kSampleRate;
        while (accumulator >= rate) {
            accumulator -= rate;
            bool silent = true;
            for (Unit &u : units) {
                // Tested before the voices move, so the tick that ends the last sample does not
                // count as silent yet.
                silent = silent && u.motor.silent() && u.step.silent();
                u.motor.advance();
                u.step.advance();
            }
            // One silent tick is enough: no voice starts inside this loop, so silence lasts to the
            // end of the buffer. A buffer without a tick leaves the chip on.
            all_silent = all_silent || silent;
        }
    }
    if (all_silent) {
        drive_sound_chip.chip_enabled = 0;
    }
}

int drive_sound_chip_enabled(void)
{
    return drive_sound_chip.chip_enabled;
}
