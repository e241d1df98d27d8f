// WiC64 input in its three framings: byte 0 picks legacy, revised or
// extended framing (and with bit 7 an unframed stream), byte 1 the command,
// the rest is the payload. Transfers are faked (no network); the reply is
// read back and a second command follows on the same modem.
#include <cstdint>
#include <string>

#include "ports/userport/wic64_internal.h"
#include "wic64_fuzz_support.h"

namespace {

std::string framed(uint8_t kind, uint8_t cmd, const uint8_t *p, size_t n)
{
    std::string s;
    switch (kind % 3) {
        case 0:
            s = "W";
            s += (char)((n + 4) & 0xff);
            s += (char)(((n + 4) >> 8) & 0xff);
            s += (char)cmd;
            break;
        case 1:
            s = "R";
            s += (char)cmd;
            s += (char)(n & 0xff);
            s += (char)((n >> 8) & 0xff);
            break;
        default:
            s = "E";
            s += (char)cmd;
            for (int i = 0; i < 4; i++) {
                s += (char)((n >> (8 * i)) & 0xff);
            }
            break;
    }
    s.append(reinterpret_cast<const char *>(p), n);
    return s;
}

void send(const std::string &s)
{
    wic64_fuzz::send(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    wic64_fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 4096) {
        return 0;
    }
    wic64_fuzz::plug_in();
    const uint8_t *payload = data + 2;
    size_t n = size - 2;
    if (data[0] & 0x80) {
        wic64_fuzz::send(data + 1, size - 1);
    } else {
        send(framed(data[0], data[1], payload, n));
    }
    wic64_fuzz::receive(1 << 17);
    // The modem answers the next command whatever came before.
    send(framed(data[0], 0x00, nullptr, 0));
    wic64_fuzz::receive(64);
    return 0;
}
