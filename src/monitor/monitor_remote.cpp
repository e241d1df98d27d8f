// What the two remote monitors share.
#include "monitor/monitor_remote.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

#include "framework/core/log.h"
#include "framework/net/socket.h"

// True for 127.x.x.x, ::1 and IPv4 loopback addresses mapped into IPv6. Other address families
// count as not loopback.
bool monitor_remote_is_loopback(const okra_network_socket_address_t *address)
{
    if (address->domain == AF_INET) {
        struct sockaddr_in sin;
        memcpy(&sin, address->address, sizeof sin);
        return (ntohl(sin.sin_addr.s_addr) >> 24) == 127;
    }
    if (address->domain == AF_INET6) {
        struct sockaddr_in6 sin6;
        memcpy(&sin6, address->address, sizeof sin6);
        if (IN6_IS_ADDR_LOOPBACK(&sin6.sin6_addr)) {
            return true;
        }
        return IN6_IS_ADDR_V4MAPPED(&sin6.sin6_addr) && sin6.sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

// Only logs; the listener stays open either way.
void monitor_remote_warn_if_public(const char *service, const okra_network_socket_address_t *address)
{
    if (!monitor_remote_is_loopback(address)) {
        log_warning(LOG_DEFAULT,
                    "The %s listens on a non-loopback address: it has no authentication, so anyone who can "
                    "reach it controls the emulator.",
                    service);
    }
}

void monitor_remote_limit_send(okra_network_socket_t *client)
{
    // Limits how long one send may block on a client that does not read; the send then fails
    // instead of hanging the emulator.
    struct timeval tv {MONITOR_REMOTE_IDLE_SECONDS, 0};
    if (setsockopt(client->sockfd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
        log_warning(LOG_DEFAULT, "monitor_remote_limit_send(): no send time-out for the client: %s",
                    strerror(errno));
    }
}
