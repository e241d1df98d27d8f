// The SID front end. No SID is emulated yet: reads give an idle bus, stores
// are dropped and no samples are produced.
#include "sound/sid.h"

int sid_resources_init(void)
{
    return 0;
}

int sid_cmdline_options_init(int sid_type)
{
    (void)sid_type;
    return 0;
}

void sid_resources_shutdown(void)
{
}

void sid_reset(void)
{
}

int sid_set_engine_model(int engine, int model)
{
    (void)engine;
    (void)model;
    return 0;
}

void sid_set_machine_parameter(long clock_rate)
{
    (void)clock_rate;
}

int sid_snapshot_write_module(struct snapshot_s *s)
{
    (void)s;
    return 0;
}

int sid_snapshot_read_module(struct snapshot_s *s)
{
    (void)s;
    return 0;
}

uint8_t sid_read(uint16_t addr)
{
    (void)addr;
    return 0;
}

uint8_t sid_peek(uint16_t addr)
{
    (void)addr;
    return 0;
}

void sid_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
}

int sid_dump(void)
{
    return 0;
}

#define OKRA_SID_HANDLERS(n)                                 \
    uint8_t sid##n##_read(uint16_t addr) { return sid_read(addr); } \
    uint8_t sid##n##_peek(uint16_t addr) { return sid_peek(addr); } \
    void sid##n##_store(uint16_t addr, uint8_t value) { sid_store(addr, value); } \
    int sid##n##_dump(void) { return sid_dump(); }
OKRA_SID_HANDLERS(2)
OKRA_SID_HANDLERS(3)
OKRA_SID_HANDLERS(4)
OKRA_SID_HANDLERS(5)
OKRA_SID_HANDLERS(6)
OKRA_SID_HANDLERS(7)
OKRA_SID_HANDLERS(8)

int sid_engine_calculate_samples(void **psid, int16_t *pbuf, int nr, int sound_output_channels,
                                 int sound_chip_channels, uint64_t *delta_t)
{
    (void)psid, (void)pbuf, (void)sound_output_channels, (void)sound_chip_channels, (void)delta_t;
    (void)nr;
    return 0;
}

void sid_sound_enable(int flag)
{
    (void)flag;
}
