// The tape-port real-time clock (device id 2): a PCF8583 on the cassette
// lines, SDA on the motor line, SCL on the write line, read back on sense.
#pragma once

int tape_rtc_resources_init(void);
