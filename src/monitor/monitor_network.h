// The text remote monitor over TCP.
#pragma once

int monitor_network_resources_init(void);
int monitor_network_cmdline_options_init(void);
void monitor_network_shutdown(void);
bool monitor_network_is_connected(void);
// Tells the remote client about a CPU JAM; the answer code of machine_jam.
int monitor_network_jam_dialog(const char *format, ...) __attribute__((format(printf, 1, 2)));
