// RS232 lines on host serial ports, pipes and TCP.
#pragma once

int rs232drv_resources_init(void);
int rs232drv_cmdline_options_init(void);
void rs232drv_resources_shutdown(void);
void rs232drv_init(void);
void rs232drv_reset(void);
