// The CMD parallel bus between a RAMLink in the computer and CMD HD drives
// on units 8 to 11: one data byte and one handshake byte per side, the bus
// carrying the AND of every side that takes part (bit 0 of its handshake
// byte). Handshake line bits are 4 to 7; bit 5 is the computer's strobe and
// bit 7 the drives' acknowledge.
#pragma once

#include <cstdint>

typedef struct cmdbus_state_s {
    uint8_t drive_handshake[4];
    uint8_t drive_data[4];
    uint8_t cpu_handshake;
    uint8_t cpu_data;
    uint8_t bus_handshake;
    uint8_t bus_data;
} cmdbus_state_t;

extern cmdbus_state_t cmdbus;

// Recomputes the bus bytes from the sides' bytes.
void cmdbus_update(void);
// The computer wrote its strobe (port B bit 5): now_low and was_low say
// whether it is 0 now and was 0 before. The caller updates the bus next.
void cmdbus_cpu_strobe(int now_low, int was_low);

// Drive side, for the CMD HD of a unit (index 0-3): whether the unit has a
// CMD HD behind it, and its PPI port C output (bit 7 arms the acknowledge,
// bits 6 and 5 go to handshake bits 6 and 4), which applies the acknowledge
// rule against the strobe on the bus; the caller updates the bus next.
void cmdbus_drive_present(unsigned int unit_index, int present);
void cmdbus_drive_set_pc(unsigned int unit_index, uint8_t port_c);
// The acknowledge latch of a unit, and a restored port C and latch (no
// change on the bus).
uint8_t cmdbus_drive_latch(unsigned int unit_index);
void cmdbus_drive_restore(unsigned int unit_index, uint8_t port_c, uint8_t latch);
// Reset and detach of a unit: both its bytes 0xFF, the bus not recomputed.
void cmdbus_drive_release(unsigned int unit_index);
