// Machine side of the buses to the drives and the tape deck: the IEC lines of
// CIA2, fast serial ("burst"), the parallel drive cables and the tape port.
#pragma once

#include <cstdint>

#include "drive/iec/iec.h"

// "BurstMod": which CIA's shift register is wired to the drives' fast serial.
#define BURSTMOD_NONE 0
#define BURSTMOD_CIA1 1
#define BURSTMOD_CIA2 2

// Parallel cable kinds (the drives' cable setting).
#define PARALLEL_CABLE_NONE 0
#define PARALLEL_CABLE_STANDARD 1
#define PARALLEL_CABLE_DD3 2
#define PARALLEL_CABLE_FORMEL64 3
#define PARALLEL_CABLE_KIND4 4

// IEC lines.
void iec_cpu_lines_set(uint8_t data);
int iec_cpu_bus_update(void);
void iec_update_ports(void);
void iec_drive_lines_set(uint8_t data, unsigned int unit);
uint8_t iec_drive_port_read(unsigned int unit);
iec_bus_state_t *iec_get_drive_port(void);
void iec_install_bus_update(void);
void iecbus_set_present(int flag);
int iecbus_present(void);
// Bit 0 the IEC bus (always), bit 1 the IEEE-488 bus of an interface cartridge.
int machine_available_buses(void);
// Tests only: buses ORed into the list as if their cartridge were plugged in.
void machine_available_buses_test_set(int buses);
void machine_drive_parallel_port_a_store(uint8_t data, unsigned int unit);
void machine_drive_parallel_port_b_store(uint8_t data, unsigned int unit);
void machine_drive_parallel_port_c_store(uint8_t data, unsigned int unit);

// Fast serial.
int burstmod_set(int mode);
int burstmod_get(void);
void burstmod_cpu_write(uint8_t data);
void burstmod_drive_write(uint8_t data, unsigned int unit);
void burstmod_drive_set_fast(int flag, unsigned int unit);
void burstmod_init(void);

// Parallel cables.
void parallel_cable_cpu_execute(int kind);
uint8_t parallel_cable_cpu_read(int kind, uint8_t data);
void parallel_cable_cpu_write(int kind, uint8_t data);
void parallel_cable_cpu_undump(int kind, uint8_t data);
void parallel_cable_cpu_pulse(int kind);
void parallel_cable_drive_write(int kind, uint8_t data, int handshake, unsigned int unit);
uint8_t parallel_cable_drive_read(int kind, int handshake);
// Registers the standard cable as user-port device 21.
int parallel_cable_userport_register(void);

// Tape port lines (only port 0 is wired).
void machine_trigger_flux_change(int port, unsigned int on);
void machine_set_tape_sense(int port, int sense);
void machine_set_tape_read_in(int port, int val);
void machine_set_tape_write_in(int port, int val);
void machine_set_tape_motor_in(int port, int val);

// Serial-bus layer hooks.
int machine_bus_lib_directory(unsigned int unit, const char *pattern, uint8_t **buf);
int machine_bus_lib_read_sector(unsigned int unit, unsigned int track, unsigned int sector, uint8_t *buf);
int machine_bus_lib_write_sector(unsigned int unit, unsigned int track, unsigned int sector, uint8_t *buf);
int machine_bus_device_type_get(unsigned int unit);
void machine_bus_status_truedrive_set(unsigned int unit, unsigned int enable);
void machine_bus_status_drivetype_set(unsigned int unit, unsigned int enable);
void machine_bus_status_virtualdevices_set(unsigned int unit, unsigned int enable);
void machine_bus_eof_callback_set(void (*func)(void));
void machine_bus_attention_callback_set(void (*func)(void));
void machine_bus_init_machine(void);
