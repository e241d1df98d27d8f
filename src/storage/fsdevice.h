// The filesystem device: a host directory served as a drive.
#pragma once

int fsdevice_resources_init(void);
int fsdevice_cmdline_options_init(void);
void fsdevice_resources_shutdown(void);
// Puts the filesystem device of the unit on the serial bus; 0 or -1.
int fsdevice_attach(unsigned int unit, unsigned int drive, const char *name);
