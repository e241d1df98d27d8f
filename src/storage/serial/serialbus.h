// The bridge between the bus users (KERNAL traps, IEC device emulation, the
// bus library) and the serial-bus device table, and the bus library that
// reads a whole file from a unit.
#pragma once

#include <cstdint>

// Receives each transfer's KERNAL status bits.
typedef void (*serial_bus_status_t)(int status);

// `device` is the address byte (its low four bits name the device), `secondary`
// and `command` the secondary address byte.
void serial_bus_open(unsigned int device, uint8_t secondary);
void serial_bus_close(unsigned int device, uint8_t command, serial_bus_status_t st);
void serial_bus_listen(unsigned int device, uint8_t command, serial_bus_status_t st);
void serial_bus_talk(unsigned int device, uint8_t command, serial_bus_status_t st);
void serial_bus_unlisten(unsigned int device, uint8_t command, serial_bus_status_t st);
void serial_bus_untalk(unsigned int device, uint8_t command, serial_bus_status_t st);
void serial_bus_write(unsigned int device, uint8_t secondary, uint8_t data, serial_bus_status_t st);
uint8_t serial_bus_read(unsigned int device, uint8_t secondary, serial_bus_status_t st);
void serial_bus_reset(void);
void serial_bus_init(void);

// The bus library; `secondary` is 0-15.
void serial_lib_open(unsigned int unit, unsigned int secondary, const uint8_t *name,
                     unsigned int length);
// The byte's status (0 while more bytes follow).
int serial_lib_read(unsigned int unit, unsigned int secondary, uint8_t *data);
int serial_lib_write(unsigned int unit, unsigned int secondary, uint8_t data);
void serial_lib_close(unsigned int unit, unsigned int secondary);
// Loads the file `name` (e.g. "$") over channel 0 into a new buffer (lib_free
// it); the number of bytes, 0 when nothing came.
int serial_lib_directory(unsigned int unit, const char *name, uint8_t **buf);
// Reads or writes one block through a direct-access channel; 0 or -1.
int serial_lib_read_sector(unsigned int unit, unsigned int track, unsigned int sector,
                           uint8_t *buf);
int serial_lib_write_sector(unsigned int unit, unsigned int track, unsigned int sector,
                            uint8_t *buf);
