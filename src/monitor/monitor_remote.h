// What the two remote monitors share.
#pragma once

struct okra_network_socket_address_s;
struct okra_network_socket_s;

// Seconds a client may leave a request half sent, or leave its answers
// unread, before it is dropped: a client that stalls must not hold the
// machine for ever.
#define MONITOR_REMOTE_IDLE_SECONDS 3

// Neither server asks a client who it is: bound to an address other than
// the loopback one, anyone who reaches it drives the emulator. Logs a
// warning then.
void monitor_remote_warn_if_public(const char *service, const struct okra_network_socket_address_s *address);
// True for 127.0.0.0/8, ::1 and IPv4-mapped loopback addresses.
bool monitor_remote_is_loopback(const struct okra_network_socket_address_s *address);
// Makes a send to the accepted client fail (EAGAIN) once it has moved
// nothing for MONITOR_REMOTE_IDLE_SECONDS.
void monitor_remote_limit_send(struct okra_network_socket_s *client);
