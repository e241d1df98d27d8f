// CS8900a: activation, reset, the 16-byte I/O window and the PacketPage
// registers behind the pointer and data ports.
#include "chips/net/cs8900.h"

#include <cstring>
#include <new>

#include "chips/net/cs8900_internal.h"
#include "framework/core/log.h"
#include "framework/net/rawnet.h"
#include "monitor/monitor.h"

// Maps byte accesses in a 16-byte window onto 16-bit registers kept in one shared state. Reads
// pass through access_read and writes through cs8900_store, which joins each byte with the other
// half held in the window. The data ports reach the PacketPage word that the pointer selects, and
// pp_write turns stored values into filter, line and transmit changes. Pairs 0 and 2 go straight
// to the frame functions. The buffers exist only between activation and deactivation, and the
// register accessors index them unchecked, so entry points test cs8900_is_active first.
cs8900_state_t cs8900_state;

namespace {

cs8900_state_t &st = cs8900_state;

// One register word that cs8900_reset stores after clearing the page.
struct reset_value_t {
    uint16_t offset;
    uint16_t value;
};

// Everything else from offset 4 on starts at 0; the register ids sit in bits 0-5.
constexpr reset_value_t reset_values[] = {
    {0x0000, 0x630e}, {0x0002, 0x0900}, {0x0020, 0x0300}, {0x0022, 0x0004}, {0x0024, 0x0003},
    {0x0102, 0x0003}, {0x0104, 0x0005}, {0x0106, 0x0007}, {0x0108, 0x0009}, {0x010a, 0x000b},
    {0x0112, 0x0013}, {0x0114, 0x0015}, {0x0116, 0x0017}, {0x0118, 0x0019}, {0x0120, 0x0000},
    {0x0124, 0x0004}, {0x0128, 0x0008}, {0x012c, 0x000c}, {0x0130, 0x0010}, {0x0132, 0x0012},
    {0x0134, 0x1294}, {0x0136, 0x0896}, {0x0138, 0x0018}, {0x013c, 0x001c}, {0x0144, 0x0009},
    {0x0146, 0x0000}};

const char *on_off(bool on)
{
    return on ? "on" : "off";
}

// Offsets that read as 0x0300 (reserved and unused words below the frames).
bool reads_0300(uint16_t o)
{
    return (o >= 0x0004 && o <= 0x001f) || o == 0x0100 || o == 0x0110
           || (o >= 0x011a && o <= 0x011f) || o == 0x0122 || o == 0x0126 || o == 0x012a
           || o == 0x012e || o == 0x013a || o == 0x013e || (o >= 0x0140 && o <= 0x0142)
           || (o >= 0x0148 && o <= 0x014e) || (o >= 0x015e && o <= 0x03ff);
}

// Offsets from 0x0400 on, where the frames lie, give 0 here; received data comes through
// cs8900_rx_byte instead.
uint16_t pp_value(uint16_t o)
{
    if (o >= 0x0400) {
        return 0;
    }
    return reads_0300(o) ? 0x0300 : cs8900_pp_get(o);
}

// The read of a PacketPage word through the data port, with its effects
// unless peeking.
uint16_t pp_read(uint16_t o, bool odd, bool effects)
{
    // The poll must come before the value is fetched, because it stores the new RxEvent word that
    // this read returns.
    if (effects && o == PP_RXEVENT) {
        cs8900_rxevent_read(odd);
    }
    uint16_t value = pp_value(o);
    // Rdy4TxNow is 0x0100 and so lies in the high byte: only the odd read shows it to the program.
    // That read opens the frame for filling; until then cs8900_tx_byte drops the data.
    if (effects && o == PP_BUSST && odd && st.tx_state == TX_GOT_LENGTH
        && (value & BUSST_RDY4TXNOW)) {
        st.tx_state = TX_FILLING;
    }
    return value;
}

void apply_rxctl(uint16_t value)
{
    // A register is written once per byte, so an unchanged word is common; returning here spares
    // the driver a repeated setup.
    if (value == st.rxctl_shadow) {
        return;
    }
    st.broadcast_a = value & 0x0800;
    st.individual_a = value & 0x0400;
    st.multicast_a = value & 0x0200;
    st.correct_a = value & 0x0100;
    st.promiscuous_a = value & 0x0080;
    st.hash_a = value & 0x0040;
    st.rxctl_shadow = value;
    log_message(st.log,
                "setup receiver: broadcast=%s mac=%s multicast=%s correct=%s promiscuous=%s "
                "hashfilter=%s",
                on_off(st.broadcast_a), on_off(st.individual_a), on_off(st.multicast_a),
                on_off(st.correct_a), on_off(st.promiscuous_a), on_off(st.hash_a));
    rawnet_arch_driver_recv_ctl(st.broadcast_a, st.individual_a, st.multicast_a, st.correct_a,
                                st.promiscuous_a, st.hash_a);
}

void apply_linectl(uint16_t value)
{
    bool tx = value & 0x0080;
    bool rx = value & 0x0040;
    // Past this test the line state has really changed, so a transmission in progress and any
    // unread received frame are given up.
    if (tx == st.tx_on && rx == st.rx_on) {
        return;
    }
    st.tx_on = tx;
    st.rx_on = rx;
    rawnet_arch_driver_line_ctl(tx, rx);
    st.tx_state = TX_IDLE;
    cs8900_busst_clear_tx();
    st.rx_available = false;
    st.event_latch = 3;
    log_message(st.log, "line control: transmitter=%s receiver=%s", on_off(tx), on_off(rx));
}

// Answers the program's bid for transmit space through BusST. Only an accepted length leads on to
// filling.
void apply_txlength(uint16_t length)
{
    uint16_t busst = cs8900_pp_get(PP_BUSST) & ~(BUSST_TXBIDERR | BUSST_RDY4TXNOW);
    bool inhibit_crc = cs8900_pp_get(PP_TXCMD) & 0x1000;
    if (length <= 3) {
        st.tx_state = TX_IDLE;
        cs8900_pp_set(PP_BUSST, busst | BUSST_RDY4TXNOW);
    } else if (length > CS8900_MAX_FRAME || (length >= 1515 && !inhibit_crc)) {
        st.tx_state = TX_IDLE;
        cs8900_pp_set(PP_BUSST, busst | BUSST_TXBIDERR);
    } else {
        st.tx_pos = PP_TXFRAME;
        st.tx_count = 0;
        st.tx_length = length;
        st.tx_state = TX_GOT_LENGTH;
        cs8900_pp_set(PP_BUSST, busst | BUSST_RDY4TXNOW);
    }
}

// Expects the word to be in the PacketPage already. It runs for each byte written, so the driver
// also sees partly updated filters and addresses.
void store_address_filter(uint16_t o, bool odd)
{
    const std::vector<uint8_t> &pp = st.packetpage;
    if (o < PP_IA) {
        st.hash_mask[0] = st.hash_mask[1] = 0;
        for (unsigned int n = 0; n < 8; n++) {
            // Filter byte 5 goes to bits 8-15 of hash_mask[1], which stand for hash values 40 to
            // 47, matching the lookup in cs8900_should_accept.
            st.hash_mask[n / 4] |= (uint32_t)pp[PP_LAF + n] << (8 * (n % 4));
        }
        rawnet_arch_driver_set_hashfilter(st.hash_mask);
        return;
    }
    memcpy(st.mac, &pp[PP_IA], 6);
    rawnet_arch_driver_set_mac(st.mac);
    // The last of the six address bytes, so the message appears once the address is complete.
    if (o == 0x015c && odd) {
        log_message(st.log, "set MAC address: %02x:%02x:%02x:%02x:%02x:%02x", st.mac[0],
                    st.mac[1], st.mac[2], st.mac[3], st.mac[4], st.mac[5]);
    }
}

// A PacketPage word written; odd: the write of its high byte.
void pp_write(uint16_t o, uint16_t value, bool odd)
{
    // Writes to offsets that no branch here covers are dropped without an error.
    if (o >= 0x0020 && o <= 0x0043 && o != 0x0026 && o != 0x0028 && o != 0x002a && o != 0x0038) {
        cs8900_pp_set(o, value);
    } else if (o >= 0x0102 && o <= 0x0118 && o != 0x0110) {
        // The low six bits are the register's fixed id, whatever is written: 0x0c00 stored at
        // 0x0104 becomes 0x0c05.
        uint16_t id = (uint16_t)(o - 0x0100 + 1);
        if ((value & 0x3f) != id) {
            value = (uint16_t)((value & ~0x3f) | id);
        }
        cs8900_pp_set(o, value);
        if (o == PP_RXCFG && (value & 0x0040)) {
            st.tx_state = TX_IDLE;
            cs8900_busst_clear_tx();
            cs8900_pp_set(PP_RXCFG, value & ~0x0040);
        } else if (o == PP_RXCTL) {
            apply_rxctl(value);
        } else if (o == PP_LINECTL) {
            apply_linectl(value);
        } else if (o == PP_SELFCTL && (value & 0x0040)) {
            // The reset reloads SelfCTL with 0x0015, so the request bit stored above does not
            // remain set.
            cs8900_reset();
        }
    } else if (o == PP_TXCMD) {
        // Keeps the command bits and forces the id 0x09: 0x00c0 becomes 0x00c9.
        uint16_t cmd = (uint16_t)((((value & 0x3f) == 0x09) ? value : (value | 0x09)) & 0x33c9);
        cs8900_pp_set(PP_TXCMD, cmd);
        // The command counts once its high byte arrives, so the low byte has to be written first.
        // It also abandons an unfinished frame.
        if (odd) {
            cs8900_pp_set(PP_TXCMD_COPY, cmd);
            st.tx_state = TX_GOT_CMD;
            cs8900_busst_clear_tx();
        }
    } else if (o == PP_TXLENGTH) {
        cs8900_pp_set(PP_TXLENGTH, value & 0x0fff);
        // A length is acted on only after a command; otherwise it is just stored.
        if (odd && st.tx_state == TX_GOT_CMD) {
            apply_txlength(value & 0x0fff);
        }
    } else if (o >= PP_LAF && o <= 0x015d) {
        cs8900_pp_set(o, value);
        store_address_filter(o, odd);
    }
}

// Moves one byte per access when bit 15 is set. From 0xb104 the two halves of a word use 0xb104
// and 0xb105, both masked to word 0x104, and leave 0xb106. The offset wraps within 4096 bytes and
// the top four bits stay.
void advance_pointer(void)
{
    if (st.pp_ptr & 0x8000) {
        st.pp_ptr = (uint16_t)((st.pp_ptr & 0xf000) | ((st.pp_ptr + 1) & 0x0fff));
    }
}

// The 16-bit value a read of port pair `pair` gives (pointer and data ports
// read at the pointer's word).
uint16_t port_word(uint16_t pair, bool odd, bool effects)
{
    switch (pair) {
        case 0x4:
            return pp_value(PP_TXCMD);
        case 0x6:
            return pp_value(PP_TXLENGTH);
        case 0x8:
            return pp_value(PP_ISQ);
        case 0xa:
            return (uint16_t)(st.pp_ptr | 0x3000);
        default:
            return pp_read((uint16_t)(st.pp_ptr & 0x0ffe), odd, effects);
    }
}

uint8_t access_read(uint16_t address, bool effects)
{
    address &= 0x0f;
    bool odd = address & 1;
    uint16_t pair = address & 0x0e;
    if (pair < 0x4) {
        return cs8900_rx_byte(address, effects);
    }
    uint16_t word = port_word(pair, odd, effects);
    // A peek leaves before the window and the pointer change.
    if (!effects) {
        return odd ? (uint8_t)(word >> 8) : (uint8_t)word;
    }
    // Both halves are kept, so a later store of one byte is joined with the other half read here.
    st.iowindow[pair] = (uint8_t)word;
    st.iowindow[pair + 1] = (uint8_t)(word >> 8);
    if (pair >= 0xc) {
        advance_pointer();
    }
    return st.iowindow[address];
}

}  // namespace

