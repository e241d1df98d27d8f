// The IDE64's short bus: two optional expansions on the cartridge's edge, a
// four-channel DAC (the Short Bus DigiMAX, "SBDIGIMAX" at "SBDIGIMAXbase")
// and a CS8900a wired as a TFE (the Short Bus ETFE, "SBETFE" at
// "SBETFEbase"). Their settings live apart from the IDE64's; a device is on
// the bus only while its setting is on and the IDE64 is attached. Every entry
// point is called by the IDE64 module.
#pragma once

struct snapshot_s;

int shortbus_resources_init(void);
int shortbus_cmdline_options_init(void);
void shortbus_resources_shutdown(void);
// Attach: the enabled devices' I/O goes on the bus; detach takes it off.
void shortbus_register(void);
void shortbus_unregister(void);
void shortbus_reset(void);
// "SHORTBUS" and, with the DigiMAX on, "SHORTBUSDIGIMAX"; both fail while
// the ETFE is on (it has no snapshot state).
int shortbus_write_snapshot(struct snapshot_s *s);
int shortbus_read_snapshot(struct snapshot_s *s);
void shortbus_digimax_sound_chip_init(void);
