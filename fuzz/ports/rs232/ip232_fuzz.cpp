// The RS232 network driver's receiver: a peer on 127.0.0.1 sends the input
// (IP232 escapes among data bytes), the driver takes it apart until nothing
// is left, with DTR on and off.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "framework/settings/resources.h"
#include "fuzz_support.h"
#include "ports/rs232/rs232drv.h"

namespace {

int listener = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(listener, 4) != 0) {
        return 0;
    }
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
    std::string name = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    resources_set_string("RsDevice3", name.c_str());
    resources_set_int("RsDevice3ip232", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 4096) {
        return 0;
    }
    int fd = rs232drv_open(2);
    if (fd < 0) {
        return 0;
    }
    int peer = accept(listener, nullptr, nullptr);
    if (peer >= 0) {
        rs232drv_set_status(fd, (data[0] & 1) << 1);
        if (write(peer, data + 1, size - 1) == (ssize_t)(size - 1)) {
            close(peer);
            peer = -1;
            // Every byte, then the end of the stream.
            uint8_t b = 0;
            for (size_t i = 0; i < 2 * size + 8 && rs232drv_getc(fd, &b) >= 0; i++) {
                rs232drv_get_status(fd);
            }
        }
        if (peer >= 0) {
            close(peer);
        }
    }
    rs232drv_close(fd);
    return 0;
}