// Low byte first. The offset must be below 4095 and the chip active.
uint16_t cs8900_pp_get(uint16_t offset)
{
    const std::vector<uint8_t> &pp = st.packetpage;
    return (uint16_t)(pp[offset] | (pp[offset + 1] << 8));
}

void cs8900_pp_set(uint16_t offset, uint16_t value)
{
    st.packetpage[offset] = (uint8_t)value;
    st.packetpage[offset + 1] = (uint8_t)(value >> 8);
}

void cs8900_busst_clear_tx(void)
{
    cs8900_pp_set(PP_BUSST, cs8900_pp_get(PP_BUSST) & ~(BUSST_TXBIDERR | BUSST_RDY4TXNOW));
}

int cs8900_init(void)
{
    if (st.log == LOG_ERR) {
        st.log = log_open("CS8900");
    }
    return rawnet_arch_init() ? 0 : -1;
}

bool cs8900_is_active(void)
{
    // The buffer itself serves as the active flag, so releasing it is what makes the chip
    // inactive.
    return !st.packetpage.empty();
}

int cs8900_activate(const char *interface_name)
{
    try {
        st.iowindow.assign(16, 0);
        st.packetpage.assign(CS8900_PP_SIZE, 0);
    } catch (const std::bad_alloc &) {
        std::vector<uint8_t>().swap(st.iowindow);
        std::vector<uint8_t>().swap(st.packetpage);
        return -1;
    }
    // Swapping with an empty vector frees the memory, and a driver failure therefore leaves the
    // chip inactive.
    if (!rawnet_arch_driver_activate(interface_name)) {
        std::vector<uint8_t>().swap(st.iowindow);
        std::vector<uint8_t>().swap(st.packetpage);
        return -2;
    }
    // cs8900_reset does not touch the pointer, so it gets its start value here.
    st.pp_ptr = 0x3000;
    cs8900_reset();
    return 0;
}

