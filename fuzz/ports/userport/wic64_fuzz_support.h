// The WiC64 fuzz targets' shared set-up (wic64_fuzz_support.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace wic64_fuzz {

// The machine without network; the WiC64's settings fixed.
void start(void);
// The modem unplugged and plugged in again: a fresh device for each input.
void plug_in(void);
// Moves the main CPU clock on, running the alarms that fall due.
void run(uint64_t cycles);
// Bytes out with PA2 high, then time for the command to run.
void send(const uint8_t *data, size_t size);
// PA2 low and the reply read, at most `limit` bytes; the bytes read.
size_t receive(size_t limit);

}  // namespace wic64_fuzz
