// The socket layer: address texts, the fixed handle pools, and a connection
// over the loopback interface.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/net/socket.h"

namespace {

// Exercises the socket layer from outside, through return values and the fields of the structs it
// hands out. A test builds an address from text, opens sockets from it and closes what it took,
// since address and socket handles come from pools of 16 and a handle left open would leave fewer
// for later code in the same process. Servers bind to port 0, so the system picks a free port, and
// address_of reads that port back for the client to connect to. Decoded is the readable form of a
// raw address that the comparisons use.
struct Decoded {
    int family = 0;
    unsigned int port = 0;
    std::string host;
};

// Copies the raw bytes into a typed structure instead of casting the pointer, which avoids
// alignment and aliasing trouble. A domain other than AF_INET is read as IPv6. The buffer has room
// for the longest IPv6 text and starts empty, so a failed conversion gives an empty host.
Decoded decode(const okra_network_socket_address_t *a)
{
    Decoded d;
    d.family = a->domain;
    char buf[INET6_ADDRSTRLEN] = "";
    if (a->domain == AF_INET) {
        struct sockaddr_in sin;
        memcpy(&sin, a->address, sizeof sin);
        d.port = ntohs(sin.sin_port);
        inet_ntop(AF_INET, &sin.sin_addr, buf, sizeof buf);
    } else {
        struct sockaddr_in6 sin6;
        memcpy(&sin6, a->address, sizeof sin6);
        d.port = ntohs(sin6.sin6_port);
        inet_ntop(AF_INET6, &sin6.sin6_addr, buf, sizeof buf);
    }
    d.host = buf;
    return d;
}

// The loopback address a listening socket took.
okra_network_socket_address_t *address_of(const okra_network_socket_t *server)
{
    struct sockaddr_in bound;
    socklen_t len = sizeof bound;
    getsockname(server->sockfd, reinterpret_cast<sockaddr *>(&bound), &len);
    std::string text = "ip4://127.0.0.1:" + std::to_string(ntohs(bound.sin_port));
    // The result takes a place in the address pool until the caller closes it.
    return okra_network_address_generate(text.c_str(), 0);
}

}  // namespace

