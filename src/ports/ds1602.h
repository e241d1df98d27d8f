// The DS1602 elapsed-time counter, as far as the BBRTC needs it: a 32-bit
// seconds counter over the host clock plus an offset, reached through a
// reset line, a clock line and a data line.  A command byte, least
// significant bit first on rising clock edges, selects: $81 read the
// counter (32 bits out, least significant first, one per falling edge),
// $80 write it (32 bits in on rising edges), $40 clear it.
#pragma once

#include <cstdint>

struct snapshot_s;

typedef struct rtc_ds1602_s rtc_ds1602_t;

// `base`: the host time (seconds since 1970) at which the counter reads 0;
// the offset is loaded from "okra.rtc" under the device name when there.
rtc_ds1602_t *ds1602_init(const char *device, int64_t base);
// With `save`, a changed offset is written to "okra.rtc".
void ds1602_destroy(rtc_ds1602_t *rtc, int save);
void ds1602_set_reset_line(rtc_ds1602_t *rtc, int level);
void ds1602_set_clk_line(rtc_ds1602_t *rtc, int level);
void ds1602_set_data_line(rtc_ds1602_t *rtc, int level);
int ds1602_read_data_line(rtc_ds1602_t *rtc);
int ds1602_write_snapshot(rtc_ds1602_t *rtc, struct snapshot_s *s);
int ds1602_read_snapshot(rtc_ds1602_t *rtc, struct snapshot_s *s);
// The host clock (seconds); tests replace it.
extern int64_t (*ds1602_host_time)(void);
