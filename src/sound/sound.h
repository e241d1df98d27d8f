// The sound core: output and recording devices, the sound chips' registry and
// the generation of samples up to the current cycle.
#pragma once

#include <cstddef>
#include <cstdint>

// One instance of a sound chip (opaque to the core).
typedef struct sound_s sound_t;

// A sound chip's descriptor (operation slots of the chip); any slot may be empty.
typedef struct sound_chip_s {
    sound_t *(*open)(uint8_t chipno);
    int (*init)(sound_t *psid, int speed, int cycles_per_sec);
    void (*close)(sound_t *psid);
    int (*calculate_samples)(sound_t **psid, int16_t *pbuf, int nr, int sound_output_channels,
                             int sound_chip_channels, uint64_t *delta_t);
    void (*store)(sound_t *psid, uint16_t addr, uint8_t val);
    uint8_t (*read)(sound_t *psid, uint16_t addr);
    void (*reset)(sound_t *psid, uint64_t cpu_clk);
    int (*cycle_based)(void);
    int (*channels)(void);
    int chip_enabled;
} sound_chip_t;

// An output or recording device.
typedef struct sound_device_s {
    const char *name;
    int (*init)(const char *param, int *speed, int *fragsize, int *fragnr, int *channels);
    int (*write)(int16_t *pbuf, size_t nr);
    int (*dump)(uint16_t addr, uint8_t byte, uint64_t clks);
    int (*flush)(char *state);
    int (*bufferspace)(void);
    void (*close)(void);
    int (*suspend)(void);
    int (*resume)(void);
    int need_attenuation;
    int max_channels;
    bool is_timing_source;
} sound_device_t;

// What a video recorder hands to the "soundmovie" device.
typedef struct soundmovie_buffer_s {
    int16_t *buffer;
    int size;
    int used;
} soundmovie_buffer_t;

typedef struct soundmovie_funcs_s {
    int (*init)(int speed, int channels, soundmovie_buffer_t **buffer);
    int (*encode)(soundmovie_buffer_t *buffer);
    void (*close)(void);
} soundmovie_funcs_t;

// The filter that turns a DAC level into samples.
typedef struct sound_dac_s {
    float output;
    float alpha;
    int value;
} sound_dac_t;

int sound_resources_init(void);
int sound_cmdline_options_init(void);
void sound_resources_shutdown(void);

void sound_init(unsigned int clock_rate, unsigned int ticks_per_frame);
void sound_set_machine_parameter(long clock_rate, long ticks_per_frame);
void sound_set_relative_speed(int speed);
// Registers a chip; the result is the chip's base offset.
uint16_t sound_chip_register(sound_chip_t *chip);
int sound_register_device(const sound_device_t *pdevice);
int sound_device_count(void);
const char *sound_device_name(unsigned int num);

// Asks the next flush to initialise the chips again (a chip's setting changed).
void sound_request_reinit(void);
void sound_store(uint16_t addr, uint8_t val, int chipno);
int sound_read(uint16_t addr, int chipno);
int sound_run(void);
int sound_open(void);
void sound_close(void);
void sound_reset(void);
sound_t *sound_get_psid(unsigned int channel);
int sound_dump(int chipno);

// Writes the samples generated so far; non-zero when the frame pacing may
// sleep (the device does not pace the emulation itself).
int sound_flush(void);
void sound_suspend(void);
void sound_resume(void);
void sound_set_warp_mode(int mode);
void sound_set_speed(int speed);
void sound_stop_recording(void);
int sound_is_recording(void);

void sound_snapshot_prepare(void);
void sound_snapshot_finish(void);

void sound_dac_init(sound_dac_t *dac, int speed);
int sound_dac_calculate_samples(sound_dac_t *dac, int16_t *pbuf, int value, int nr,
                                int sound_output_channels, int channel_select);
// The saturating mix of two samples.
int16_t sound_audio_mix(int ch1, int ch2);

// Hands the callbacks over and asks for the "soundmovie" recording device:
// 0, or -1 when the recording device cannot be set (network play locks it).
int soundmovie_start(soundmovie_funcs_t *funcs);
void soundmovie_stop(void);

// The devices (registered by sound_init).
int sound_init_alsa_device(void);
int sound_init_sdl_device(void);
int sound_init_dummy_device(void);
int sound_init_dump_device(void);
int sound_init_fs_device(void);
int sound_init_wav_device(void);
int sound_init_voc_device(void);
int sound_init_iff_device(void);
int sound_init_aiff_device(void);
int sound_init_mp3_device(void);
int sound_init_movie_device(void);
