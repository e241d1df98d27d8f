// The DS1602 elapsed-time counter: 32 bits of seconds since a base time,
// reached through a reset line, a clock line and a data line. A command byte,
// least significant bit first on rising clock edges: $81 reads the counter
// (32 bits out on falling edges), $80 and $40 write it (32 bits in on rising
// edges), a clear command zeroes it.
#pragma once

#include <cstdint>
#include <ctime>

struct snapshot_s;

typedef struct rtc_ds1602_s rtc_ds1602_t;

// `base`: the time at which the counter reads 0; the offset is loaded from
// "okra.rtc" under the device name when there.
rtc_ds1602_t *ds1602_init(const char *device, time_t base);
// With `save`, a changed offset is written to "okra.rtc".
void ds1602_destroy(rtc_ds1602_t *rtc, int save);
void ds1602_set_reset_line(rtc_ds1602_t *rtc, int level);
void ds1602_set_clk_line(rtc_ds1602_t *rtc, int level);
void ds1602_set_data_line(rtc_ds1602_t *rtc, int level);
int ds1602_read_data_line(rtc_ds1602_t *rtc);
int ds1602_snapshot_write(rtc_ds1602_t *rtc, struct snapshot_s *s);
int ds1602_snapshot_read(rtc_ds1602_t *rtc, struct snapshot_s *s);