int cs8900_deactivate(void)
{
    rawnet_arch_driver_deactivate();
    std::vector<uint8_t>().swap(st.iowindow);
    std::vector<uint8_t>().swap(st.packetpage);
    return 0;
}

void cs8900_shutdown(void)
{
    if (cs8900_is_active()) {
        cs8900_deactivate();
    }
}

void cs8900_reset(void)
{
    if (!cs8900_is_active()) {
        return;
    }
    rawnet_arch_driver_pre_reset();
    std::fill(st.iowindow.begin(), st.iowindow.end(), 0);
    std::fill(st.packetpage.begin() + 4, st.packetpage.end(), 0);
    for (const reset_value_t &r : reset_values) {
        cs8900_pp_set(r.offset, r.value);
    }
    // The station address lives in st.mac and outlasts a reset, so it is copied back after the
    // page is cleared.
    memcpy(&st.packetpage[PP_IA], st.mac, 6);
    // Matches the RxCTL reset value and the cleared flags below; apply_rxctl compares against it.
    st.rxctl_shadow = 0x0005;
    st.broadcast_a = st.individual_a = st.multicast_a = false;
    st.correct_a = st.promiscuous_a = st.hash_a = false;
    st.hash_mask[0] = st.hash_mask[1] = 0;
    st.tx_on = st.rx_on = false;
    st.tx_state = TX_IDLE;
    st.rx_available = false;
    st.event_latch = 3;
    rawnet_arch_driver_post_reset();
    log_message(st.log, "CS8900a rev.D reset");
}

