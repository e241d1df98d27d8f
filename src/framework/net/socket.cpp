// TCP sockets over POSIX: two fixed pools of 16 handles (a 16-bit mask of
// taken slots each, the lowest free slot taken first).
#include "framework/net/socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/host/archdep.h"
#include "framework/core/log.h"
#include "framework/host/signals.h"

namespace {

// The masks below are uint16_t and give one bit to a slot, so a larger pool needs wider masks too.
const int POOL_SIZE = 16;
okra_network_socket_address_t address_pool[POOL_SIZE];
okra_network_socket_t socket_pool[POOL_SIZE];
uint16_t address_mask = 0;
uint16_t socket_mask = 0;
bool network_started = false;

// Zeroes the slot before handing it out, so nothing of its previous holder remains. With mask
// 0x0005 slots 0 and 2 are taken, so slot 1 is returned and the mask becomes 0x0007. A full pool
// gives nullptr.
template <typename T>
T *pool_take(T (&pool)[POOL_SIZE], uint16_t &mask)
{
    for (int i = 0; i < POOL_SIZE; ++i) {
        if (!(mask & (1u << i))) {
            mask = static_cast<uint16_t>(mask | (1u << i));
            memset(static_cast<void *>(&pool[i]), 0, sizeof pool[i]);
            pool[i].used = 1;
            return &pool[i];
        }
    }
    return nullptr;
}

// Finds the mask bit from the item's index in the pool. The other fields keep their old contents
// until pool_take zeroes the slot for its next holder.
template <typename T>
void pool_release(T (&pool)[POOL_SIZE], uint16_t &mask, T *item)
{
    item->used = 0;
    ptrdiff_t i = item - pool;
    if (i >= 0 && i < POOL_SIZE) {
        mask = static_cast<uint16_t>(mask & ~(1u << i));
    }
}

// The flag is set after a successful init only, so a failed one is tried again at the next call.
bool network_start(void)
{
    if (!network_started) {
        if (archdep_network_init() != 0) {
            return false;
        }
        network_started = true;
    }
    return true;
}

// The first IPv6 address of a host name, or false.
bool lookup_ipv6(const char *host, struct in6_addr *out)
{
    struct addrinfo hints {};
    // Without a flag asking for mapped addresses, a name that has IPv4 addresses alone finds
    // nothing here; that failure sends okra_network_address_generate to its IPv4 attempt.
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) {
        return false;
    }
    bool ok = false;
    for (struct addrinfo *r = res; r && !ok; r = r->ai_next) {
        if (r->ai_family == AF_INET6 && r->ai_addrlen >= sizeof(struct sockaddr_in6)) {
            *out = reinterpret_cast<struct sockaddr_in6 *>(r->ai_addr)->sin6_addr;
            ok = true;
        }
    }
    // The result list owns the addresses, so the wanted one has been copied out before this.
    freeaddrinfo(res);
    return ok;
}

// Starts from the wildcard address, which a server can bind to listen on all interfaces. A caller
// with a host name overwrites sin6_addr afterwards through as_in6.
void set_ipv6(okra_network_socket_address_t *a, uint16_t port)
{
    struct sockaddr_in6 sin6 {};
    sin6.sin6_family = AF_INET6;
    sin6.sin6_port = htons(port);
    sin6.sin6_addr = in6addr_any;
    memset(a->address, 0, sizeof a->address);
    memcpy(a->address, &sin6, sizeof sin6);
    a->domain = AF_INET6;
    a->protocol = IPPROTO_TCP;
    a->len = static_cast<int>(sizeof sin6);
}

// Meaningful only after set_ipv6 has filled the bytes; the cast relies on the buffer's 8-byte
// alignment.
struct sockaddr_in6 *as_in6(okra_network_socket_address_t *a)
{
    return reinterpret_cast<struct sockaddr_in6 *>(a->address);
}

const struct sockaddr *as_sockaddr(const okra_network_socket_address_t *a)
{
    return reinterpret_cast<const struct sockaddr *>(a->address);
}

