// The IEC bus lines between the computer and the drives.
#pragma once

#include <cstdint>

// Line bytes: bit 7 DATA, bit 6 CLK, bit 4 ATN; 1 = released.
typedef struct iec_bus_state_s {
    uint8_t drv_bus[16];   // per device: its bus byte
    uint8_t drv_data[16];  // per device: its raw port byte
    uint8_t drv_port;      // the drive-side port byte
    uint8_t cpu_bus;       // the computer's bus byte
    uint8_t cpu_port;      // the combined bus byte
} iec_bus_state_t;

extern iec_bus_state_t iec_bus;

void iec_bus_init(void);

// Kinds of iec_update_device_enable.
#define IEC_DEVICE_TRUEDRIVE 0
#define IEC_DEVICE_DRIVETYPE 1
#define IEC_DEVICE_IECDEVICE 2
#define IEC_DEVICE_TRAPDEVICE 3

void iec_update_device_enable(int kind, int unit, int on);

// The handlers the CIA2 glue calls: the write takes NOT (port A output) and
// the clock; the read gives CLK and DATA in bits 6 and 7.
void iec_cpu_write(uint8_t data, uint64_t clock);
uint8_t iec_cpu_read(uint64_t clock);
void iec_cpu_undump(uint8_t data);

void iec_eof_callback_set(void (*func)(void));
void iec_attention_callback_set(void (*func)(void));
