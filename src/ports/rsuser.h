// The user-port RS232 interface.
#pragma once

#include <cstdint>

// Takes the clock rate and two callbacks, and later rate changes.
void rsuser_init(long cycles_per_sec, void (*start_bit_trigger)(void),
                 void (*byte_rx_func)(uint8_t byte));
void rsuser_change_timing(long cycles_per_sec);
