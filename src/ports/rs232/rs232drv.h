// The four configured RS232 devices ("RsDevice1".."RsDevice4"): a TCP address
// host:port (optionally speaking IP232 with the modem lines), a host serial
// device, a plain file, or "|command". Handles of host devices carry 0x4000.
#pragma once

#include <cstdint>

int rs232drv_resources_init(void);
int rs232drv_cmdline_options_init(void);
void rs232drv_resources_shutdown(void);
void rs232drv_init(void);
void rs232drv_reset(void);
void rs232drv_shutdown(void);

// Modem lines: get gives bit 0 CTS, 1 DSR, 2 DCD, 3 RI; set takes DTR in bit 1.
int rs232drv_open(int device);
void rs232drv_close(int fd);
int rs232drv_putc(int fd, uint8_t b);
// 1 a byte was read, 0 none, -1 error.
int rs232drv_getc(int fd, uint8_t *b);
int rs232drv_set_status(int fd, int status);
int rs232drv_get_status(int fd);
void rs232drv_set_bps(int fd, unsigned int bps);
