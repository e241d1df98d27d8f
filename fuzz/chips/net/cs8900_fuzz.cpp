// Frames into the CS8900a: the input is a script of the 64's register
// accesses mixed with frames the wire delivers, on a fake capture library.
// Ops: 0x00-0x3f store (register op & 15, next byte), 0x40-0x7f read,
// 0x80-0x8f and 0xb0-0xbf peek, 0x90-0x9f a run of stores (a start value and
// a count byte n: (n + 1) * 8 stores of counting values), 0xa0-0xaf a run of
// (n + 1) * 8 reads, 0xc0-0xff a frame (two length bytes, then its bytes).
// The runs let short inputs fill whole frames through one port of a pair.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "chips/net/cs8900.h"
#include "framework/core/log.h"
#include "framework/net/rawnet.h"
#include "framework/net/rawnet_internal.h"
#include "framework/settings/resources.h"

namespace {

std::deque<std::vector<uint8_t>> wire;
char fake_handle;

pcap_t *open_live(const char *, int, int, int, char *)
{
    return reinterpret_cast<pcap_t *>(&fake_handle);
}
int setnonblock(pcap_t *, int, char *) { return 0; }
int datalink(pcap_t *) { return DLT_EN10MB; }
int inject(pcap_t *, const void *, size_t size) { return (int)size; }
int dispatch(pcap_t *, int, pcap_handler callback, u_char *user)
{
    if (wire.empty()) {
        return 0;
    }
    std::vector<uint8_t> frame = std::move(wire.front());
    wire.pop_front();
    pcap_pkthdr header{};
    header.caplen = header.len = (bpf_u_int32)frame.size();
    callback(user, &header, frame.data());
    return 1;
}
int findalldevs(pcap_if_t **alldevs, char *)
{
    *alldevs = nullptr;
    return 0;
}
void freealldevs(pcap_if_t *) {}
void close(pcap_t *) {}
char *geterr(pcap_t *)
{
    static char text[] = "fake";
    return text;
}

const rawnet_pcap_lib_t fake = {open_live, setnonblock, datalink, inject, dispatch,
                                findalldevs, freealldevs, close, geterr};

void store16(uint16_t port, uint16_t value)
{
    cs8900_store(port, (uint8_t)value);
    cs8900_store((uint16_t)(port + 1), (uint8_t)(value >> 8));
}

void pp_write(uint16_t offset, uint16_t value)
{
    store16(0xa, offset);
    store16(0xc, value);
}

bool started = false;

void start(void)
{
    resources_init("C64");
    log_resources_init();
    resources_set_int("LogToStdout", 0);
    resources_set_int("LogToFile", 0);
    rawnet_resources_init();
    rawnet_pcap_use_library(&fake);
    resources_set_string("ETHERNET_DRIVER", "pcap");
    cs8900_init();
    started = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!started) {
        start();
    }
    wire.clear();
    if (cs8900_activate("fake0") != 0) {
        return 0;
    }
    // a receiving chip: the inputs' frames reach the filter and the buffer
    pp_write(0x0158, 0x1102);
    pp_write(0x0104, 0x0dc5);
    pp_write(0x0112, 0x00c0);
    size_t i = 0;
    while (i < size) {
        uint8_t op = data[i++];
        uint16_t reg = op & 0x0f;
        if (op < 0x40) {
            cs8900_store(reg, i < size ? data[i++] : 0);
        } else if (op < 0x80) {
            cs8900_read(reg);
        } else if (op >= 0x90 && op < 0xa0) {
            uint8_t value = i < size ? data[i++] : 0;
            unsigned int n = ((i < size ? data[i++] : 0) + 1u) * 8;
            for (unsigned int k = 0; k < n; k++) {
                cs8900_store(reg, (uint8_t)(value + k));
            }
        } else if (op >= 0xa0 && op < 0xb0) {
            unsigned int n = ((i < size ? data[i++] : 0) + 1u) * 8;
            for (unsigned int k = 0; k < n; k++) {
                cs8900_read(reg);
            }
        } else if (op < 0xc0) {
            cs8900_peek(reg);
        } else {
            size_t length = 0;
            if (i + 2 <= size) {
                length = (size_t)(data[i] | (data[i + 1] << 8)) & 0x7ff;
                i += 2;
            }
            length = std::min(length, size - i);
            wire.emplace_back(data + i, data + i + length);
            i += length;
        }
    }
    cs8900_deactivate();
    return 0;
}
