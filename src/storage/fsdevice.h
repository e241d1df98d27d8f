// The filesystem device: a host directory served as a drive.
#pragma once

int fsdevice_resources_init(void);
int fsdevice_cmdline_options_init(void);
void fsdevice_resources_shutdown(void);
