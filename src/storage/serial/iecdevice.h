// Serial-bus devices on the real IEC lines: per enabled device 4-15 a state
// machine follows ATN, CLK and DATA with the serial bus's handshakes and
// hands opens, closes and bytes to the device table through the bridge
// (serialbus.h). The "BusDevice4" .. "BusDevice11" settings switch it on.
#pragma once

#include <cstdint>

// Told of every change of a "BusDevice" setting: (value 0/1, device).
typedef int (*serial_bus_device_listener_t)(int enable, unsigned int device);

// Adds the listener (two at most) and registers the settings once.
int serial_bus_device_resources_init(serial_bus_device_listener_t listener);
int serial_bus_device_cmdline_options_init(void);
// The settings' setter: -1 outside 4-15, else the OR of the listeners' results.
int serial_bus_device_set(int value, unsigned int device);

// The IEC listener: switches the emulation of one device; -1 outside 4-15.
int iec_device_enable(int value, unsigned int device);
// Machine start: every device idle, then those switched on are enabled.
void iec_device_init(void);
// Machine reset: enabled devices back to idle with released lines.
void iec_device_reset(void);
void iec_device_set_clock_rate(long cycles_per_second);
// Advances every enabled device up to the main CPU clock.
void iec_device_run(uint64_t clock);
// 1 while any device is enabled.
int iec_device_any_enabled(void);
