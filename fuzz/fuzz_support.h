// Shared set-up of the fuzz targets: the program's modules started in this
// process as "-console -default" starts them (no window, no emulation
// thread), the inputs handed to file readers through scratch files, and the
// crafted snapshot files and machine snapshots of the snapshot targets.
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "framework/host/archdep.h"
#include "framework/core/log.h"
#include "framework/machine/main.h"
#include "framework/settings/resources.h"
#include "framework/host/signals.h"
#include "framework/snapshot/snapshot.h"
#include "ui/core/uimainloop.h"

namespace okra_fuzz {

// A private directory for this process's scratch files.
inline const std::string &scratch_dir()
{
    static std::string dir = [] {
        const char *tmp = getenv("TMPDIR");
        std::string path = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/okra-fuzz.XXXXXX";
        if (mkdtemp(path.data()) == nullptr) {
            perror("mkdtemp");
            abort();
        }
        return path;
    }();
    return dir;
}

// Writes the input to the scratch file of that name and returns its path.
inline std::string write_input(const uint8_t *data, size_t size, const std::string &name)
{
    std::string path = scratch_dir() + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr || (size > 0 && fwrite(data, 1, size, f) != size) || fclose(f) != 0) {
        perror(path.c_str());
        abort();
    }
    return path;
}

// The whole contents of a file; empty when it cannot be read.
inline std::vector<uint8_t> read_file(const std::string &path)
{
    std::vector<uint8_t> bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return bytes;
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.insert(bytes.end(), buf, buf + n);
    }
    fclose(f);
    return bytes;
}

// The whole contents of a file as text; empty when it cannot be read.
inline std::string read_text(const std::string &path)
{
    std::vector<uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// A TCP port on 127.0.0.1 that nothing listens on at the moment (another
// program may take it before the caller does).
inline uint16_t free_loopback_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        perror("free_loopback_port");
        abort();
    }
    close(fd);
    return ntohs(a.sin_port);
}

// A client socket connected to the port on 127.0.0.1; -1 when none. The
// clients come from 200 loopback addresses in turn: each closed connection
// keeps its local port for a while, and one address alone would run out of
// ports after some ten thousand inputs.
inline int connect_loopback(uint16_t port)
{
    static unsigned int next = 0;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + next++ % 200);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    if (fd < 0 || setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one) != 0
        || bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        return fd;
    }
    // libFuzzer's timer signal can interrupt the connect; the handshake goes
    // on by itself and its outcome is read once the socket is writable.
    if (errno == EINTR) {
        pollfd p{fd, POLLOUT, 0};
        int r;
        do {
            r = poll(&p, 1, 5000);
        } while (r < 0 && errno == EINTR);
        int err = 0;
        socklen_t len = sizeof err;
        if (r > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
            return fd;
        }
    }
    close(fd);
    return -1;
}

// Sends all of data, through interruptions and partial writes; false when
// the connection failed.
inline bool send_all(int fd, const void *data, size_t size)
{
    const auto *p = static_cast<const uint8_t *>(data);
    while (size > 0) {
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Starts the machine with the shared test ROMs and factory settings, once per
// process; the machine stands still between the calls of a target.
inline void start_machine(std::vector<std::string> extra_args = {})
{
    static bool started = false;
    if (started) {
        return;
    }
    started = true;
    std::vector<std::string> args{"okra", "-console", "-default", "-silent", "-seed", "1",
                                  "-directory", std::string(OKRA_TESTDATA) + "/roms:$$"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    archdep_thread_init();
    archdep_startup_gui();
    ui_main_loop_init();
    signals_exit_init();
    if (main_program_setup((int)args.size(), argv.data()) < 0) {
        fprintf(stderr, "fuzz: the machine did not start\n");
        abort();
    }
}

// Keeps the log off the terminal: the readers report every bad line.
inline void quiet_log()
{
    resources_set_int("LogToStdout", 0);
    resources_set_int("LogToFile", 0);
}

// Starts the machine as start_machine does, with the log kept quiet, and
// returns the path of the target's scratch file of that name.
inline std::string start_quiet(const std::string &file, std::vector<std::string> extra_args = {})
{
    start_machine(std::move(extra_args));
    quiet_log();
    return scratch_dir() + "/" + file;
}

// The input from byte `from` on (empty when it is shorter).
inline std::span<const uint8_t> input_from(const uint8_t *data, size_t size, size_t from)
{
    return size > from ? std::span<const uint8_t>(data + from, size - from) : std::span<const uint8_t>();
}

// Adds a module of that name and version holding `head` then `tail`.
inline void write_module(snapshot_t *s, const char *name, uint8_t major, uint8_t minor,
                         std::span<const uint8_t> head, std::span<const uint8_t> tail = {})
{
    snapshot_module_t *m = snapshot_module_create(s, name, major, minor);
    if (m == nullptr) {
        return;
    }
    if (!head.empty()) {
        snapshot_module_write_byte_array(m, head.data(), unsigned(head.size()));
    }
    if (!tail.empty()) {
        snapshot_module_write_byte_array(m, tail.data(), unsigned(tail.size()));
    }
    snapshot_module_close(m);
}

// Adds a module whose version is the input's byte 0 (bit 7 the major
// version, bits 0-1 the minor; 1.1 without input) and whose body is the rest.
inline void write_input_module(snapshot_t *s, const char *name, const uint8_t *data, size_t size)
{
    uint8_t v = size > 0 ? data[0] : 1;
    write_module(s, name, (uint8_t)((v >> 7) & 1), (uint8_t)(v & 3), input_from(data, size, 1));
}

// Writes a snapshot file at `path` with the modules `build` adds to it, opens
// it again and hands it to `read`; false, with nothing read, when the file
// cannot be made or opened.
template <class Build, class Read>
bool crafted_snapshot(const std::string &path, Build &&build, Read &&read)
{
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    if (s == nullptr) {
        return false;
    }
    build(s);
    if (snapshot_close(s) != 0) {
        return false;
    }
    uint8_t major = 0, minor = 0;
    snapshot_t *r = snapshot_open(path.c_str(), &major, &minor, "C64");
    if (r == nullptr) {
        return false;
    }
    read(r);
    snapshot_close(r);
    return true;
}

}  // namespace okra_fuzz