// A whole decimal port number, or -1.
long parse_port(const char *text)
{
    // strtol would turn an empty text into 0 with `end` on the terminator, which looks like a
    // valid port.
    if (*text == '\0') {
        return -1;
    }
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    // "6510" gives 6510; "80x" leaves `end` on the x and "65536" exceeds 0xffff, so both give -1.
    if (errno != 0 || *end != '\0' || v < 0 || v > 0xffff) {
        return -1;
    }
    return v;
}

}  // namespace

// Returns 0 on success and 1 on failure. A port in the text wins over the argument:
// "localhost:6510" uses 6510, while a suffix parse_port refuses leaves `port` in force. With no
// host, as in ":6510", the wildcard address stays. The address bytes are filled in at the very
// end, so after a failure they are zero although domain and len are set.
int okra_network_address_generate_ipv4(okra_network_socket_address_t *address, const char *address_string,
                                        uint16_t port)
{
    struct sockaddr_in sin {};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = htonl(INADDR_ANY);
    memset(address->address, 0, sizeof address->address);
    address->domain = AF_INET;
    address->protocol = IPPROTO_TCP;
    address->len = static_cast<int>(sizeof sin);
    if (address_string == nullptr) {
        return 1;
    }
    std::string host(address_string);
    size_t colon = host.find(':');
    if (colon != std::string::npos) {
        long p = parse_port(host.c_str() + colon + 1);
        if (p >= 0) {
            sin.sin_port = htons(static_cast<uint16_t>(p));
        }
        host.resize(colon);
    }
    if (!host.empty()) {
        struct addrinfo hints {};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        struct addrinfo *res = nullptr;
        // getaddrinfo takes names and dotted numbers alike; inet_pton is a second try on the same
        // text when it fails.
        if (getaddrinfo(host.c_str(), nullptr, &hints, &res) == 0 && res != nullptr) {
            if (res->ai_family == AF_INET && res->ai_addrlen < sizeof(struct sockaddr_in)) {
                log_error(LOG_DEFAULT, "gethostbyname() returned an IPv4 address, but the length is wrong: %d",
                          static_cast<int>(res->ai_addrlen));
                freeaddrinfo(res);
                return 1;
            }
            sin.sin_addr = reinterpret_cast<struct sockaddr_in *>(res->ai_addr)->sin_addr;
            freeaddrinfo(res);
        } else if (inet_pton(AF_INET, host.c_str(), &sin.sin_addr) != 1) {
            return 1;
        }
    }
    memcpy(address->address, &sin, sizeof sin);
    return 0;
}

// A prefix fixes the family; without one IPv6 is tried first, then IPv4. NULL or an empty text
// gives the IPv6 wildcard. IPv6 texts go to the lookup whole, so a ":port" suffix is split off on
// the IPv4 path alone. The result occupies a pool slot until okra_network_address_close.
okra_network_socket_address_t *okra_network_address_generate(const char *address_string, uint16_t port)
{
    okra_network_socket_address_t *a = pool_take(address_pool, address_mask);
    if (a == nullptr) {
        return nullptr;
    }
    const char *text = address_string ? address_string : "";
    if (strncmp(text, "ip6://", 6) == 0) {
        set_ipv6(a, port);
        if (text[6] != '\0' && !lookup_ipv6(text + 6, &as_in6(a)->sin6_addr)) {
            okra_network_address_close(a);
            return nullptr;
        }
        return a;
    }
    if (strncmp(text, "ip4://", 6) == 0) {
        if (okra_network_address_generate_ipv4(a, text + 6, port) != 0) {
            okra_network_address_close(a);
            return nullptr;
        }
        return a;
    }
    set_ipv6(a, port);
    if (*text != '\0' && !lookup_ipv6(text, &as_in6(a)->sin6_addr)) {
        // This rewrites the bytes, domain and len that set_ipv6 left, so no IPv6 remainder
        // survives in the handle.
        if (okra_network_address_generate_ipv4(a, text, port) != 0) {
            okra_network_address_close(a);
            return nullptr;
        }
    }
    return a;
}

void okra_network_address_close(okra_network_socket_address_t *address)
{
    if (address) {
        pool_release(address_pool, address_mask, address);
    }
}

