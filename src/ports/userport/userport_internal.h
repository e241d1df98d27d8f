// The user-port framework's calls into the module of its devices.
#pragma once

// Registers the devices of this machine in the order of their ids.
int userport_devices_register(void);
int userport_devices_cmdline_options_init(void);
void userport_devices_shutdown(void);
// The joystick adapters and pads.
int userport_joystick_register(void);
