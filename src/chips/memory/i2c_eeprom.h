// A 1 KiB serial EEPROM on a two-wire bus that the owner's software drives one
// register write at a time: START and STOP and the data bits are told apart
// by short histories of line samples; the device answers $A0 (write) and $A1
// (read). It ignores the bus until 16 clock pulses with the data line high
// reset it. The contents mirror a 1024-byte image file, written back through
// a temporary file.
#pragma once

#include <cstdint>

void i2c_eeprom_write_lines(int scl, int sda);
int i2c_eeprom_read_data(void);

// 0 (also when no path is given), or -1.
int i2c_eeprom_open_image(const char *path, int rw);
// Writes the contents back when asked and the image may be written; 0 or -1.
int i2c_eeprom_close_image(int write_back);

uint8_t *i2c_eeprom_contents(void);