// The pool slot is taken last, so a failed socket, bind or listen uses up no handle; each failure
// after socket() closes the descriptor. The address is read during the call only, and the caller
// still has to close it.
okra_network_socket_t *okra_network_server(const okra_network_socket_address_t *address)
{
    if (!network_start()) {
        log_error(LOG_DEFAULT, "okra_network_server(): socket_init() failed");
        return nullptr;
    }
    // Close-on-exec, as every socket here: a helper program started later
    // (a printer pipe, an encoder) must not keep the port bound.
    int fd = socket(address->domain, SOCK_STREAM | SOCK_CLOEXEC, address->protocol);
    if (fd < 0) {
        log_error(LOG_DEFAULT, "okra_network_server(): socket() returned INVALID_SOCKET: %s", strerror(errno));
        return nullptr;
    }
    if (address->domain == AF_INET || address->domain == AF_INET6) {
        int one = 1;
        // Must come before bind: it lets a restarted server take its port again while old
        // connections are still in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    if (bind(fd, as_sockaddr(address), static_cast<socklen_t>(address->len)) != 0) {
        log_error(LOG_DEFAULT, "okra_network_server(): bind() failed: %s", strerror(errno));
        close(fd);
        return nullptr;
    }
    if (listen(fd, 2) != 0) {
        log_error(LOG_DEFAULT, "okra_network_server(): listen() failed: %s", strerror(errno));
        close(fd);
        return nullptr;
    }
    okra_network_socket_t *s = pool_take(socket_pool, socket_mask);
    if (s == nullptr) {
        close(fd);
        return nullptr;
    }
    s->sockfd = fd;
    return s;
}

namespace {

// How long a connect waits for the peer's answer. A host that is not there
// (or drops the request) would otherwise hold the caller, often the user
// interface, for the system's minutes of retries.
constexpr int CONNECT_TIMEOUT_MS = 5000;

// Connects a blocking socket within the time-out; the socket stays blocking.
bool connect_bounded(int fd, const struct sockaddr *to, socklen_t len)
{
    // The old flags are kept so that the last line can put the socket back into blocking mode.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        return false;
    }
    bool ok = connect(fd, to, len) == 0;
    // A non-blocking connect normally reports EINPROGRESS, and the socket turns writable once the
    // attempt has ended, well or badly.
    if (!ok && errno == EINPROGRESS) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(CONNECT_TIMEOUT_MS);
        struct pollfd p = {fd, POLLOUT, 0};
        int n;
        do {
            // The wait is recomputed from a fixed end, so signals cannot stretch it: an
            // interruption after 2000 ms leaves 3000 ms.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            n = poll(&p, 1, left.count() > 0 ? (int)left.count() : 0);
        } while (n < 0 && errno == EINTR);
        int error = 0;
        socklen_t size = sizeof error;
        // A refused connection also wakes poll, so SO_ERROR has to tell success from failure; n is
        // 0 on time-out.
        ok = n == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    // fcntl stands first in the condition so that the flags are restored after a failed connect
    // too.
    return fcntl(fd, F_SETFL, flags) == 0 && ok;
}

}  // namespace

