// The DS1202/DS1302 serial clock chip, as far as the SmartMouse needs it:
// the three-wire protocol (command byte, then data, least significant bit
// first; data in on rising clock edges, data out on falling ones), the seven
// clock registers in BCD over the host clock plus an offset, the
// write-protect register, burst transfers and the chip's RAM.
#pragma once

#include <cstdint>

struct snapshot_s;

typedef struct rtc_ds1202_1302_s rtc_ds1202_1302_t;

// RAM and offset come from "okra.rtc" under the device name when there.
rtc_ds1202_1302_t *ds1202_1302_init(const char *device, int variant);
// With `save`, changed RAM or offset are written to "okra.rtc".
void ds1202_1302_destroy(rtc_ds1202_1302_t *rtc, int save);
void ds1202_1302_set_lines(rtc_ds1202_1302_t *rtc, unsigned int ce_line,
                           unsigned int sclk_line, unsigned int input_bit);
uint8_t ds1202_1302_read_data_line(rtc_ds1202_1302_t *rtc);
int ds1202_1302_snapshot_write(rtc_ds1202_1302_t *rtc, struct snapshot_s *s);
int ds1202_1302_snapshot_read(rtc_ds1202_1302_t *rtc, struct snapshot_s *s);
// The host clock the chip counts from (seconds); tests replace it.
extern int64_t (*ds1202_1302_host_time)(void);
