// The serial-bus device table and the KERNAL serial traps.
//
// Every device that answers on the serial bus without a processor of its own
// (virtual drive, filesystem device, printers) is one of 16 slots, one per
// device number. A slot's type says whether anything may be installed there;
// machine_bus_device_attach fills in the six operations. The KERNAL traps turn
// LISTEN, TALK, secondary addresses, bytes and UNLISTEN into calls of the
// bridge (serialbus.h), which calls the slot's operations.
#pragma once

#include <cstdint>

struct cbmdos_cmd_parse_plus_s;
struct trap_s;
struct vdrive_s;

// Device kinds of a slot.
#define SERIAL_DEVICE_NONE 0     // nothing can be installed
#define SERIAL_DEVICE_FS 1       // filesystem device
#define SERIAL_DEVICE_REAL 2     // a host adapter (not available)
#define SERIAL_DEVICE_VIRT 4     // virtual drive, or a device 0-7

// KERNAL STATUS bits the operations return.
#define SERIAL_ERROR 0x80        // device not present
#define SERIAL_EOF 0x40
#define SERIAL_READ_TIMEOUT 0x02
#define SERIAL_WRITE_TIMEOUT 0x01

// One slot (device numbers 0 to 15). The first argument of every operation
// is the unit's virtual drive for device numbers 8 and above, else NULL.
typedef struct serial_s {
    int inuse;       // 1 while a device is installed
    int isopen[16];  // per channel: 0 closed, 1 collecting its name, 2 open
    char *name;      // owned copy
    int (*getf)(struct vdrive_s *vdrive, uint8_t *data, unsigned int secondary);
    int (*putf)(struct vdrive_s *vdrive, uint8_t data, unsigned int secondary);
    int (*openf)(struct vdrive_s *vdrive, const uint8_t *name, unsigned int length,
                 unsigned int secondary, struct cbmdos_cmd_parse_plus_s *cmd_parse_ext);
    int (*closef)(struct vdrive_s *vdrive, unsigned int secondary);
    void (*flushf)(struct vdrive_s *vdrive, unsigned int secondary);
    void (*listenf)(struct vdrive_s *vdrive, unsigned int secondary);
    uint8_t nextbyte[16];  // last byte fetched per channel
    uint8_t nextok[16];
    int type;              // SERIAL_DEVICE_*
    uint8_t ieee_nextbyte[16];  // bytes fetched ahead by the IEEE-488 entries
    uint8_t ieee_nextok[16];
    int ieee_status[16];
} serial_t;
typedef serial_t serial_device_t;

int serial_resources_init(void);
int serial_cmdline_options_init(void);
void serial_resources_shutdown(void);

// Installs the machine's serial traps (the table ends with a row without a
// name), replacing those of an earlier table; then starts the printers'
// serial interfaces. 0, or -1 when those fail.
int serial_traps_init(const struct trap_s *trap_list);
void serial_traps_remove(void);
void serial_traps_install(void);
// Where the receive trap stores a byte ($A4 on the 64).
void serial_iec_receive_address_set(uint16_t address);
void serial_iec_init(void);
// A machine reset: every channel open on a virtual device is closed.
void serial_reset(void);
void serial_set_clock(long cycles_per_second);
void serial_shutdown(void);

void serial_channels_init(void);
void serial_channels_shutdown(void);

// The slot of device number 0..15 (the number is taken modulo 16).
serial_t *serial_device_get(unsigned int unit);
int serial_device_type_get(unsigned int unit);
void serial_device_type_set(int type, unsigned int unit);
// Records the attach layer's back-end number of a unit.
void serial_device_set_backend(int value, unsigned int unit);
void serial_devices_detach_all(void);
// No host serial-bus adapter is supported: enabling answers -1.
int serial_realdevice_enable(void);
void serial_realdevice_disable(void);

void serial_trap_eof_callback_set(void (*func)(void));
void serial_trap_attention_callback_set(void (*func)(void));
// A true drive serves the unit: its traps let the KERNAL code run.
void serial_truedrive_set(unsigned int unit, int flag);

// KERNAL trap handlers of the serial-bus routines: 1 when the trap did the
// routine's work, 0 to run the KERNAL's own code.
int serial_trap_attention(void);
int serial_trap_send(void);
int serial_trap_receive(void);
int serial_trap_ready(void);
