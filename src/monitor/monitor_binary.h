// The binary remote monitor over TCP.
#pragma once

int monitor_binary_resources_init(void);
int monitor_binary_cmdline_options_init(void);
void monitor_binary_shutdown(void);
bool monitor_binary_is_connected(void);
// Tells the remote client about a CPU JAM; the answer code of machine_jam.
int monitor_binary_jam_dialog(const char *format, ...) __attribute__((format(printf, 1, 2)));
