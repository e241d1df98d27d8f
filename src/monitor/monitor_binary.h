// The binary remote monitor over TCP: framed little-endian requests and
// responses, and the events stopped, resumed, checkpoint hit and JAM.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct okra_network_socket_s;

int monitor_binary_resources_init(void);
int monitor_binary_cmdline_options_init(void);
void monitor_binary_shutdown(void);

// Once per frame: a waiting request asks for monitor entry, a waiting
// connection is accepted.
void monitor_binary_poll(void);
// Inside the monitor: handles the requests waiting; 1 to go on waiting, 0
// when the client went away or a request leaves the monitor.
int monitor_binary_process(void);
bool monitor_binary_is_connected(void);
struct okra_network_socket_s *monitor_binary_get_client(void);

void monitor_binary_event_stopped(void);
void monitor_binary_event_resumed(void);
// Checkpoint `checknum` was just hit (before the hit is printed).
void monitor_binary_event_checkpoint(int checknum);
// Tells the remote client about a CPU JAM; the answer code of machine_jam.
int monitor_binary_jam_dialog(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The client's byte stream, replaceable so that the request handling can be
// driven without a socket (fuzzing). receive: bytes moved, 0 at the end, -1
// on error; ready: 1 when bytes wait, 0 when none came within the wait.
typedef struct monitor_binary_transport_s {
    ssize_t (*receive)(void *buffer, size_t size);
    ssize_t (*send)(const void *data, size_t size);
    int (*ready)(int wait);
} monitor_binary_transport_t;
// Connects a client on the given stream (NULL disconnects it).
void monitor_binary_attach_transport(const monitor_binary_transport_t *transport);

// Requests the filter refuses are skipped unanswered (the fuzz target keeps
// file writes and resets out this way); NULL lets every request through.
typedef bool (*monitor_binary_filter_t)(uint8_t command, const uint8_t *body, uint32_t length);
void monitor_binary_set_filter(monitor_binary_filter_t filter);

// The largest body a valid request has: memory set of all 64 KiB.
#define MONITOR_BINARY_MAX_BODY (8u + 0x10000u)
