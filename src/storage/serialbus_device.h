// The per-device switches "BusDevice4" to "BusDevice11" that put a device of
// the serial-bus table on the machine's buses (the IEC lines, and the
// IEEE-488 bus while one is present). Up to two listeners hear every change.
#pragma once

// A listener gets the new value (0 or 1) and the device number; its result
// is ORed into the setter's.
typedef int (*serial_bus_device_listener_t)(int enable, unsigned int device);

// Adds the listener (a second, different one takes the second slot; NULL
// adds none) and registers the settings unless "BusDevice4" exists already.
int serial_bus_device_resources_init(serial_bus_device_listener_t listener);
// Registers "-busdevice4" .. "+busdevice11" unless "-busdevice4" exists.
int serial_bus_device_cmdline_options_init(void);
// The setter of the switches: -1 for a device outside 4-15.
int serial_bus_device_set(int value, unsigned int device);
// The stored switch of a device (0 outside 4-11).
int serial_bus_device_get(unsigned int device);
