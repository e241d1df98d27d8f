// The tape-port real-time clock (device id 2): a PCF8583 on the cassette
// lines. The motor line drives the chip's data line (inverted), the write
// line its clock line; the chip's data output reaches the sense line while
// the motor output is off.
#pragma once

int tape_rtc_resources_init(void);
