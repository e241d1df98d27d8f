// What the short bus's entry points share with its two devices.
#pragma once

#include <cstdint>

// The resource and option calls set a device up, and register and unregister follow the
// cartridge's attach and detach. Only the DigiMAX has snapshot calls; the ETFE's enabled state is
// what makes a snapshot refuse.
struct snapshot_s;

int shortbus_digimax_resources_init(void);
int shortbus_digimax_cmdline_options_init(void);
void shortbus_digimax_resources_shutdown(void);
void shortbus_digimax_register(void);
void shortbus_digimax_unregister(void);
bool shortbus_digimax_enabled(void);
int shortbus_digimax_write_snapshot(struct snapshot_s *s);
int shortbus_digimax_read_snapshot(struct snapshot_s *s);

int shortbus_etfe_resources_init(void);
int shortbus_etfe_cmdline_options_init(void);
void shortbus_etfe_resources_shutdown(void);
void shortbus_etfe_register(void);
void shortbus_etfe_unregister(void);
void shortbus_etfe_reset(void);
bool shortbus_etfe_enabled(void);
