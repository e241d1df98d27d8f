// The two RS232 drivers behind the front end.
#pragma once

#include <cstdint>

#define RS232_NUM_DEVICES 4

// How long a write waits for a device or a peer that takes no more bytes
// before it fails: a command that stopped reading, a line held by flow
// control or a peer that stopped receiving never holds the machine.
#define RS232_WRITE_WAIT_MS 1000
// True when fd takes bytes (or has an error to report) now or within `ms`
// milliseconds.
bool rs232_wait_writable(int fd, int ms);

// The front end's settings.
const char *rs232drv_device_name(int device);
int rs232drv_device_baud(int device);
int rs232drv_device_ip232(int device);

void rs232dev_init(void);
void rs232dev_reset(void);
int rs232dev_open(int device);
void rs232dev_close(int fd);
int rs232dev_putc(int fd, uint8_t b);
int rs232dev_getc(int fd, uint8_t *b);
int rs232dev_set_status(int fd, int status);
int rs232dev_get_status(int fd);
void rs232dev_set_bps(int fd, unsigned int bps);
// The terminal speed for a requested rate.
unsigned int rs232dev_speed_for(int bps);

void rs232net_init(void);
void rs232net_reset(void);
int rs232net_open(int device);
void rs232net_close(int fd);
int rs232net_putc(int fd, uint8_t b);
int rs232net_getc(int fd, uint8_t *b);
int rs232net_set_status(int fd, int status);
int rs232net_get_status(int fd);
void rs232net_set_bps(int fd, unsigned int bps);
