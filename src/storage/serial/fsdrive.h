// The bridge routines between the bus and a device's operations: the OPEN
// name collection per channel, command bytes, and the "FSDRIVE" snapshot
// module holding the name buffer.
#pragma once

#include <cstdint>

#include "storage/serial/serialbus.h"

struct snapshot_s;

void fsdrive_init(void);
void fsdrive_open(unsigned int device, uint8_t secondary);
void fsdrive_close(unsigned int device, uint8_t command, serial_bus_status_t st);
void fsdrive_listentalk(unsigned int device, uint8_t command, serial_bus_status_t st);
void fsdrive_unlisten(unsigned int device, uint8_t command, serial_bus_status_t st);
void fsdrive_untalk(unsigned int device, uint8_t command, serial_bus_status_t st);
void fsdrive_write(unsigned int device, uint8_t secondary, uint8_t data, serial_bus_status_t st);
uint8_t fsdrive_read(unsigned int device, uint8_t secondary, serial_bus_status_t st);
void fsdrive_reset(void);

int fsdrive_snapshot_write_module(struct snapshot_s *s);
int fsdrive_snapshot_read_module(struct snapshot_s *s);
