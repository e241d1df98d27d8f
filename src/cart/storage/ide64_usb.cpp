// The IDE64's FT245 USB FIFO bridged to a TCP server on the host. Output
// bytes collect in a 128-byte buffer and go out in batches, 4000 cycles
// after the first of them or at once when the buffer fills; input comes in
// 256-byte reads. Sends never wait: what the client does not take stays
// queued, so a client that stops reading cannot stall the machine.
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "c64/cpu/maincpu.h"
#include "cart/storage/ide64_internal.h"
#include "framework/core/alarm.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/net/socket.h"
#include "framework/core/util.h"

namespace {

// Moves bytes between the two registers and one TCP client at a time, with all state in the
// variables below. Stores append to tx, which flush() sends when it fills or when the alarm fires;
// register reads call fill(), which receives only once rx is used up. Both paths accept a waiting
// connection when there is no client, and both do nothing on the network while listener is null.
// ide64_usb_server_setup() must therefore have opened the listener before any byte can travel.
constexpr uint64_t kFlushDelay = 4000;
constexpr unsigned int kTxSize = 128;
constexpr unsigned int kRxSize = 256;

okra_network_socket_t *listener;
okra_network_socket_t *client;
uint8_t tx[kTxSize];
unsigned int tx_len;
uint8_t rx[kRxSize];
unsigned int rx_pos, rx_size;
alarm_t *flush_alarm;
int server_on;
char *server_address;

// Takes the pointer by reference and nulls it, so closing twice is harmless and null tests on
// client and listener stay reliable.
void close_socket(okra_network_socket_t *&s)
{
    if (s != nullptr) {
        okra_network_socket_close(s);
        s = nullptr;
    }
}

bool connection_waiting(void)
{
    return listener != nullptr && okra_network_select_poll_one(listener) > 0;
}

void accept_waiting(void)
{
    // While a client is connected, further connections are left waiting on the listener until it
    // is closed.
    if (client == nullptr && connection_waiting()) {
        client = okra_network_accept(listener);
    }
}

// The bytes the client takes without waiting: 0 when its window is full,
// -1 when the connection failed.
ssize_t send_some(okra_network_socket_t *to, const uint8_t *data, size_t len)
{
    struct pollfd p = {to->sockfd, POLLOUT, 0};
    int r = poll(&p, 1, 0);
    // Errors are tested before POLLOUT because poll can report both at once.
    if (r < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
        return -1;
    }
    if (!(p.revents & POLLOUT)) {
        return 0;
    }
    // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE, which would end the process. The
    // result may be less than len.
    ssize_t n = send(to->sockfd, data, len, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
    }
    return n;
}

void drop_sent(ssize_t n)
{
    if (n > 0) {
        // The unsent rest moves to the front, so order is kept: with 100 queued and 40 taken,
        // bytes 40 to 99 become 0 to 59. The ranges can overlap, hence memmove.
        std::memmove(tx, tx + n, tx_len - size_t(n));
        tx_len -= unsigned(n);
    }
}

void rearm(void)
{
    if (flush_alarm == nullptr) {
        return;
    }
    if (tx_len == 0) {
        alarm_unset(flush_alarm);
    } else {
        // Whatever is still queued gets another try 4000 cycles from now, whether the client was
        // slow or absent.
        alarm_set(flush_alarm, maincpu_clock + kFlushDelay);
    }
}

void flush(void)
{
    if (tx_len > 0 && listener != nullptr) {
        accept_waiting();
        if (client != nullptr) {
            ssize_t n = send_some(client, tx, tx_len);
            if (n >= 0) {
                drop_sent(n);
            } else {
                // After a failed send the same bytes are offered to the next waiting client, and
                // unread input from the old one is discarded. If the second send fails too, the
                // queue is dropped.
                close_socket(client);
                rx_pos = rx_size = 0;
                accept_waiting();
                if (client != nullptr) {
                    n = send_some(client, tx, tx_len);
                    if (n >= 0) {
                        drop_sent(n);
                    } else {
                        close_socket(client);
                        accept_waiting();
                        tx_len = 0;
                    }
                }
            }
        }
    }
    rearm();
}

void flush_handler(uint64_t, void *)
{
    flush();
}

// One receive from the client; false when the peer closed or failed.
bool receive_once(void)
{
    int ready = okra_network_select_poll_one(client);
    if (ready == 0) {
        // No data yet counts as success, so a true result does not mean that rx holds a byte.
        return true;
    }
    ssize_t n = ready > 0 ? okra_network_receive(client, rx, kRxSize, 0) : -1;
    if (n > 0) {
        rx_pos = 0;
        rx_size = unsigned(n);
        return true;
    }
    return false;
}

void lost_client(void)
{
    // Called from fill() with rx already used up, so only the output queue and its alarm need
    // clearing. Unlike in flush(), a successor does not receive bytes meant for the lost client.
    close_socket(client);
    accept_waiting();
    if (tx_len > 0) {
        tx_len = 0;
        if (flush_alarm != nullptr) {
            alarm_unset(flush_alarm);
        }
    }
}

void fill(void)
{
    if (rx_pos < rx_size || listener == nullptr) {
        return;
    }
    accept_waiting();
    if (client == nullptr) {
        return;
    }
    if (receive_once()) {
        return;
    }
    lost_client();
    // A successor accepted by lost_client() gets one receive at once. If that fails as well, any
    // third client waits for the next fill().
    if (client != nullptr && !receive_once()) {
        lost_client();
    }
}

bool byte_waiting(void)
{
    return rx_pos < rx_size;
}

// A listener reachable from other hosts is the user's choice; say so.
void warn_if_not_loopback(const okra_network_socket_address_t *a)
{
    bool loopback = true;
    if (a->domain == AF_INET) {
        sockaddr_in in;
        std::memcpy(&in, a->address, sizeof in);
        loopback = (ntohl(in.sin_addr.s_addr) >> 24) == 127;
    } else if (a->domain == AF_INET6) {
        sockaddr_in6 in6;
        std::memcpy(&in6, a->address, sizeof in6);
        loopback = IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr) != 0;
    }
    if (!loopback) {
        log_warning(LOG_DEFAULT, "IDE64 USB: the server on %s accepts connections from other hosts.",
                    server_address);
    }
}

