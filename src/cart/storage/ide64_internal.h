// What the IDE64 module shares with its USB link.
#pragma once

#include <cstdint>

// 0 for V3, 1 or 2 for the V4 boards.
int ide64_version_value(void);
bool ide64_enabled(void);

int ide64_usb_resources_init(void);
void ide64_usb_resources_shutdown(void);
// Empties both buffers, closes the sockets; with `on` (V4 only) listens again.
void ide64_usb_server_setup(int on);
void ide64_usb_close(void);
int ide64_usb_server_setting(void);

// Registers 0 (status, $DE5E) and 1 (data, $DE5D); *answered as the I/O source takes it.
uint8_t ide64_usb_read(uint16_t reg, int *answered);
uint8_t ide64_usb_peek(uint16_t reg);
void ide64_usb_store(uint16_t reg, uint8_t value);
