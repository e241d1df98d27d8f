// The DS1202/DS1302 serial clock: a calendar in BCD and 32 bytes of RAM,
// reached over a chip-enable line, a clock line and a data line. A command
// byte, then data, least significant bit first: bits go in on rising clock
// edges and come out on falling ones. The DS1302 adds a trickle-charge
// register.
#pragma once

#include <cstdint>
#include <ctime>

struct snapshot_s;

typedef struct rtc_ds1202_1302_s rtc_ds1202_1302_t;

// RAM, clock bytes and offset come from "okra.rtc" under the device name
// when there. `type` is 1202 or 1302.
rtc_ds1202_1302_t *ds1202_1302_init(const char *device, int type);
// With `save`, changed RAM, clock bytes or offset go to "okra.rtc".
void ds1202_1302_destroy(rtc_ds1202_1302_t *rtc, int save);
void ds1202_1302_set_lines(rtc_ds1202_1302_t *rtc, unsigned int ce_line,
                           unsigned int sclk_line, unsigned int input_bit);
uint8_t ds1202_1302_read_data_line(rtc_ds1202_1302_t *rtc);
void ds1202_1302_reset(rtc_ds1202_1302_t *rtc);
// The clock block's read value: with `latched` 0 `t` is an offset to the
// host time, with 1 an absolute time (and the weekday uses the halted day
// offset).
uint8_t ds1202_1302_read_clock(rtc_ds1202_1302_t *rtc, int address, int64_t t, int latched);
void ds1202_1302_dump(rtc_ds1202_1302_t *rtc);
int ds1202_1302_snapshot_write(rtc_ds1202_1302_t *rtc, struct snapshot_s *s);
int ds1202_1302_snapshot_read(rtc_ds1202_1302_t *rtc, struct snapshot_s *s);