int set_server(int value, void *)
{
    value = value ? 1 : 0;
    // Only a real change restarts the server, so setting the same value again keeps the client.
    // With the module disabled the value is just stored.
    if (value != server_on && ide64_enabled()) {
        ide64_usb_server_setup(value);
    }
    server_on = value;
    return 0;
}

int set_address(const char *value, void *)
{
    if (server_address != nullptr && value != nullptr && std::strcmp(server_address, value) == 0) {
        return 0;
    }
    // The new string must be in place before the restart below, since the setup reads
    // server_address.
    util_string_set(&server_address, value != nullptr ? value : "");
    if (listener != nullptr && ide64_enabled()) {
        ide64_usb_server_setup(server_on);
    }
    return 0;
}

const resource_int_t resources_int[] = {
    {"IDE64USBServer", 0, RES_SHARING_LOCAL, 0, &server_on, set_server, nullptr}, RESOURCE_INT_LIST_END};

const resource_string_t resources_string[] = {
    {"IDE64USBServerAddress", "ip4://127.0.0.1:64245", RES_SHARING_LOCAL, nullptr, &server_address, set_address,
     nullptr},
    RESOURCE_STRING_LIST_END};

}  // namespace

int ide64_usb_resources_init(void)
{
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

void ide64_usb_resources_shutdown(void)
{
    lib_free(server_address);
    server_address = nullptr;
}

int ide64_usb_server_setting(void)
{
    return server_on;
}

void ide64_usb_server_setup(int on)
{
    // Every call starts from a full teardown, so calling it while running is a restart that drops
    // the client and both buffers.
    tx_len = 0;
    rx_pos = rx_size = 0;
    close_socket(client);
    close_socket(listener);
    if (on && ide64_version_value() != 0) {
        if (flush_alarm == nullptr && maincpu_alarm_context != nullptr) {
            flush_alarm = alarm_new(maincpu_alarm_context, "IDE64USBAlarm", flush_handler, nullptr);
        }
        // Without an alarm no listener is opened, as nothing would send a partly filled buffer
        // later.
        if (flush_alarm == nullptr) {
            return;
        }
        if (server_address != nullptr && *server_address != '\0') {
            okra_network_socket_address_t *a = okra_network_address_generate(server_address, 0);
            if (a != nullptr) {
                listener = okra_network_server(a);
                if (listener != nullptr) {
                    warn_if_not_loopback(a);
                }
                okra_network_address_close(a);
            }
        }
        return;
    }
    if (flush_alarm != nullptr) {
        alarm_destroy(flush_alarm);
        flush_alarm = nullptr;
    }
}

void ide64_usb_close(void)
{
    // server_on is left alone, so the setting outlives the close.
    tx_len = 0;
    rx_pos = rx_size = 0;
    close_socket(client);
    close_socket(listener);
    if (flush_alarm != nullptr) {
        alarm_destroy(flush_alarm);
        flush_alarm = nullptr;
    }
}

uint8_t ide64_usb_read(uint16_t reg, int *answered)
{
    fill();
    if (reg & 1) {
        if (byte_waiting()) {
            *answered = 1;
            return rx[rx_pos++];
        }
        *answered = 0;
        return 0;
    }
    // A status read with a full buffer retries the send first, so bit 7 can clear as soon as the
    // client has taken something.
    if (tx_len >= kTxSize) {
        flush();
    }
    *answered = 1;
    // Sampled after flush(), which may have closed or replaced the client.
    bool connected = client != nullptr;
    // Bit 7 set means no room to write, bit 6 nothing to read. A connected client with no input
    // and 10 bytes queued gives 0x40; no client gives 0xC0.
    return uint8_t(((tx_len >= kTxSize || !connected) ? 0x80 : 0) | ((!byte_waiting() || !connected) ? 0x40 : 0));
}

uint8_t ide64_usb_peek(uint16_t reg)
{
    fill();
    if (reg & 1) {
        // Leaves rx_pos where it is, so the byte is still there for the next real read.
        return byte_waiting() ? rx[rx_pos] : 0xff;
    }
    if (tx_len >= kTxSize) {
        flush();
    }
    if (byte_waiting()) {
        return 0;
    }
    return client != nullptr ? 0x40 : 0xc0;
}

void ide64_usb_store(uint16_t reg, uint8_t value)
{
    if (!(reg & 1)) {
        return;
    }
    // With 128 bytes queued the value is not stored, which keeps tx_len within the array; the
    // write only prompts another send.
    if (tx_len >= kTxSize) {
        flush();
        return;
    }
    // Only the first byte arms the alarm, so later ones cannot postpone it: a first byte at cycle
    // 10000 is due out at 14000 even if more arrive at 13000.
    if (tx_len == 0 && flush_alarm != nullptr) {
        alarm_set(flush_alarm, maincpu_clock + kFlushDelay);
    }
    tx[tx_len++] = value;
    if (tx_len == kTxSize) {
        flush();
    }
}
