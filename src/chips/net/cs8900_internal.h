// The CS8900a's module state, shared by its register file (cs8900.cpp) and
// its frame paths (cs8900_frames.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "framework/core/log.h"

// PacketPage offsets.
constexpr uint16_t PP_RXCFG = 0x0102;
constexpr uint16_t PP_RXCTL = 0x0104;
constexpr uint16_t PP_TXCMD_COPY = 0x0108;
constexpr uint16_t PP_LINECTL = 0x0112;
constexpr uint16_t PP_SELFCTL = 0x0114;
constexpr uint16_t PP_ISQ = 0x0120;
constexpr uint16_t PP_RXEVENT = 0x0124;
constexpr uint16_t PP_LINEST = 0x0134;
constexpr uint16_t PP_BUSST = 0x0138;
constexpr uint16_t PP_TXCMD = 0x0144;
constexpr uint16_t PP_TXLENGTH = 0x0146;
constexpr uint16_t PP_LAF = 0x0150;
constexpr uint16_t PP_IA = 0x0158;
// Status and length words precede the frame, so the receive port delivers 4 bytes before the
// frame's first.
constexpr uint16_t PP_RXSTATUS = 0x0400;
constexpr uint16_t PP_RXLENGTH = 0x0402;
constexpr uint16_t PP_RXFRAME = 0x0404;
constexpr uint16_t PP_TXFRAME = 0x0a00;

// BusST bits.
constexpr uint16_t BUSST_TXBIDERR = 0x0080;
constexpr uint16_t BUSST_RDY4TXNOW = 0x0100;

constexpr int CS8900_MAX_FRAME = 1518;
// The transmit frame fits below this: 0x0a00 + 1518 = 4078.
constexpr size_t CS8900_PP_SIZE = 4096;

// TxCMD's high byte leads to TX_GOT_CMD, an accepted TxLength to TX_GOT_LENGTH, and a read of
// BusST's high byte to TX_FILLING. The last frame byte returns to TX_IDLE.
enum cs8900_tx_state_t { TX_IDLE = 0, TX_GOT_CMD = 1, TX_GOT_LENGTH = 2, TX_FILLING = 3 };

struct cs8900_state_t {
    std::vector<uint8_t> iowindow;    // 16 bytes while active
    std::vector<uint8_t> packetpage;  // 4096 bytes while active
    uint16_t pp_ptr = 0x3000;
    // The last RxCTL word applied, with its id 0x05 in the low bits.
    uint16_t rxctl_shadow = 0x0005;
    uint8_t mac[6] = {};
    uint32_t hash_mask[2] = {};
    bool broadcast_a = false, individual_a = false, multicast_a = false;
    bool correct_a = false, promiscuous_a = false, hash_a = false;
    bool tx_on = false, rx_on = false;
    int tx_state = TX_IDLE;
    // tx_pos is a PacketPage offset; tx_count counts the bytes written, and reaching tx_length
    // ends the frame.
    uint16_t tx_pos = 0, tx_count = 0, tx_length = 0;
    bool rx_available = false;
    // rx_length leaves out the 4 status and length bytes, while rx_count includes them.
    uint16_t rx_pos = 0, rx_count = 0, rx_length = 0;
    // Halves of RxEvent read since the last poll: 1 odd, 2 even. Reading a half already marked
    // polls again, so 3 makes the next read poll.
    int event_latch = 3;
    log_t log = LOG_ERR;
};

extern cs8900_state_t cs8900_state;

uint16_t cs8900_pp_get(uint16_t offset);
void cs8900_pp_set(uint16_t offset, uint16_t value);
void cs8900_busst_clear_tx(void);

// Frame paths.
void cs8900_tx_byte(uint16_t address, uint8_t value);
uint8_t cs8900_rx_byte(uint16_t address, bool consume);
// A read of RxEvent through the data port; odd: its high byte.
void cs8900_rxevent_read(bool odd);
