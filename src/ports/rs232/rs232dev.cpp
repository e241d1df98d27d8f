// The RS232 host driver: terminal devices (raw mode at the device's speed),
// plain files (output only) and pipes to a command.
#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "framework/core/log.h"
#include "ports/rs232/rs232_internal.h"
#include "video/output/coproc.h"

namespace {

// Drives the open host devices through a small table of slots, whose index is the handle the other
// calls take. Opening picks the first free slot and decides from the name whether to start a
// command or open a path, which then counts as a terminal or a plain file. Bytes are written one
// at a time with a bounded wait and read without waiting. Closing restores a terminal's settings
// or ends the command, and clears the slot for reuse.
enum { KIND_FILE, KIND_TERMINAL, KIND_PIPE };

// A path uses one descriptor for both directions, so fd_r equals fd_w; a command gets its two from
// coproc_fork. Only terminals use saved, and only pipes use child.
struct slot_t {
    bool inuse = false;
    int kind = KIND_FILE;
    int fd_r = -1, fd_w = -1;
    struct termios saved {};
    pid_t child = -1;
    std::string name;
    // A write found the device taking no bytes for the whole wait: later
    // writes fail at once (and quietly) until one goes through.
    bool stalled = false;
};

slot_t slots[RS232_NUM_DEVICES];
log_t dev_log = LOG_DEFAULT;

speed_t speed_constant(unsigned int rate)
{
    switch (rate) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
    }
}

// Turns off line editing, echo, signal keys and character translation, so that bytes pass
// unchanged as 8 data bits without parity. The old settings stay in s.saved for rs232dev_close.
void make_raw(slot_t &s, int baud)
{
    log_message(dev_log, "rs232: trying to set device %s to %d baud.", s.name.c_str(), baud);
    if (tcgetattr(s.fd_r, &s.saved) != 0) {
        return;
    }
    struct termios t = s.saved;
    t.c_iflag &= ~(tcflag_t)(IGNBRK | BRKINT | INPCK | ISTRIP | ICRNL | IXON);
    t.c_oflag &= ~(tcflag_t)OPOST;
    t.c_lflag &= ~(tcflag_t)(ECHO | ISIG | ICANON | IEXTEN);
    t.c_cflag &= ~(tcflag_t)(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    speed_t speed = speed_constant(rs232dev_speed_for(baud));
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(s.fd_r, TCSAFLUSH, &t);
}

// The range test must come first, or slots[fd] would be read outside the table. Both messages are
// format strings with one %d for the handle.
bool slot_ok(int fd, const char *invalid, const char *closed)
{
    if (fd < 0 || fd >= RS232_NUM_DEVICES) {
        log_error(dev_log, invalid, fd);
        return false;
    }
    if (!slots[fd].inuse) {
        log_error(dev_log, closed, fd);
        return false;
    }
    return true;
}

}  // namespace

