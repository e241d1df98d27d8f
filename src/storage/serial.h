// The serial-bus device table and the KERNAL serial traps.
#pragma once

#include <cstdint>

struct cbmdos_cmd_parse_plus_s;
struct trap_s;
struct vdrive_s;

// One serial-bus device slot (device numbers 0 to 15).
typedef struct serial_s {
    int inuse;
    int isopen[16];  // per-channel state
    int nextbyte;    // transfer state
    int nextok;
    char *name;      // owned copy
    int (*getf)(struct vdrive_s *vdrive, uint8_t *data, unsigned int secondary);
    int (*putf)(struct vdrive_s *vdrive, uint8_t data, unsigned int secondary);
    int (*openf)(struct vdrive_s *vdrive, const uint8_t *name, unsigned int length,
                 unsigned int secondary, struct cbmdos_cmd_parse_plus_s *cmd_parse_ext);
    int (*closef)(struct vdrive_s *vdrive, unsigned int secondary);
    void (*flushf)(struct vdrive_s *vdrive, unsigned int secondary);
    void (*listenf)(struct vdrive_s *vdrive, unsigned int secondary);
    int enabled;     // a device is installed only in an enabled slot
} serial_t;
typedef serial_t serial_device_t;

int serial_resources_init(void);
int serial_cmdline_options_init(void);
void serial_resources_shutdown(void);
// Installs the machine's serial traps; 0 or -1.
int serial_init(const struct trap_s *trap_list);
void serial_set_receive_address(uint16_t address);
void serial_iec_init(void);
void serial_reset(void);
void serial_set_clock(long cycles_per_second);
void serial_shutdown(void);

void serial_channels_init(void);
void serial_channels_shutdown(void);

// The table entry of device number 0..15.
serial_t *serial_device_get(unsigned int unit);

void serial_trap_eof_callback_set(void (*func)(void));
void serial_trap_attention_callback_set(void (*func)(void));

// KERNAL trap handlers of the serial-bus routines: 1 when the trap did the
// routine's work, 0 to run the KERNAL's own code.
int serial_trap_listen(void);
int serial_trap_send_byte(void);
int serial_trap_receive_byte(void);
int serial_trap_ready(void);
