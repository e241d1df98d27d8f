// The Z80 interpreter's working state and the helpers its opcode files share.
#pragma once

#include <cstdint>

#include "c64/cpu/maincpu.h"

struct z80_cpu_t {
    uint8_t a, f, b, c, d, e, h, l;
    uint8_t ixh, ixl, iyh, iyl;
    uint8_t a2, f2, b2, c2, d2, e2, h2, l2;
    uint8_t i, r;
    uint16_t sp, pc;
    uint8_t iff1, iff2, im;
    uint8_t stage1[2], stage2[2];  // interrupt-enable delay: IFF1 and IFF2 halves
    uint8_t halt;
    uint16_t memptr;
    int index_mode;                // 0 HL, 1 IX, 2 IY
    int remainder;                 // T-states not yet a main-clock cycle
    uint32_t instruction_address;
    uint32_t last_opcode_info;
};

extern z80_cpu_t z80;

// Flag bits.
constexpr uint8_t Z80_C = 0x01, Z80_N = 0x02, Z80_PV = 0x04, Z80_F3 = 0x08, Z80_H = 0x10,
                  Z80_F5 = 0x20, Z80_Z = 0x40, Z80_S = 0x80;

// S, bits 5 and 3 of v, Z when v is 0, P/V for even parity.
extern uint8_t z80_sz53p[256];
extern uint8_t z80_daa_a[2048];
extern uint8_t z80_daa_f[2048];

uint8_t z80_read(uint16_t addr);
void z80_write(uint16_t addr, uint8_t value);

// Two T-states are one main-clock cycle; an odd one waits in the remainder.
inline void z80_tick(int t)
{
    int sum = z80.remainder + t;
    maincpu_clock += (uint64_t)(sum >> 1);
    z80.remainder = sum & 1;
}

inline uint8_t z80_in(uint16_t port) { return z80_read(port); }
inline void z80_out(uint16_t port, uint8_t value) { z80_write(port, value); }

inline uint16_t z80_pair(uint8_t hi, uint8_t lo) { return (uint16_t)(hi << 8 | lo); }

// A little-endian word at nn after 4 T-states, `between` and `after` placed
// around its second byte (LD rr,(nn) and LD (nn),rr).
inline uint16_t z80_read_word(uint16_t nn, int between, int after)
{
    z80_tick(4);
    uint8_t lo = z80_read(nn);
    z80_tick(between);
    uint8_t hi = z80_read((uint16_t)(nn + 1));
    z80_tick(after);
    return z80_pair(hi, lo);
}

inline void z80_write_word(uint16_t nn, uint16_t value, int between, int after)
{
    z80_tick(4);
    z80_write(nn, (uint8_t)value);
    z80_tick(between);
    z80_write((uint16_t)(nn + 1), (uint8_t)(value >> 8));
    z80_tick(after);
}

// The main dispatch for one opcode and the three prefixed executors.
void z80_execute(uint8_t op, uint8_t b1, uint8_t b2, uint8_t b3);
void z80_opcode_cb(uint8_t sub);
void z80_opcode_ed(uint8_t sub, uint16_t nn);
void z80_opcode_ddfd(int8_t d, uint8_t sub);

// Shared operations of both dispatches.
uint8_t z80_rotate_shift(int op, uint8_t v);   // op 0..7: RLC RRC RL RR SLA SRA SLL SRL
void z80_bit(int n, uint8_t v, uint8_t f53);