bool rs232_wait_writable(int fd, int ms)
{
    struct pollfd p {fd, POLLOUT, 0};
    int r;
    do {
        r = poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    // An error or a closed reader counts too: the write then tells which.
    return r > 0 && (p.revents & (POLLOUT | POLLERR | POLLHUP)) != 0;
}

// Rounds up to the next listed speed: 2000 gives 2400 and 14400 gives 19200, while 300 or less
// gives 300. Above 115200 the loop finds no match and 9600 is used.
unsigned int rs232dev_speed_for(int bps)
{
    static const unsigned int speeds[] = {300,  600,  1200,  1800,  2400,  4800,
                                          9600, 19200, 38400, 57600, 115200};
    for (unsigned int s : speeds) {
        if (bps <= (int)s) {
            return s;
        }
    }
    return 9600;
}

// Clears the slots without closing their descriptors, so it must run before anything is opened;
// rs232dev_reset is the call that closes.
void rs232dev_init(void)
{
    dev_log = log_open("RS232DEV");
    for (slot_t &s : slots) {
        s = slot_t{};
    }
}

void rs232dev_reset(void)
{
    for (int i = 0; i < RS232_NUM_DEVICES; i++) {
        if (slots[i].inuse) {
            rs232dev_close(i);
        }
    }
}

int rs232dev_open(int device)
{
    int i = 0;
    while (i < RS232_NUM_DEVICES && slots[i].inuse) {
        i++;
    }
    if (i == RS232_NUM_DEVICES) {
        log_error(dev_log, "No more devices available.");
        return -1;
    }
    slot_t &s = slots[i];
    s.name = rs232drv_device_name(device);
    log_message(dev_log, "rs232dev_open(device '%s' as dev %d).", s.name.c_str(), device);
    if (!s.name.empty() && s.name[0] == '|') {
        // The command is the user's own setting; the emulated program cannot
        // change it.
        const char *command = s.name.c_str() + 1;
        if (coproc_fork(&s.fd_w, &s.fd_r, command, &s.child) < 0) {
            log_error(dev_log, "Cannot fork process '%s'.", command);
            return -1;
        }
        // A full pipe then makes write fail with EAGAIN instead of blocking the emulation.
        fcntl(s.fd_w, F_SETFL, fcntl(s.fd_w, F_GETFL) | O_NONBLOCK);
        s.kind = KIND_PIPE;
    } else {
        // Without waiting: a serial port whose carrier is down would hold the
        // open, a full line the writes.
        int fd = open(s.name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC | O_NONBLOCK,
                      0644);
        if (fd < 0) {
            log_error(dev_log, "Cannot open file \"%s\": %s", s.name.c_str(), strerror(errno));
            return -1;
        }
        s.fd_r = s.fd_w = fd;
        s.kind = isatty(fd) ? KIND_TERMINAL : KIND_FILE;
        if (s.kind == KIND_TERMINAL) {
            make_raw(s, rs232drv_device_baud(device));
        }
    }
    // Set only here, so the failed returns above leave the slot free for the next open.
    s.inuse = true;
    return i;
}

void rs232dev_close(int fd)
{
    log_message(dev_log, "close(fd=%d).", fd);
    if (!slot_ok(fd, "Attempt to close invalid fd %d.", "Attempt to close non-open fd %d.")) {
        return;
    }
    slot_t &s = slots[fd];
    if (s.kind == KIND_TERMINAL) {
        tcsetattr(s.fd_r, TCSAFLUSH, &s.saved);
    }
    close(s.fd_r);
    if (s.kind == KIND_PIPE) {
        if (s.fd_w != s.fd_r) {
            close(s.fd_w);
        }
        coproc_kill(s.child);
    }
    s = slot_t{};
}

int rs232dev_putc(int fd, uint8_t b)
{
    if (!slot_ok(fd, "Attempt to write to invalid fd %d.", "Attempt to write to non-open fd %d.")) {
        return -1;
    }
    log_debug_default("Output `%c'.", b);
    slot_t &s = slots[fd];
    ssize_t n = -1;
    // On a plain timeout write is not called, and this preset value makes the failure count as a
    // full device below.
    errno = EAGAIN;
    // The first stall costs the whole RS232_WRITE_WAIT_MS; while stalled is set, a further byte
    // only checks for room, so a stuck device doesn't cost a second per byte.
    if (rs232_wait_writable(s.fd_w, s.stalled ? 0 : RS232_WRITE_WAIT_MS)) {
        do {
            n = write(s.fd_w, &b, 1);
        } while (n == 0 || (n < 0 && errno == EINTR));
    }
    if (n < 0) {
        // Taken before logging, which could change errno. Another kind of error clears stalled, so
        // the next write waits and logs again.
        bool full = errno == EAGAIN || errno == EWOULDBLOCK;
        if (!s.stalled) {
            log_error(dev_log, "Error writing: %s.", strerror(errno));
        }
        s.stalled = full;
        return -1;
    }
    s.stalled = false;
    return 0;
}

int rs232dev_getc(int fd, uint8_t *b)
{
    if (!slot_ok(fd, "Attempt to read from invalid fd %d.", "Attempt to read from non-open fd %d.")) {
        return -1;
    }
    const slot_t &s = slots[fd];
    // Plain files are output only. FD_SET on a descriptor of FD_SETSIZE or more would write
    // outside the set.
    if (s.kind == KIND_FILE || s.fd_r < 0 || s.fd_r >= FD_SETSIZE) {
        return 0;
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s.fd_r, &set);
    struct timeval tv {0, 0};
    // The zero timeout makes select a mere check. End of file yields 0, the same as no byte
    // waiting.
    if (select(s.fd_r + 1, &set, nullptr, nullptr, &tv) > 0 && read(s.fd_r, b, 1) == 1) {
        return 1;
    }
    return 0;
}

int rs232dev_set_status(int fd, int)
{
    if (fd < 0 || fd >= RS232_NUM_DEVICES) {
        log_error(dev_log, "Attempted to set status of invalid fd %d.", fd);
    }
    return -1;
}

int rs232dev_get_status(int fd)
{
    if (fd < 0 || fd >= RS232_NUM_DEVICES) {
        log_error(dev_log, "Attempted to get status of invalid fd %d.", fd);
    }
    // Bits 0 and 1, CTS and DSR, are reported as set without asking the device.
    return 3;
}

void rs232dev_set_bps(int fd, unsigned int)
{
    if (fd < 0 || fd >= RS232_NUM_DEVICES) {
        log_error(dev_log, "Attempted to set bps of invalid fd %d.", fd);
    }
}
