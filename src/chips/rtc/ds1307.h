// DS1307 I2C calendar clock: 8 BCD clock registers and 56 bytes of RAM at
// bus address $68; acts on falling clock edges.
#pragma once

#include <cstdint>

#include "chips/rtc/rtc_i2c.h"

typedef rtc_i2c_t rtc_ds1307_t;

rtc_ds1307_t *ds1307_init(const char *device);
void ds1307_destroy(rtc_ds1307_t *context, int save);
void ds1307_set_clk_line(rtc_ds1307_t *context, uint8_t data);
void ds1307_set_data_line(rtc_ds1307_t *context, uint8_t data);
uint8_t ds1307_read_data_line(rtc_ds1307_t *context);

struct snapshot_s;
int ds1307_write_snapshot(rtc_ds1307_t *context, struct snapshot_s *s);
int ds1307_read_snapshot(rtc_ds1307_t *context, struct snapshot_s *s);
