// The text remote monitor over TCP: one client at a time uses the monitor
// as the console does.
#pragma once

#include <sys/types.h>

#include <cstddef>

struct okra_network_socket_s;

int monitor_network_resources_init(void);
int monitor_network_cmdline_options_init(void);
void monitor_network_shutdown(void);

void monitor_network_activate(void);
// Once per frame and while the monitor waits without a client.
void monitor_network_poll(void);
// 1 with *line set (lib_malloc'd) or NULL when none is complete yet; 0 when
// the client went away.
int monitor_network_read_line(char **line);
ssize_t monitor_network_receive(char *buffer, size_t size);
// The length when all bytes were sent, -1 when fewer were, 0 without client.
int monitor_network_send(const char *data, size_t length);
bool monitor_network_is_connected(void);
// A complete line from the client is buffered: reading it needs no wait.
bool monitor_network_line_waiting(void);
// Closes a client that a send failed on, so that the next one is served.
void monitor_network_drop_client(void);
struct okra_network_socket_s *monitor_network_get_client(void);

// Tells the remote client about a CPU JAM; the answer code of machine_jam.
int monitor_network_jam_dialog(const char *format, ...) __attribute__((format(printf, 1, 2)));
