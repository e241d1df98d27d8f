// The SID front end for up to eight SIDs.
#pragma once

#include <cstdint>

struct snapshot_s;

int sid_resources_init(void);
int sid_cmdline_options_init(int sid_type);
void sid_resources_shutdown(void);
void sid_reset(void);
int sid_set_engine_model(int engine, int model);
void sid_set_machine_parameter(long clock_rate);
int sid_snapshot_write_module(struct snapshot_s *s);
int sid_snapshot_read_module(struct snapshot_s *s);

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

// The SID front end's ends of machine_sid_calculate_samples and
// machine_sid_enable.
int sid_engine_calculate_samples(void **psid, int16_t *pbuf, int nr, int sound_output_channels,
                                 int sound_chip_channels, uint64_t *delta_t);
void sid_sound_enable(int flag);
