// The user-port RS232 interface (user-port device 2): the KERNAL's
// bit-banged RS232 on PB0/FLAG (receive) and PA2 (transmit) with the modem
// lines on PB1-PB7, or the UP9600 through the CIAs' serial ports.
#pragma once

#include <cstdint>

// The machine's clock rate and its two CIA2 functions: the FLAG edge of a
// start bit, and a byte for the serial data register.
void rsuser_init(long cycles_per_sec, void (*start_bit_trigger)(void),
                 void (*byte_rx_func)(uint8_t byte));
void rsuser_change_timing(long cycles_per_sec);
// Registers the device and its settings and options.
int rsuser_resources_init(void);
int rsuser_cmdline_options_init(void);
