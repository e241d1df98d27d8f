// Printers and the plotter: four printer units, serial devices #4, #5 and #6
// (units 0..2) and the printer on the user port (unit 3). Each unit forwards
// to its selected driver ("ascii", "raw", the MPS family, "nl10", "1520"),
// and every driver hands its characters or dots to the unit's output back
// end ("text": a file or a pipe; "graphics": numbered BMP pages).
#pragma once

#include <cstdint>

// Printer core, called by the machine layer.
int printer_resources_init(void);
int printer_cmdline_options_init(void);
void printer_resources_shutdown(void);
void printer_init(void);
void printer_reset(void);
// Detaches the serial units and completes every unit's page.
void printer_shutdown(void);
// Ends the current page of a unit (0..3); the driver's result.
int printer_formfeed(unsigned int prnr);

// The user-port printer's settings and options (called for the user port).
int printer_userport_resources_init(void);
int printer_userport_cmdline_options_init(void);

// The serial-bus interface of units 0..2, called by the machine's printer
// hooks and by the serial-bus set-up.
int interface_serial_resources_init(void);
int interface_serial_cmdline_options_init(void);
void interface_serial_init(void);
// Attaches every unit enabled by "Printer4".."Printer6"; -1 when one fails.
int interface_serial_late_init(void);
void interface_serial_shutdown(void);

// The user-port printer, user-port device id 1.
int userport_printer_register(void);
// How the printer pulses the FLAG line of the machine's user port.
void userport_printer_set_flag_callback(void (*callback)(uint8_t level));
