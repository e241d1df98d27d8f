// The IDE64's USB server: a client on 127.0.0.1 sends the input after its
// first byte and hangs up (bit 0 of byte 0: at once, else only after the
// machine has read everything); the machine reads the FIFO's status and
// data registers until it sees the client gone, and with bit 1 writes every
// byte back (a full output buffer goes out to the client, or fails).
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cart/core/cartridge.h"
#include "cart/storage/ide64_internal.h"
#include "framework/settings/resources.h"
#include "fuzz_support.h"

namespace {

uint16_t port = 0;

// Status bits 7 and 6 both set: no client, nothing to read.
constexpr uint8_t kGone = 0xc0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    resources_set_int("CartridgeReset", 0);
    std::vector<uint8_t> rom(0x10000, 0xea);
    std::string path = okra_fuzz::write_input(rom.data(), rom.size(), "ide64.bin");
    // Another program may take the port found free in between: a few are tried.
    for (int tries = 0; tries < 20; ++tries) {
        port = okra_fuzz::free_loopback_port();
        cartridge_detach_image(-1);
        resources_set_string("IDE64USBServerAddress", ("ip4://127.0.0.1:" + std::to_string(port)).c_str());
        resources_set_int("IDE64USBServer", 1);
        if (cartridge_attach_image(39, path.c_str()) != 0) {
            abort();
        }
        int fd = okra_fuzz::connect_loopback(port);
        if (fd < 0) {
            continue;
        }
        int answered = 0;
        uint8_t status = ide64_usb_read(0, &answered);
        close(fd);
        if ((status & 0x80) == 0) {
            while (ide64_usb_read(0, &answered) != kGone) {
            }
            return 0;
        }
    }
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 8192) {
        return 0;
    }
    int fd = okra_fuzz::connect_loopback(port);
    if (fd < 0) {
        abort();
    }
    if (size > 1 && !okra_fuzz::send_all(fd, data + 1, size - 1)) {
        abort();
    }
    if (data[0] & 1) {
        close(fd);
        fd = -1;
    } else {
        shutdown(fd, SHUT_WR);
    }
    int answered = 0;
    size_t reads = 0;
    for (; reads < 4 * size + 64; ++reads) {
        uint8_t status = ide64_usb_read(0, &answered);
        (void)ide64_usb_peek(0);
        (void)ide64_usb_peek(1);
        uint8_t b = ide64_usb_read(1, &answered);
        if (answered && (data[0] & 2)) {
            ide64_usb_store(1, b);
        }
        if (status == kGone && !answered) {
            break;
        }
    }
    if (fd >= 0) {
        close(fd);
    }
    if (reads == 4 * size + 64) {
        abort();  // the server never saw the client gone
    }
    return 0;
}
