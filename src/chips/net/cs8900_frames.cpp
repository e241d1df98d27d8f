// CS8900a frames: filling and sending the transmit frame, polling the driver
// on RxEvent reads, the destination filter, and reading the received frame
// through the receive data port.
#include <algorithm>
#include <cstring>

#include "chips/net/cs8900.h"
#include "chips/net/cs8900_internal.h"
#include "framework/core/crc32.h"
#include "framework/net/rawnet.h"

namespace {

cs8900_state_t &st = cs8900_state;

// A flood of frames for other stations ends the poll as if none had come.
constexpr int kMaxFramesPerPoll = 256;

struct frame_t {
    uint8_t bytes[CS8900_MAX_FRAME];
    int length;
    rawnet_rx_flags_t flags;
    int multicast;
};

// Fetches frames until one passes the filter; false when the driver has none.
bool fetch_accepted(frame_t &f)
{
    for (int n = 0; n < kMaxFramesPerPoll; n++) {
        f.length = CS8900_MAX_FRAME;
        f.flags = {};
        f.multicast = 0;
        if (!rawnet_arch_driver_receive(f.bytes, &f.length, &f.flags)) {
            return false;
        }
        f.length = std::clamp(f.length, 0, CS8900_MAX_FRAME);
        if (f.flags.hashed || f.flags.correct_mac || f.flags.broadcast) {
            return true;
        }
        if (cs8900_should_accept(f.bytes, f.length, &f.flags.hashed, &f.flags.hash_index,
                                 &f.flags.correct_mac, &f.flags.broadcast, &f.multicast)) {
            return true;
        }
    }
    return false;
}

uint16_t rx_event(const frame_t &f)
{
    const rawnet_rx_flags_t &fl = f.flags;
    unsigned int ev = 0x0004;
    if (fl.rx_ok) {
        ev |= 0x0100;
    }
    if (f.multicast) {
        ev |= 0x0200;
    }
    if (fl.hashed && !f.multicast) {
        ev |= 0x0040;
    }
    if (fl.hashed && fl.rx_ok) {
        ev |= (unsigned int)(fl.hash_index & 0x3f) << 9;
    } else {
        ev |= (fl.correct_mac ? 0x0400 : 0) | (fl.broadcast ? 0x0800 : 0)
              | (fl.crc_error ? 0x1000 : 0) | (f.length < 64 ? 0x2000 : 0)
              | (f.length > CS8900_MAX_FRAME ? 0x4000 : 0);
    }
    return (uint16_t)ev;
}

void poll_driver(void)
{
    static frame_t f;
    if (!fetch_accepted(f)) {
        cs8900_pp_set(PP_RXEVENT, 0x0004);
        cs8900_pp_set(PP_RXSTATUS, 0x0004);
        return;
    }
    uint16_t ev = rx_event(f);
    cs8900_pp_set(PP_RXEVENT, ev);
    cs8900_pp_set(PP_RXSTATUS, ev);
    if (!f.flags.rx_ok) {
        return;
    }
    cs8900_pp_set(PP_RXLENGTH, (uint16_t)f.length);
    memcpy(&st.packetpage[PP_RXFRAME], f.bytes, (size_t)f.length);
    st.rx_pos = PP_RXSTATUS;
    st.rx_count = 0;
    st.rx_length = (uint16_t)f.length;
    st.rx_available = true;
}

bool same_address(const uint8_t *a, const uint8_t *b)
{
    return memcmp(a, b, 6) == 0;
}

}  // namespace

static_assert(PP_TXFRAME + CS8900_MAX_FRAME <= CS8900_PP_SIZE);

void cs8900_tx_byte(uint16_t address, uint8_t value)
{
    if (st.tx_state != TX_FILLING) {
        cs8900_busst_clear_tx();
        return;
    }
    // Only the odd port moves the position, so a program that writes it alone
    // runs the position ahead of the count, up to twice the frame's length:
    // a byte that falls beyond the frame is dropped.
    unsigned int at = st.tx_pos + (address & 1);
    if (at < (unsigned int)PP_TXFRAME + st.tx_length) {
        st.packetpage[at] = value;
    }
    if (address & 1) {
        st.tx_pos = (uint16_t)(st.tx_pos + 2);
    }
    st.tx_count++;
    if (st.tx_count < st.tx_length) {
        return;
    }
    uint16_t cmd = cs8900_pp_get(PP_TXCMD);
    if (st.tx_on) {
        rawnet_arch_driver_transmit((cmd >> 8) & 1, (cmd >> 9) & 1, (cmd >> 12) & 1,
                                    (cmd >> 13) & 1, st.tx_length, &st.packetpage[PP_TXFRAME]);
    }
    st.tx_state = TX_IDLE;
    cs8900_busst_clear_tx();
}

// Reads of the even port alone advance the position on every read, up to
// twice the frame's length plus its status words: that still ends inside the
// chip's memory.
static_assert(PP_RXSTATUS + 2 * (CS8900_MAX_FRAME + 4) + 1 < CS8900_PP_SIZE);

uint8_t cs8900_rx_byte(uint16_t address, bool consume)
{
    if (!st.rx_available) {
        return 0;
    }
    bool even = !(address & 1);
    uint16_t pos = st.rx_pos;
    if (st.rx_count >= 4 && even && st.rx_count != 4 && st.rx_count != 5) {
        pos = (uint16_t)(pos + 2);
    }
    uint8_t value = st.packetpage[pos + (address & 1)];
    if (!consume) {
        return value;
    }
    if (st.rx_count < 4 && even) {
        pos = (uint16_t)(pos + 2);
    }
    st.rx_pos = pos;
    st.rx_count++;
    if (st.rx_count >= st.rx_length + 4) {
        st.rx_available = false;
    }
    return value;
}

void cs8900_rxevent_read(bool odd)
{
    int bit = odd ? 1 : 2;
    if (!(st.event_latch & bit)) {
        st.event_latch |= bit;
        return;
    }
    st.event_latch = bit;
    if (st.rx_on) {
        poll_driver();
    }
}

int cs8900_should_accept(const uint8_t *frame, int length, int *hashed, int *hash_index,
                         int *correct_mac, int *broadcast, int *multicast)
{
    *hashed = *hash_index = *correct_mac = *broadcast = *multicast = 0;
    if (frame == nullptr || length < 6) {
        return 0;
    }
    static const uint8_t all_ones[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    if (same_address(frame, st.mac)) {
        *correct_mac = 1;
        if (st.promiscuous_a || st.individual_a) {
            return 1;
        }
    }
    if (same_address(frame, all_ones)) {
        *broadcast = 1;
        if (st.promiscuous_a || st.broadcast_a) {
            return 1;
        }
    }
    unsigned int h = (~crc32_buf(frame, 6)) >> 26;
    if (!(st.hash_mask[h >> 5] & (1u << (h & 31)))) {
        return st.promiscuous_a ? 1 : 0;
    }
    *hashed = 1;
    *hash_index = (int)h;
    if (frame[0] & 1) {
        *multicast = 1;
        *hashed = 0;
        return (st.promiscuous_a || st.multicast_a) ? 1 : 0;
    }
    return (st.promiscuous_a || st.hash_a) ? 1 : 0;
}
