// TCP sockets for every networked part of the program (the remote monitors,
// network play, RS232 over TCP): address texts made into address handles,
// listening and connecting sockets, send and receive with the broken-pipe
// signal ignored, and readiness tests. Handles come from two fixed pools of
// 16; the pools are changed only under the main lock.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

typedef struct okra_network_socket_address_s {
    int used;
    int domain;    // AF_INET or AF_INET6
    int protocol;  // IPPROTO_TCP
    int len;       // bytes of `address` in use
    alignas(8) uint8_t address[108];  // sockaddr_in or sockaddr_in6
} okra_network_socket_address_t;

typedef struct okra_network_socket_s {
    int sockfd;
    okra_network_socket_address_t address;
    int used;
} okra_network_socket_t;

okra_network_socket_address_t *okra_network_address_generate(const char *address_string, uint16_t port);
int okra_network_address_generate_ipv4(okra_network_socket_address_t *address, const char *address_string,
                                        uint16_t port);
void okra_network_address_close(okra_network_socket_address_t *address);

okra_network_socket_t *okra_network_server(const okra_network_socket_address_t *address);
okra_network_socket_t *okra_network_client(const okra_network_socket_address_t *address);
okra_network_socket_t *okra_network_accept(okra_network_socket_t *sockfd);
int okra_network_socket_close(okra_network_socket_t *sockfd);

ssize_t okra_network_send(okra_network_socket_t *sockfd, const void *buffer, size_t buffer_length, int flags);
ssize_t okra_network_receive(okra_network_socket_t *sockfd, void *buffer, size_t buffer_length, int flags);

// Readable sockets: one socket tested without waiting; a list ending with
// NULL after waiting at most 250 ms. -1 on error or for an empty list.
int okra_network_select_poll_one(okra_network_socket_t *readsockfd);
int okra_network_select_multiple(okra_network_socket_t **readsockfd);

int okra_network_get_errorcode(void);

