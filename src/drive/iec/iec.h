// The IEC bus lines between the computer and the drives.
#pragma once

#include <cstdint>

// Line bytes: bit 7 DATA, bit 6 CLK, bit 4 ATN; 1 = released.
typedef struct iec_bus_state_s {
    uint8_t device_lines[16];   // line byte driven by each device
    uint8_t device_output[16];  // units 8-11: the drive's complemented port output
    uint8_t device_view;        // bit 0 DATA, bit 2 CLK, bit 7 the computer's ATN out
    uint8_t cpu_lines;          // the computer's own line byte
    uint8_t bus_lines;          // what the computer reads
    uint8_t loopback_port;      // last CIA2 port A value with nothing on the bus
} iec_bus_state_t;

extern iec_bus_state_t iec_bus;

void iec_bus_init(void);
void iec_bus_lines_reset(void);

// Kinds of iec_update_device_enable.
#define IEC_DEVICE_TRUEDRIVE 0
#define IEC_DEVICE_DRIVETYPE 1
#define IEC_DEVICE_IECDEVICE 2
#define IEC_DEVICE_TRAPDEVICE 3

void iec_update_device_enable(int kind, int unit, int on);
// 1 when the device takes part as a true drive.
int iec_device_is_true_drive(int unit);

// The handlers the CIA2 glue calls: the write takes NOT (port A output) and
// the clock; the read gives CLK and DATA in bits 6 and 7.
void iec_cpu_write(uint8_t data, uint64_t clock);
uint8_t iec_cpu_read(uint64_t clock);
void iec_cpu_undump(uint8_t data);
void iec_cpu_quiet_set(uint8_t data);
uint8_t iec_bus_device_view(void);
int iec_bus_set_device_lines(unsigned int device, uint8_t lines);

// A drive's own port write: stores its complemented output and recomputes
// its line byte and the bus.
void iec_drive_output_set(unsigned int dnr, uint8_t output);

// Releases every line of a unit (no drive, or a drive switched off).
void iec_drive_port_default(unsigned int dnr);

void iec_eof_callback_set(void (*func)(void));
void iec_attention_callback_set(void (*func)(void));
