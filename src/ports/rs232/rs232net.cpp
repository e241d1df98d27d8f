// The RS232 network driver: a TCP connection per device, optionally speaking
// IP232 (0xFF escapes: 0xFF 0xFF a data byte 0xFF; 0xFF n a modem-line
// message, DTR from us, DCD and RI from the peer).
#include <sys/socket.h>

#include <cerrno>
#include <string>

#include "framework/core/log.h"
#include "framework/net/socket.h"
#include "ports/rs232/rs232_internal.h"

namespace {

struct slot_t {
    bool inuse = false;
    okra_network_socket_t *socket = nullptr;
    int ip232 = 0;
    int dcd = 0, ri = 0, dtr = 0;
    bool escape = false;  // an IP232 0xFF waits for its second byte
};

slot_t slots[RS232_NUM_DEVICES];
log_t net_log = LOG_DEFAULT;

bool slot_ok(int fd, const char *invalid, const char *closed)
{
    if (fd < 0 || fd >= RS232_NUM_DEVICES) {
        log_error(net_log, invalid, fd);
        return false;
    }
    if (!slots[fd].inuse) {
        log_error(net_log, closed, fd);
        return false;
    }
    return true;
}

void drop(slot_t &s)
{
    okra_network_socket_close(s.socket);
    s.socket = nullptr;
}

// Sends the bytes to the peer, waiting a bounded time for room; a peer that
// takes none for that long counts as failed like any other send error: the
// connection is dropped.
int send_bytes(slot_t &s, const uint8_t *data, size_t n)
{
    while (n > 0) {
        ssize_t r = -1;
        errno = EAGAIN;
        if (rs232_wait_writable(s.socket->sockfd, RS232_WRITE_WAIT_MS)) {
            r = okra_network_send(s.socket, data, n, MSG_DONTWAIT);
        }
        if (r <= 0) {
            log_error(net_log, "Error writing: %d.", okra_network_get_errorcode());
            drop(s);
            return -1;
        }
        data += r;
        n -= (size_t)r;
    }
    return 0;
}

int send_byte(int fd, uint8_t b)
{
    if (!slot_ok(fd, "Attempt to write to invalid fd %d.", "Attempt to write to non-open fd %d.")) {
        return -1;
    }
    slot_t &s = slots[fd];
    if (s.socket == nullptr) {
        return 0;  // dropped after an error: the byte is swallowed
    }
    return send_bytes(s, &b, 1);
}

int receive_byte(int fd, uint8_t *b)
{
    if (!slot_ok(fd, "Attempt to read from invalid fd %d.", "Attempt to read from non-open fd %d.")) {
        return -1;
    }
    slot_t &s = slots[fd];
    if (s.socket == nullptr || okra_network_select_poll_one(s.socket) <= 0) {
        return 0;
    }
    ssize_t n = okra_network_receive(s.socket, b, 1, 0);
    if (n == 1) {
        return 1;
    }
    if (n < 0) {
        log_error(net_log, "Error reading: %d.", okra_network_get_errorcode());
    } else {
        log_error(net_log, "EOF");
    }
    drop(s);
    return -1;
}

}  // namespace

void rs232net_init(void)
{
    net_log = log_open("RS232NET");
}

void rs232net_reset(void)
{
    for (int i = 0; i < RS232_NUM_DEVICES; i++) {
        if (slots[i].inuse) {
            rs232net_close(i);
        }
    }
}

int rs232net_open(int device)
{
    const char *name = rs232drv_device_name(device);
    okra_network_socket_address_t *address = okra_network_address_generate(name, 0);
    if (address == nullptr) {
        log_error(net_log, "Bad device name.  Should be ipaddr:port, but is '%s'.", name);
        return -1;
    }
    int i = 0;
    while (i < RS232_NUM_DEVICES && slots[i].inuse) {
        i++;
    }
    int result = -1;
    if (i == RS232_NUM_DEVICES) {
        log_error(net_log, "No more devices available.");
    } else if (okra_network_socket_t *sock = okra_network_client(address)) {
        slots[i] = slot_t{};
        slots[i].inuse = true;
        slots[i].socket = sock;
        slots[i].ip232 = rs232drv_device_ip232(device);
        result = i;
    } else {
        log_error(net_log, "Cant open connection.");
    }
    okra_network_address_close(address);
    return result;
}

void rs232net_close(int fd)
{
    if (!slot_ok(fd, "Attempt to close invalid fd %d.", "Attempt to close non-open fd %d.")) {
        return;
    }
    slot_t &s = slots[fd];
    if (s.ip232 && s.socket != nullptr) {
        const uint8_t off[2] = {0xff, 0x00};
        send_bytes(s, off, 2);
    }
    drop(s);
    s = slot_t{};
}

int rs232net_putc(int fd, uint8_t b)
{
    if (fd >= 0 && fd < RS232_NUM_DEVICES && slots[fd].inuse && slots[fd].ip232 && b == 0xff
        && send_byte(fd, 0xff) < 0) {
        return -1;
    }
    return send_byte(fd, b);
}

int rs232net_getc(int fd, uint8_t *b)
{
    int r = receive_byte(fd, b);
    if (r != 1 || !slots[fd].ip232) {
        return r;
    }
    slot_t &s = slots[fd];
    // Escapes are taken apart as their bytes arrive; a peer that stops after
    // 0xFF leaves the escape pending instead of holding the machine.
    while (true) {
        if (!s.escape) {
            if (*b != 0xff) {
                return 1;
            }
            s.escape = true;
        } else {
            s.escape = false;
            if (*b == 0xff) {
                return 1;
            }
            s.dcd = *b & 1;
            s.ri = (*b >> 1) & 1;
        }
        r = receive_byte(fd, b);
        if (r != 1) {
            return r;
        }
    }
}

int rs232net_set_status(int fd, int status)
{
    if (fd < 0 || fd >= RS232_NUM_DEVICES || !slots[fd].inuse) {
        return -1;
    }
    slot_t &s = slots[fd];
    int dtr = (status >> 1) & 1;
    if (s.ip232 && dtr != s.dtr && s.socket != nullptr) {
        const uint8_t msg[2] = {0xff, (uint8_t)(dtr ? 0x01 : 0x00)};
        send_bytes(s, msg, 2);
    }
    s.dtr = dtr;
    return 0;
}

int rs232net_get_status(int fd)
{
    if (fd < 0 || fd >= RS232_NUM_DEVICES || !slots[fd].inuse) {
        return 0;
    }
    const slot_t &s = slots[fd];
    if (!s.ip232) {
        return 7;
    }
    return 3 | (s.dcd && s.dtr ? 4 : 0) | (s.ri ? 8 : 0);
}

void rs232net_set_bps(int, unsigned int)
{
}