TEST(Socket, AddressTexts)
{
    // Rows are read with a default port of 1234, so 1234 here means that the text gave no usable
    // port: "65x" is refused as a whole, not read as 65. A missing host becomes the any address,
    // and an empty or null text the IPv6 one.
    struct Case {
        const char *text;
        int family;
        unsigned int port;
        const char *host;
    } cases[] = {
        {"ip4://127.0.0.1:6510", AF_INET, 6510, "127.0.0.1"},
        {"ip4://localhost:6510", AF_INET, 6510, "127.0.0.1"},
        {"ip4://127.0.0.1:65x", AF_INET, 1234, "127.0.0.1"},
        {"ip4://127.0.0.1:", AF_INET, 1234, "127.0.0.1"},
        {"ip4://:6502", AF_INET, 6502, "0.0.0.0"},
        {"ip4://10.1.2.3", AF_INET, 1234, "10.1.2.3"},
        {"ip6://", AF_INET6, 1234, "::"},
        {"ip6://::1", AF_INET6, 1234, "::1"},
        {"", AF_INET6, 1234, "::"},
        {nullptr, AF_INET6, 1234, "::"},
        {"192.168.7.9", AF_INET, 1234, "192.168.7.9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        okra_network_socket_address_t *a = okra_network_address_generate(c.text, 1234);
        ASSERT_NE(a, nullptr);
        Decoded d = decode(a);
        EXPECT_EQ(d.family, c.family);
        EXPECT_EQ(d.port, c.port);
        EXPECT_EQ(d.host, c.host);
        // 16 and 28 are the sizes of sockaddr_in and sockaddr_in6.
        EXPECT_EQ(a->len, c.family == AF_INET ? 16 : 28);
        okra_network_address_close(a);
    }
    // The first has a number above 255, the second an IPv4 host behind the IPv6 prefix. Both must
    // give null and not fall back to the any address.
    for (const char *bad : {"ip4://300.1.1.1:80", "ip6://127.0.0.1"}) {
        EXPECT_EQ(okra_network_address_generate(bad, 1), nullptr) << bad;
    }
    // A failed text leaves its handle free: all 16 can still be taken.
    std::vector<okra_network_socket_address_t *> taken;
    // Had a failure above kept its slot, one of the last of these 16 calls would return null.
    for (int i = 0; i < 16; ++i) {
        taken.push_back(okra_network_address_generate("ip4://127.0.0.1:1", 1));
        ASSERT_NE(taken.back(), nullptr);
    }
    for (auto *a : taken) {
        okra_network_address_close(a);
    }
}

TEST(Socket, PoolsHoldSixteenAndReuseTheLowestSlot)
{
    std::vector<okra_network_socket_address_t *> taken;
    for (int i = 0; i < 16; ++i) {
        taken.push_back(okra_network_address_generate("ip4://127.0.0.1:1", 1));
        ASSERT_NE(taken.back(), nullptr);
    }
    // The 17th request must fail cleanly with null while the 16 others stay valid.
    EXPECT_EQ(okra_network_address_generate("ip4://127.0.0.1:1", 1), nullptr);
    okra_network_address_close(taken[3]);
    okra_network_address_close(taken[9]);
    // Slots 3 and 9 are free, and 9 was freed last. Getting 3 back shows that the search starts
    // from the bottom and does not take the latest freed slot.
    okra_network_socket_address_t *again = okra_network_address_generate("ip4://127.0.0.1:1", 1);
    EXPECT_EQ(again, taken[3]);
    taken[3] = again;
    // Slot 9 was closed above and not taken again, so its old pointer must not be closed a second
    // time. The loop below passes null for it instead.
    taken[9] = nullptr;
    for (auto *a : taken) {
        okra_network_address_close(a);
    }

    // Sockets: 16 listening sockets, the 17th fails.
    okra_network_socket_address_t *any = okra_network_address_generate("ip4://127.0.0.1:0", 0);
    // One address serves all the servers, because port 0 gives each of them a port of its own and
    // no two binds clash.
    std::vector<okra_network_socket_t *> servers;
    for (int i = 0; i < 16; ++i) {
        servers.push_back(okra_network_server(any));
        ASSERT_NE(servers.back(), nullptr);
    }
    EXPECT_EQ(okra_network_server(any), nullptr);
    for (auto *s : servers) {
        EXPECT_EQ(okra_network_socket_close(s), 0);
    }
    EXPECT_EQ(okra_network_socket_close(nullptr), -1);
    okra_network_address_close(any);
}

TEST(Socket, ServerClientExchange)
{
    okra_network_socket_address_t *any = okra_network_address_generate("ip4://127.0.0.1:0", 0);
    okra_network_socket_t *server = okra_network_server(any);
    ASSERT_NE(server, nullptr);
    okra_network_socket_address_t *to = address_of(server);

    // On a listening socket, ready means that a connection waits to be accepted: 0 before the
    // client connects, 1 after. The connect completes in the system's queue, so client and server
    // can share one thread.
    EXPECT_EQ(okra_network_select_poll_one(server), 0);
    okra_network_socket_t *client = okra_network_client(to);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(okra_network_select_poll_one(server), 1);
    okra_network_socket_t *peer = okra_network_accept(server);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(decode(&peer->address).host, "127.0.0.1");

    // The list ends at a null pointer, so this one is empty. That is an error, -1, and not the 0
    // that means nothing is ready.
    okra_network_socket_t *none[] = {nullptr};
    EXPECT_EQ(okra_network_select_multiple(none), -1);
    okra_network_socket_t *both[] = {peer, server, nullptr};
    EXPECT_EQ(okra_network_select_multiple(both), 0);
    EXPECT_EQ(okra_network_send(client, "hello", 5, 0), 5);
    EXPECT_EQ(okra_network_select_multiple(both), 1);
    // Zeroed and longer than the five bytes sent, so the received text is terminated for the
    // string comparison.
    char buf[16] = {};
    EXPECT_EQ(okra_network_receive(peer, buf, sizeof buf, 0), 5);
    EXPECT_STREQ(buf, "hello");

    // The peer goes: receive reports 0, and a send to it fails without
    // ending the process through SIGPIPE.
    okra_network_socket_close(client);
    EXPECT_EQ(okra_network_receive(peer, buf, sizeof buf, 0), 0);
    ssize_t sent = 0;
    // The first send after the close can still succeed, because the system learns that the other
    // end is gone only from the answer to it. The loop stops at the first failure, with 50 tries
    // as its bound.
    for (int i = 0; i < 50 && sent >= 0; ++i) {
        sent = okra_network_send(peer, "x", 1, 0);
    }
    EXPECT_EQ(sent, -1);

    okra_network_socket_close(peer);
    okra_network_socket_close(server);
    // Nobody listens there any more.
    EXPECT_EQ(okra_network_client(to), nullptr);
    okra_network_address_close(to);
    okra_network_address_close(any);
}

// A host that never answers: a listening socket whose queue of connections
// nobody accepts is full, and the system drops further connection requests
// without a word, as a host that is not there does. The connect gives up
// after its time-out and reports none, instead of holding the caller for the
// system's minutes of retries.
TEST(Socket, ClientGivesUpOnAHostThatDoesNotAnswer)
{
    okra_network_socket_address_t *any = okra_network_address_generate("ip4://127.0.0.1:0", 0);
    okra_network_socket_t *server = okra_network_server(any);
    ASSERT_NE(server, nullptr);
    okra_network_socket_address_t *to = address_of(server);
    // These connections are complete for the client, though the server never accepts them. They
    // have to stay open, as each one holds a place in the queue.
    std::vector<okra_network_socket_t *> queued;
    okra_network_socket_t *client = nullptr;
    // The first connect that gives up leaves null in client and ends the loop. If all eight
    // succeeded, client would be set and the check below would fail.
    for (int i = 0; i < 8; ++i) {
        client = okra_network_client(to);
        if (client == nullptr) {
            break;
        }
        queued.push_back(client);
    }
    EXPECT_EQ(client, nullptr);
    EXPECT_GE(queued.size(), 1u);  // the queue took the first ones
    for (auto *c : queued) {
        okra_network_socket_close(c);
    }
    okra_network_socket_close(server);
    okra_network_address_close(to);
    okra_network_address_close(any);
}
