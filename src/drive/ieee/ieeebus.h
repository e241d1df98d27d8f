// The IEEE-488 bus: the computer side (an interface cartridge), up to four
// IEEE-488 drives on units 8 to 11 and the virtual devices of the serial-bus
// table, with the three-wire handshake run for the virtual devices.
//
// Every line is active low on the wire. Each control line is held as the set
// of sources that assert it (bit 0 the virtual devices, bit 1 the computer,
// bits 2-5 units 8-11); the line is asserted while that set is nonzero.
#pragma once

#include <cstdint>

#define PARALLEL_BUS_DEVICE 0x01
#define PARALLEL_BUS_CPU 0x02

typedef struct parallel_bus_state_s {
    uint8_t atn, dav, ndac, nrfd, eoi;
    // Level of the data lines: the AND of the sources' bytes, so a 1 bit is a
    // released line and the byte on the bus is the complement of this.
    uint8_t data;
    uint8_t source_data[6];  // virtual devices, computer, units 8 to 11
} parallel_bus_state_t;

extern parallel_bus_state_t parallel_bus;

// The lines of one IEEE-488 drive unit: the drive chips change the bus
// through these alone.
typedef struct parallel_bus_drive_ops_s {
    void (*set_data)(uint8_t data);
    void (*set_eoi)(int flag);
    void (*set_dav)(int flag);
    void (*set_ndac)(int flag);
    void (*set_nrfd)(int flag);
} parallel_bus_drive_ops_t;

// One row per unit 8 to 11.
extern const parallel_bus_drive_ops_t parallel_bus_drive_ops[4];

// Computer side: a set takes the source bits to add, a clear the mask of
// bits to keep (the computer passes 2 and 0xfd).
void parallel_bus_set_cpu_data(uint8_t data);
void parallel_bus_set_eoi(uint8_t bits);
void parallel_bus_clear_eoi(uint8_t keep);
void parallel_bus_set_dav(uint8_t bits);
void parallel_bus_clear_dav(uint8_t keep);
void parallel_bus_set_ndac(uint8_t bits);
void parallel_bus_clear_ndac(uint8_t keep);
void parallel_bus_set_nrfd(uint8_t bits);
void parallel_bus_clear_nrfd(uint8_t keep);
void parallel_bus_set_atn(uint8_t bits);
void parallel_bus_clear_atn(uint8_t keep);
// Catches the drive CPUs up to the main clock first, then sets (flag's low
// byte nonzero) or clears the computer's ATN.
void parallel_bus_set_cpu_atn(int flag);
// ATN alone: no handshake, no drive, no catch-up (a port restored from a
// snapshot).
void parallel_bus_set_atn_quiet(uint8_t bits);
void parallel_bus_clear_atn_quiet(uint8_t keep);

// Listener of the "BusDevice%i" switches: -1 for a unit outside 4..15.
int set_ieee_device_enable(int enable, unsigned int unit);
// The virtual devices take part in the handshake while any unit's switch is on.
void parallel_bus_enable(unsigned int unit, int enable);
int parallel_bus_register_resources(void);
int parallel_bus_register_cmdline_options(void);

// What the handshake machine is doing, for the monitor and the tests.
int parallel_bus_handshake_state(void);
const char *parallel_bus_handshake_state_name(void);
int parallel_bus_emulation_on(void);