uint8_t cs8900_read(uint16_t address)
{
    return cs8900_is_active() ? access_read(address, true) : 0;
}

uint8_t cs8900_peek(uint16_t address)
{
    return cs8900_is_active() ? access_read(address, false) : 0;
}

void cs8900_store(uint16_t address, uint8_t value)
{
    if (!cs8900_is_active()) {
        return;
    }
    address &= 0x0f;
    uint16_t pair = address & 0x0e;
    bool odd = address & 1;
    if (pair < 0x4) {
        cs8900_tx_byte(address, value);
        return;
    }
    st.iowindow[address] = value;
    // The other half is whatever the last store or read left in the window, so a word is complete
    // only after both bytes are stored.
    uint16_t word = (uint16_t)(st.iowindow[pair] | (st.iowindow[pair + 1] << 8));
    switch (pair) {
        case 0x4:
            pp_write(PP_TXCMD, word, odd);
            break;
        case 0x6:
            pp_write(PP_TXLENGTH, word, odd);
            break;
        case 0x8:
            break;
        case 0xa:
            st.pp_ptr = (uint16_t)(word | 0x3000);
            break;
        default:
            pp_write((uint16_t)(st.pp_ptr & 0x0ffe), word, odd);
            advance_pointer();
            break;
    }
}

int cs8900_dump(void)
{
    // The activity test keeps the register read off an empty buffer. LineST resets to 0x1294,
    // which has bit 0x0080 set, and pp_write never changes it.
    bool link = cs8900_is_active() && (cs8900_pp_get(PP_LINEST) & 0x0080);
    monitor_out("Link status: %s\n", link ? "up" : "no link");
    monitor_out("Package Page Ptr: $%04X (autoincrement %s)\n", st.pp_ptr & 0x0fff,
                (st.pp_ptr & 0x8000) ? "enabled" : "disabled");
    return 0;
}