okra_network_socket_t *okra_network_client(const okra_network_socket_address_t *address)
{
    if (!network_start()) {
        return nullptr;
    }
    int fd = socket(address->domain, SOCK_STREAM | SOCK_CLOEXEC, address->protocol);
    if (fd < 0) {
        return nullptr;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Closing the descriptor also abandons an attempt that is still pending after the time-out.
    if (!connect_bounded(fd, as_sockaddr(address), static_cast<socklen_t>(address->len))) {
        close(fd);
        return nullptr;
    }
    okra_network_socket_t *s = pool_take(socket_pool, socket_mask);
    if (s == nullptr) {
        close(fd);
        return nullptr;
    }
    s->sockfd = fd;
    return s;
}

// On a blocking listener this waits until a peer connects; okra_network_select_poll_one can tell
// beforehand whether one is queued. The listener stays open, and the new handle needs its own
// okra_network_socket_close.
okra_network_socket_t *okra_network_accept(okra_network_socket_t *sockfd)
{
    if (sockfd == nullptr) {
        return nullptr;
    }
    okra_network_socket_address_t peer {};
    // Passed in as the buffer's size, it comes back as the size of the peer's address.
    socklen_t len = sizeof peer.address;
    int fd = accept4(sockfd->sockfd, reinterpret_cast<struct sockaddr *>(peer.address), &len, SOCK_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    okra_network_socket_t *s = pool_take(socket_pool, socket_mask);
    if (s == nullptr) {
        // No handle to carry it: the peer sees the connection closed at once.
        close(fd);
        return nullptr;
    }
    s->sockfd = fd;
    // Copies the whole structure, so the fields below must be set after it or they would be zeroed
    // again.
    s->address = peer;
    s->address.used = 1;
    s->address.len = static_cast<int>(len);
    s->address.domain = reinterpret_cast<struct sockaddr *>(peer.address)->sa_family;
    s->address.protocol = IPPROTO_TCP;
    return s;
}

// The slot is freed even when close() reports an error. The pointer must not be used afterwards,
// as pool_take may give the same slot to another connection.
int okra_network_socket_close(okra_network_socket_t *sockfd)
{
    if (sockfd == nullptr) {
        return -1;
    }
    int r = close(sockfd->sockfd);
    pool_release(socket_pool, socket_mask, sockfd);
    return r;
}

// May send fewer bytes than asked; the caller has to go on from the returned count.
ssize_t okra_network_send(okra_network_socket_t *sockfd, const void *buffer, size_t buffer_length, int flags)
{
    signals_pipe_set();
    ssize_t r = send(sockfd->sockfd, buffer, buffer_length, flags | MSG_NOSIGNAL);
    // Saved at once because restoring the signal and logging can both change errno, which
    // okra_network_get_errorcode reads later.
    int err = errno;
    signals_pipe_unset();
    if (r < 0) {
        log_error(LOG_DEFAULT, "okra_network_send: internal error (ret:%zd buffer_length:%zu errno:%d - %s)", r,
                  buffer_length, err, strerror(err));
        errno = err;
        return -1;
    }
    return r;
}

// 0 means the peer has closed its side, when a non-empty buffer was given. Unlike a failed send, a
// failure is not logged here.
ssize_t okra_network_receive(okra_network_socket_t *sockfd, void *buffer, size_t buffer_length, int flags)
{
    signals_pipe_set();
    ssize_t r = recv(sockfd->sockfd, buffer, buffer_length, flags);
    int err = errno;
    signals_pipe_unset();
    errno = err;
    return r;
}

int okra_network_select_poll_one(okra_network_socket_t *readsockfd)
{
    // An fd_set has room for descriptors below FD_SETSIZE; FD_SET on a larger one would write
    // outside it.
    if (readsockfd == nullptr || readsockfd->sockfd < 0 || readsockfd->sockfd >= FD_SETSIZE) {
        return -1;
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(readsockfd->sockfd, &set);
    struct timeval tv {0, 0};
    // 1 means readable, which includes a queued connection on a listener and a closed peer; 0
    // means nothing yet.
    return select(readsockfd->sockfd + 1, &set, nullptr, nullptr, &tv);
}

// Returns how many sockets are ready but not which, as the set is local;
// okra_network_select_poll_one can then test them singly. One descriptor out of range fails the
// whole call.
int okra_network_select_multiple(okra_network_socket_t **readsockfd)
{
    fd_set set;
    FD_ZERO(&set);
    int highest = -1;
    for (okra_network_socket_t **s = readsockfd; s && *s; ++s) {
        if ((*s)->sockfd < 0 || (*s)->sockfd >= FD_SETSIZE) {
            return -1;
        }
        FD_SET((*s)->sockfd, &set);
        if ((*s)->sockfd > highest) {
            highest = (*s)->sockfd;
        }
    }
    if (highest < 0) {
        return -1;
    }
    struct timeval tv {0, 250000};
    return select(highest + 1, &set, nullptr, nullptr, &tv);
}

// Meaningful right after a failed call only, since later library calls may overwrite errno.
int okra_network_get_errorcode(void)
{
    return errno;
}
