// The text remote monitor's line reader: a client on 127.0.0.1 sends the
// input and hangs up; the reader takes it apart into lines (ended by CR, LF
// or both, cut after 260 bytes) until it sees the client gone.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "fuzz_support.h"
#include "monitor/monitor_network.h"

namespace {

uint16_t port = 0;

// A client connected to the server and accepted by it; -1 when none.
int connect_client()
{
    int fd = okra_fuzz::connect_loopback(port);
    if (fd < 0) {
        return -1;
    }
    // The connection reaches the server's queue at once on loopback; a
    // loaded host may take a moment.
    for (int tries = 0; tries < 1000 && !monitor_network_is_connected(); ++tries) {
        monitor_network_poll();
        if (!monitor_network_is_connected()) {
            usleep(1000);
        }
    }
    if (!monitor_network_is_connected()) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads lines until the reader reports the client gone.
void read_to_the_end()
{
    for (int i = 0; i < 65536; ++i) {
        char *line = nullptr;
        int r = monitor_network_read_line(&line);
        lib_free(line);
        if (r == 0) {
            return;
        }
    }
    abort();  // the reader never saw the end of the connection
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    // The server on a port of its own: another program may take the one
    // found free in between, so a few are tried.
    for (int tries = 0; tries < 20; ++tries) {
        port = okra_fuzz::free_loopback_port();
        resources_set_int("MonitorServer", 0);
        resources_set_string("MonitorServerAddress", ("ip4://127.0.0.1:" + std::to_string(port)).c_str());
        resources_set_int("MonitorServer", 1);
        int fd = connect_client();
        if (fd >= 0) {
            close(fd);
            read_to_the_end();
            return 0;
        }
    }
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192) {
        return 0;
    }
    int fd = connect_client();
    if (fd < 0) {
        abort();
    }
    bool sent = okra_fuzz::send_all(fd, data, size);
    close(fd);
    read_to_the_end();
    if (!sent) {
        abort();
    }
    return 0;
}
