// The SID front end for up to eight SIDs.
#pragma once

#include <cstdint>

#include "sound/sound.h"

struct snapshot_s;

#define SID_ENGINE_CSID 1
#define SID_ENGINE_DEFAULT 99
#define SID_MODEL_6581 0
#define SID_MODEL_8580 1
#define SID_MODEL_8580D 2
#define SID_MODEL_DTVSID 3
#define SID_MODEL_DEFAULT 99

// The engine-neutral state of one SID (the extended snapshot modules).
typedef struct sid_snapshot_state_s {
    uint8_t sid_register[32];
    uint8_t bus_value;
    uint32_t bus_value_ttl;
    uint32_t accumulator[3];
    uint32_t shift_register[3];
    uint16_t rate_counter[3];
    uint16_t rate_counter_period[3];
    uint16_t exponential_counter[3];
    uint16_t exponential_counter_period[3];
    uint8_t envelope_counter[3];
    uint8_t envelope_state[3];
    uint8_t hold_zero[3];
    uint8_t envelope_pipeline[3];
    uint8_t shift_pipeline[3];
    uint32_t shift_register_reset[3];
    uint32_t floating_output_ttl[3];
    uint16_t pulse_output[3];
    uint8_t write_pipeline;
    uint8_t write_address;
    uint8_t voice_mask;
} sid_snapshot_state_t;

// The engine table.
typedef struct sid_engine_s {
    sound_t *(*open)(uint8_t *sidstate);
    int (*init)(sound_t *psid, int speed, int cycles_per_sec, int factor);
    void (*close)(sound_t *psid);
    uint8_t (*read)(sound_t *psid, uint16_t addr);
    void (*store)(sound_t *psid, uint16_t addr, uint8_t val);
    void (*reset)(sound_t *psid, uint64_t cpu_clk);
    int (*calculate_samples)(sound_t *psid, int16_t *pbuf, int nr, int interleave,
                             uint64_t *delta_t);
    char *(*dump_state)(sound_t *psid);
    void (*state_read)(sound_t *psid, sid_snapshot_state_t *sid_state);
    void (*state_write)(sound_t *psid, sid_snapshot_state_t *sid_state);
} sid_engine_t;

extern sid_engine_t sidengine;
extern const sid_engine_t csid_hooks;
extern sound_chip_t sid_sound_chip;

int sid_resources_init(void);
int sid_cmdline_options_init(int sid_type);
void sid_resources_shutdown(void);
void sid_reset(void);
int sid_set_engine_model(int engine, int model);
// The engine and model pairs this machine offers, id = engine << 8 | model;
// ended by a row without a name.
typedef struct sid_engine_model_s {
    const char *name;
    int value;
} sid_engine_model_t;
const sid_engine_model_t *sid_get_engine_model_list(void);
bool sid_machine_can_have_extra_sids(void);
int sid_machine_get_max_sids(void);
void sid_set_machine_parameter(long clock_rate);
int sid_snapshot_write_module(struct snapshot_s *s);
int sid_snapshot_read_module(struct snapshot_s *s);
uint8_t *sid_get_siddata(unsigned int channel);
void sid_sound_machine_enable(int enable);
bool sid_select_engine(void);
void sid_state_read(unsigned int channel, sid_snapshot_state_t *sid_state);
void sid_state_write(unsigned int channel, sid_snapshot_state_t *sid_state);
// The window of extra SID n (2..8); set by the address settings' setters.
void sid_set_window(int n, uint16_t start);
// The active engine's state text of an instance (a new string), or none.
char *sid_engine_dump_state(sound_t *psid);

// Register handlers: the main SID, and SIDs 2 to 8.
uint8_t sid_read(uint16_t addr);
uint8_t sid_peek(uint16_t addr);
void sid_store(uint16_t addr, uint8_t value);
int sid_dump(void);
#define OKRA_SID_HANDLERS(n)                       \
    uint8_t sid##n##_read(uint16_t addr);          \
    uint8_t sid##n##_peek(uint16_t addr);          \
    void sid##n##_store(uint16_t addr, uint8_t value); \
    int sid##n##_dump(void);
OKRA_SID_HANDLERS(2)
OKRA_SID_HANDLERS(3)
OKRA_SID_HANDLERS(4)
OKRA_SID_HANDLERS(5)
OKRA_SID_HANDLERS(6)
OKRA_SID_HANDLERS(7)
OKRA_SID_HANDLERS(8)
#undef OKRA_SID_HANDLERS

// The mixer of the SID sound chip.
int sid_sound_machine_calculate_samples(sound_t **psid, int16_t *pbuf, int nr,
                                        int sound_output_channels, int sound_chip_channels,
                                        uint64_t *delta_t);
void sid_mix_free_buffers(void);
