// Printers and the plotter on the serial bus and the user port.
#pragma once

int printer_resources_init(void);
int printer_cmdline_options_init(void);
void printer_resources_shutdown(void);
void printer_init(void);
void printer_reset(void);
void printer_shutdown(void);

// The serial-bus and user-port printer interfaces (called back by the
// machine's printer hooks).
int printer_serial_if_resources_init(void);
int printer_serial_if_cmdline_options_init(void);
int printer_userport_if_resources_init(void);
void printer_serial_if_init(void);
void printer_serial_if_shutdown(void);
