// PCF8583 I2C calendar clock: 16 registers (control, hundredths, BCD time,
// alarm registers) and 240 bytes of RAM at bus address $50; acts on rising
// clock edges. With a non-zero read bit shift a read presents the registers
// as a bit table shifted by that many bit positions.
#pragma once

#include <cstdint>

#include "chips/rtc/rtc_i2c.h"

typedef rtc_i2c_t rtc_pcf8583_t;

rtc_pcf8583_t *pcf8583_init(const char *device, int read_bit_shift);
void pcf8583_destroy(rtc_pcf8583_t *context, int save);
void pcf8583_set_clk_line(rtc_pcf8583_t *context, uint8_t data);
void pcf8583_set_data_line(rtc_pcf8583_t *context, uint8_t data);
uint8_t pcf8583_read_data_line(rtc_pcf8583_t *context);

struct snapshot_s;
int pcf8583_write_snapshot(rtc_pcf8583_t *context, struct snapshot_s *s);
int pcf8583_read_snapshot(rtc_pcf8583_t *context, struct snapshot_s *s);
