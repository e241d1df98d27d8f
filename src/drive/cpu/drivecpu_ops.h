// The 256 opcodes of the drive's NMOS 6502: addressing modes with the clock
// of every access, the ALU, and the V flag tied to the disk's byte-ready
// signal. Included by drivecpu.cpp only.
#pragma once

#include "drive/cpu/drivecpu_internal.h"

namespace drivecpu6502 {

using run = drivecpu_run_t;

// N and Z are kept as raw bytes and not as bits of p: N is bit 7 of n_byte, Z holds when z_byte is
// 0. BPL, BMI, BNE and BEQ test these bytes directly, and BIT and decimal ADC rely on being able
// to fill them from two different values.
DRIVECPU_INLINE void set_nz(run &x, uint8_t v)
{
    x.r->n_byte = v;
    x.r->z_byte = v;
}

DRIVECPU_INLINE void set_c(run &x, bool c)
{
    x.r->p = (uint8_t)((x.r->p & ~P_CARRY) | (c ? P_CARRY : 0));
}

DRIVECPU_INLINE uint8_t status_of(const run &x)
{
    return mos6510_regs_get_status(x.r);
}

// The SO input: clearing V drops the byte already pending, then turns the
// disk. A byte that completes within the instruction stays pending: the
// 1571 polls its byte-ready line with BIT $1800, which clears V on every
// pass, and must not lose the byte that arrives during that BIT.
inline void v_clear(run &x)
{
    drive_t *d = x.unit->drives[0];
    if (d != nullptr) {
        d->byte_ready_edge = 0;
        drive_rotation_advance(d);
    }
    x.r->p &= (uint8_t)~P_OVERFLOW;
}

// Only the clearing side reaches the disk: an ADC, SBC or BIT whose V result is 0 drops a pending
// byte-ready edge just as CLV does, while a result of 1 leaves the edge pending.
DRIVECPU_INLINE void v_assign(run &x, bool v)
{
    if (v) {
        x.r->p |= P_OVERFLOW;
    } else {
        v_clear(x);
    }
}

// Reading V (PHP, BVC, BVS) takes a byte that became ready.
inline void v_sample(run &x, bool one_cycle_early)
{
    drive_t *d = x.unit->drives[0];
    if (d == nullptr) {
        return;
    }
    // BVC and BVS look one cycle back: the disk is turned with the clock lowered by one, then the
    // clock is restored, so a byte completing in the current cycle is left for a later sample.
    if (one_cycle_early) {
        --*x.clk;
        drive_rotation_advance(d);
        ++*x.clk;
    } else {
        drive_rotation_advance(d);
    }
    // The edge is consumed here, so one ready byte sets V once. Without an edge V keeps its value;
    // sampling never clears it.
    if (d->byte_ready_edge) {
        d->byte_ready_edge = 0;
        x.r->p |= P_OVERFLOW;
    }
}

// Binary example: $50 + $50 with carry clear gives $A0, so C is 0 and V is 1, because both
// operands are positive and the result is negative.
inline void alu_adc(run &x, uint8_t m)
{
    mos6510_regs_t &r = *x.r;
    unsigned int a = r.a;
    unsigned int c = r.p & P_CARRY;
    if (!(r.p & P_DECIMAL)) {
        unsigned int t = a + m + c;
        set_c(x, t > 0xff);
        r.a = (uint8_t)t;
        set_nz(x, r.a);
        v_assign(x, ((a ^ t) & ~(a ^ m) & 0x80) != 0);
        return;
    }
    // Decimal mode, digit by digit. $58 + $46 with carry set: the low digit is 8 + 6 + 1 = 15,
    // corrected to $15, so t becomes $90 + 5 + $10 = $A5. The high digit is over 9, so $60 is
    // added: t = $105, A = $05 and C = 1.
    unsigned int lo = (a & 0x0f) + (m & 0x0f) + c;
    if (lo > 9) {
        lo += 6;
    }
    unsigned int t = lo <= 0x0f ? (a & 0xf0) + (m & 0xf0) + lo
                                : (a & 0xf0) + (m & 0xf0) + (lo & 0x0f) + 0x10;
    // In decimal mode Z comes from the plain binary sum, and N and V from t before the high digit
    // is corrected. $99 + $01 leaves A = $00 but Z clear, since the binary sum is $9A.
    r.z_byte = (uint8_t)(a + m + c);
    r.n_byte = (uint8_t)(t & 0x80);
    bool v = ((a ^ t) & ~(a ^ m) & 0x80) != 0;
    if ((t & 0x1f0) > 0x90) {
        t += 0x60;
    }
    set_c(x, (t & 0xff0) > 0xf0);
    r.a = (uint8_t)t;
    v_assign(x, v);
}

inline void alu_sbc(run &x, uint8_t m)
{
    mos6510_regs_t &r = *x.r;
    int a = r.a;
    // Carry is the inverted borrow: C = 1 subtracts nothing extra. N, Z, C and V all follow the
    // binary difference, in decimal mode too; only A differs there.
    int borrow = 1 - (r.p & P_CARRY);
    int d = a - m - borrow;
    set_nz(x, (uint8_t)d);
    set_c(x, d >= 0);
    bool v = ((a ^ d) & (a ^ m) & 0x80) != 0;
    if (!(r.p & P_DECIMAL)) {
        r.a = (uint8_t)d;
    } else {
        // $42 - $17 with carry set: lo is -5, bit 4 is set, so the low digit becomes (-11) & $0F =
        // 5 and $10 is taken from the high part: $35 - $10 = $25.
        int lo = (a & 0x0f) - (m & 0x0f) - borrow;
        int t;
        if (lo & 0x10) {
            t = ((lo - 6) & 0x0f) + ((a & 0xf0) - (m & 0xf0)) - 0x10;
        } else {
            t = lo + ((a & 0xf0) - (m & 0xf0));
        }
        // The high digit borrowed as well: $12 - $34 gives t = -$28, and taking off $60 leaves $78
        // in the low byte, with C clear from the binary difference.
        if (t & 0x100) {
            t -= 0x60;
        }
        r.a = (uint8_t)t;
    }
    v_assign(x, v);
}

// Carry means reg >= m, unsigned. V is left alone, so a compare never drops a pending byte-ready
// edge.
DRIVECPU_INLINE void alu_cmp(run &x, uint8_t reg, uint8_t m)
{
    unsigned int t = (unsigned int)reg - m;
    set_c(x, reg >= m);
    set_nz(x, (uint8_t)t);
}

// Read operations.
enum { O_ORA, O_AND, O_EOR, O_ADC, O_SBC, O_CMP, O_CPX, O_CPY, O_BIT, O_LDA, O_LDX, O_LDY,
       O_LAX, O_NOP, O_LAS };

// OP is a compile-time constant, so each instance keeps one case. The memory read modes call this
// after setting the final clock, which matters because ADC, SBC and BIT may turn the disk through
// v_clear.
template <int OP>
DRIVECPU_INLINE void rd_apply(run &x, uint8_t v)
{
    mos6510_regs_t &r = *x.r;
    switch (OP) {
        case O_ORA: r.a |= v; set_nz(x, r.a); break;
        case O_AND: r.a &= v; set_nz(x, r.a); break;
        case O_EOR: r.a ^= v; set_nz(x, r.a); break;
        case O_ADC: alu_adc(x, v); break;
        case O_SBC: alu_sbc(x, v); break;
        case O_CMP: alu_cmp(x, r.a, v); break;
        case O_CPX: alu_cmp(x, r.x, v); break;
        case O_CPY: alu_cmp(x, r.y, v); break;
        case O_BIT:
            r.n_byte = v;
            r.z_byte = (uint8_t)(r.a & v);
            v_assign(x, (v & 0x40) != 0);
            break;
        case O_LDA: r.a = v; set_nz(x, v); break;
        case O_LDX: r.x = v; set_nz(x, v); break;
        case O_LDY: r.y = v; set_nz(x, v); break;
        case O_LAX: r.a = r.x = v; set_nz(x, v); break;
        case O_NOP: break;
        case O_LAS: r.a = r.x = r.sp = (uint8_t)(v & r.sp); set_nz(x, r.a); break;
        default: break;
    }
}

// Read-modify-write operations: the new value; the undocumented ones also
// work on A.
enum { M_ASL, M_LSR, M_ROL, M_ROR, M_INC, M_DEC, M_SLO, M_RLA, M_SRE, M_RRA, M_DCP, M_ISB };

template <int OP>
DRIVECPU_INLINE uint8_t rmw_apply(run &x, uint8_t v)
{
    mos6510_regs_t &r = *x.r;
    // The old carry is saved before set_c overwrites it, as the rotates shift it in: ROL of $81
    // with carry set gives $03 and carry set again.
    uint8_t c = r.p & P_CARRY;
    uint8_t t = 0;
    switch (OP) {
        case M_ASL: case M_SLO: set_c(x, v & 0x80); t = (uint8_t)(v << 1); break;
        case M_LSR: case M_SRE: set_c(x, v & 0x01); t = (uint8_t)(v >> 1); break;
        case M_ROL: case M_RLA: set_c(x, v & 0x80); t = (uint8_t)((v << 1) | c); break;
        case M_ROR: case M_RRA: set_c(x, v & 0x01); t = (uint8_t)((v >> 1) | (c << 7)); break;
        case M_INC: case M_ISB: t = (uint8_t)(v + 1); break;
        case M_DEC: case M_DCP: t = (uint8_t)(v - 1); break;
        default: break;
    }
    // The second half works on the new value t and on the carry left by the first. RRA of $03 with
    // carry clear gives t = $01 and C = 1, so alu_adc adds 2 to A in binary mode. The return value
    // is what goes back to memory, or to A for the accumulator shifts.
    switch (OP) {
        case M_SLO: r.a |= t; set_nz(x, r.a); break;
        case M_RLA: r.a &= t; set_nz(x, r.a); break;
        case M_SRE: r.a ^= t; set_nz(x, r.a); break;
        case M_RRA: alu_adc(x, t); break;
        case M_DCP: alu_cmp(x, r.a, t); break;
        case M_ISB: alu_sbc(x, t); break;
        default: set_nz(x, t); break;
    }
    return t;
}

// Sets the clock absolutely from the fetch clock T instead of adding to it, so the steps of an
// instruction don't accumulate. It goes before an access so that a handler sees that access's
// clock.
DRIVECPU_INLINE void at(run &x, uint64_t T, unsigned int n)
{
    *x.clk = T + n;
}

DRIVECPU_INLINE uint32_t abs_of(uint8_t o1, uint8_t o2)
{
    return (uint32_t)o1 | ((uint32_t)o2 << 8);
}

// The address before the carry reaches the high byte, used for dummy reads: base $12F0 plus $20 is
// $1310, but the unfixed address is $1210.
DRIVECPU_INLINE uint32_t unfixed(uint32_t base, uint32_t ea)
{
    return (base & 0xff00) | (ea & 0xff);
}

// Read modes.
template <int OP>
DRIVECPU_INLINE void m_imm(run &x, uint8_t o1)
{
    x.r->pc += 2;
    rd_apply<OP>(x, o1);
}

template <int OP>
DRIVECPU_INLINE void m_zp_rd(run &x, uint8_t o1, uint64_t T)
{
    at(x, T, 2);
    uint8_t v = dc_read0(x, o1);
    at(x, T, 3);
    x.r->pc += 2;
    rd_apply<OP>(x, v);
}

// The dummy read goes to the address before indexing. The indexed sum stays in page 0: $F0 + $20 =
// $110 reads $10.
template <int OP>
DRIVECPU_INLINE void m_zpi_rd(run &x, uint8_t o1, uint8_t idx, uint64_t T)
{
    at(x, T, 2);
    dc_dread0(x, o1);
    uint8_t v = dc_read0(x, (uint32_t)o1 + idx);
    at(x, T, 4);
    x.r->pc += 2;
    rd_apply<OP>(x, v);
}

template <int OP>
DRIVECPU_INLINE void m_abs_rd(run &x, uint8_t o1, uint8_t o2, uint64_t T)
{
    at(x, T, 3);
    uint8_t v = dc_read(x, abs_of(o1, o2));
    at(x, T, 4);
    x.r->pc += 3;
    rd_apply<OP>(x, v);
}

template <int OP>
DRIVECPU_INLINE void m_absi_rd(run &x, uint8_t o1, uint8_t o2, uint8_t idx, uint64_t T)
{
    uint32_t base = abs_of(o1, o2);
    // Not masked: $FFFF + $FF gives $100FE, page 256, which the page tables cover; handlers get
    // the low 16 bits.
    uint32_t ea = base + idx;
    at(x, T, 3);
    uint8_t v;
    if (((base ^ ea) & 0xff00) == 0) {
        v = dc_read(x, ea);
        at(x, T, 4);
    } else {
        // Crossing a page costs one cycle: the unfixed address is read first, then the right one,
        // ending at T + 5 instead of T + 4.
        dc_dread(x, unfixed(base, ea));
        at(x, T, 4);
        v = dc_read(x, ea);
        at(x, T, 5);
    }
    x.r->pc += 3;
    rd_apply<OP>(x, v);
}

// Both pointer bytes come from page 0, so a pointer at $FF takes its high byte from $00.
DRIVECPU_INLINE uint32_t ptr_zp(run &x, uint32_t zp)
{
    uint32_t lo = dc_read0(x, zp);
    return lo | ((uint32_t)dc_read0(x, zp + 1) << 8);
}

template <int OP>
DRIVECPU_INLINE void m_izx_rd(run &x, uint8_t o1, uint64_t T)
{
    at(x, T, 5);
    dc_dread0(x, o1);
    uint32_t ea = ptr_zp(x, (uint32_t)o1 + x.r->x);
    uint8_t v = dc_read(x, ea);
    at(x, T, 6);
    x.r->pc += 2;
    rd_apply<OP>(x, v);
}

// Five cycles, or six when adding Y crosses a page; the dummy read is made only in that case.
template <int OP>
DRIVECPU_INLINE void m_izy_rd(run &x, uint8_t o1, uint64_t T)
{
    at(x, T, 4);
    uint32_t base = ptr_zp(x, o1);
    uint32_t ea = base + x.r->y;
    uint8_t v;
    if (((base ^ ea) & 0xff00) == 0) {
        v = dc_read(x, ea);
        at(x, T, 5);
    } else {
        at(x, T, 5);
        dc_dread(x, unfixed(base, ea));
        v = dc_read(x, ea);
        at(x, T, 6);
    }
    x.r->pc += 2;
    rd_apply<OP>(x, v);
}

// Store modes.
DRIVECPU_INLINE void m_zp_st(run &x, uint8_t o1, uint8_t v, uint64_t T)
{
    at(x, T, 3);
    dc_write0(x, o1, v);
    x.r->pc += 2;
}

DRIVECPU_INLINE void m_zpi_st(run &x, uint8_t o1, uint8_t idx, uint8_t v, uint64_t T, bool sax)
{
    // SAX makes its dummy read at T + 2, STA, STX and STY at T + 4; the store is at T + 4 for all
    // of them.
    at(x, T, sax ? 2 : 4);
    dc_dread0(x, o1);
    at(x, T, 4);
    dc_write0(x, (uint32_t)o1 + idx, v);
    x.r->pc += 2;
}

DRIVECPU_INLINE void m_abs_st(run &x, uint8_t o1, uint8_t o2, uint8_t v, uint64_t T)
{
    at(x, T, 4);
    dc_write(x, abs_of(o1, o2), v);
    x.r->pc += 3;
}

// Unlike the indexed reads, a store makes the dummy read and takes five cycles whether or not a
// page is crossed.
DRIVECPU_INLINE void m_absi_st(run &x, uint8_t o1, uint8_t o2, uint8_t idx, uint8_t v, uint64_t T)
{
    uint32_t base = abs_of(o1, o2);
    uint32_t ea = base + idx;
    at(x, T, 3);
    dc_dread(x, unfixed(base, ea));
    at(x, T, 5);
    dc_write(x, ea, v);
    x.r->pc += 3;
}

DRIVECPU_INLINE void m_izx_st(run &x, uint8_t o1, uint8_t v, uint64_t T)
{
    at(x, T, 5);
    dc_dread0(x, o1);
    uint32_t ea = ptr_zp(x, (uint32_t)o1 + x.r->x);
    at(x, T, 6);
    dc_write(x, ea, v);
    x.r->pc += 2;
}

DRIVECPU_INLINE void m_izy_st(run &x, uint8_t o1, uint8_t v, uint64_t T)
{
    at(x, T, 2);
    uint32_t base = ptr_zp(x, o1);
    uint32_t ea = base + x.r->y;
    at(x, T, 4);
    dc_dread(x, unfixed(base, ea));
    at(x, T, 6);
    dc_write(x, ea, v);
    x.r->pc += 2;
}

// SHA, SHX, SHY, TAS: the value ANDed with the base's high byte + 1; across
// a page the stored value replaces the target's high byte.
DRIVECPU_INLINE uint32_t sh_target(uint32_t base, uint32_t ea, uint8_t v)
{
    // With base $12F0, index $20 and register $01, v is $01 & $13 = $01, so the store goes to
    // $0110 instead of $1310.
    if (((base ^ ea) & 0xff00) != 0) {
        return ((uint32_t)v << 8) | (ea & 0xff);
    }
    return ea & 0xffff;
}

DRIVECPU_INLINE void m_sh_absi(run &x, uint8_t o1, uint8_t o2, uint8_t idx, uint8_t reg, uint64_t T)
{
    uint32_t base = abs_of(o1, o2);
    uint32_t ea = base + idx;
    // With o2 = $FF the mask is $100, which has no bit in common with a register, so the stored
    // value is 0.
    uint8_t v = (uint8_t)(reg & (o2 + 1));
    at(x, T, 3);
    dc_dread(x, unfixed(base, ea));
    at(x, T, 5);
    dc_write(x, sh_target(base, ea, v), v);
    x.r->pc += 3;
}

DRIVECPU_INLINE void m_sha_izy(run &x, uint8_t o1, uint64_t T)
{
    at(x, T, 2);
    uint32_t base = ptr_zp(x, o1);
    uint32_t ea = base + x.r->y;
    // The mask comes from the high byte of the pointer fetched from page 0, not from the operand.
    uint8_t v = (uint8_t)(x.r->a & x.r->x & ((base >> 8) + 1));
    at(x, T, 4);
    dc_read(x, unfixed(base, ea));
    at(x, T, 6);
    dc_write(x, sh_target(base, ea, v), v);
    x.r->pc += 2;
}

// Read-modify-write modes: read, the old value stored back, the new value.
template <int OP>
DRIVECPU_INLINE void rmw_at(run &x, uint32_t ea, uint64_t T, unsigned int r, bool zp)
{
    at(x, T, r);
    // A zero-page ea may be an unwrapped sum, so it needs the page-0 accessors; through dc_read,
    // $F0 + $20 would land in the stack page at $0110.
    uint8_t v = zp ? dc_read0(x, ea) : dc_read(x, ea);
    at(x, T, r + 2);
    if (zp) {
        dc_dwrite0(x, ea, v);
    } else {
        dc_dwrite(x, ea, v);
    }
    // Flags and A change between the two stores, with the clock still at T + r + 2; RRA and ISB
    // may turn the disk at that point.
    uint8_t t = rmw_apply<OP>(x, v);
    at(x, T, r + 3);
    if (zp) {
        dc_write0(x, ea, t);
    } else {
        dc_write(x, ea, t);
    }
}

template <int OP>
DRIVECPU_INLINE void m_zp_rmw(run &x, uint8_t o1, uint64_t T)
{
    rmw_at<OP>(x, o1, T, 2, true);
    x.r->pc += 2;
}

template <int OP>
DRIVECPU_INLINE void m_zpx_rmw(run &x, uint8_t o1, uint64_t T)
{
    at(x, T, 2);
    dc_dread0(x, o1);
    rmw_at<OP>(x, (uint32_t)o1 + x.r->x, T, 3, true);
    x.r->pc += 2;
}

template <int OP>
DRIVECPU_INLINE void m_abs_rmw(run &x, uint8_t o1, uint8_t o2, uint64_t T)
{
    rmw_at<OP>(x, abs_of(o1, o2), T, 3, false);
    x.r->pc += 3;
}

// The dummy read is unconditional, so this takes seven cycles with or without a page crossing.
template <int OP>
DRIVECPU_INLINE void m_absi_rmw(run &x, uint8_t o1, uint8_t o2, uint8_t idx, uint64_t T)
{
    uint32_t base = abs_of(o1, o2);
    uint32_t ea = base + idx;
    at(x, T, 3);
    dc_dread(x, unfixed(base, ea));
    rmw_at<OP>(x, ea, T, 4, false);
    x.r->pc += 3;
}

template <int OP>
DRIVECPU_INLINE void m_izx_rmw(run &x, uint8_t o1, uint64_t T)
{
    at(x, T, 2);
    dc_dread0(x, o1);
    at(x, T, 3);
    uint32_t ea = ptr_zp(x, (uint32_t)o1 + x.r->x);
    rmw_at<OP>(x, ea, T, 5, false);
    x.r->pc += 2;
}

template <int OP>
DRIVECPU_INLINE void m_izy_rmw(run &x, uint8_t o1, uint64_t T)
{
    at(x, T, 2);
    uint32_t base = ptr_zp(x, o1);
    uint32_t ea = base + x.r->y;
    at(x, T, 4);
    dc_dread(x, unfixed(base, ea));
    rmw_at<OP>(x, ea, T, 5, false);
    x.r->pc += 2;
}

// NOPs that address memory.
DRIVECPU_INLINE void m_zpx_nop(run &x, uint8_t o1, uint64_t T)
{
    at(x, T, 2);
    dc_dread0(x, o1);
    dc_dread0(x, (uint32_t)o1 + x.r->x);
    at(x, T, 4);
    x.r->pc += 2;
}

// Timed like m_absi_rd, but every access uses the dummy handlers, since the value is thrown away.
DRIVECPU_INLINE void m_absx_nop(run &x, uint8_t o1, uint8_t o2, uint64_t T)
{
    uint32_t base = abs_of(o1, o2);
    uint32_t ea = base + x.r->x;
    at(x, T, 3);
    if (((base ^ ea) & 0xff00) == 0) {
        dc_dread(x, ea);
        at(x, T, 4);
    } else {
        dc_dread(x, unfixed(base, ea));
        at(x, T, 4);
        dc_dread(x, ea);
        at(x, T, 5);
    }
    x.r->pc += 3;
}

// Stack.
DRIVECPU_INLINE void push(run &x, uint8_t v)
{
    // sp points at the next free byte and wraps within page 1: a push at sp = $00 writes $0100 and
    // leaves $FF. pull therefore increments before it reads.
    dc_write(x, 0x100u | x.r->sp, v);
    x.r->sp--;
}

DRIVECPU_INLINE uint8_t pull(run &x)
{
    x.r->sp++;
    return dc_read(x, 0x100u | x.r->sp);
}

DRIVECPU_INLINE void set_status_from_pull(run &x, uint8_t v)
{
    mos6510_regs_set_status(x.r, v);
}

DRIVECPU_INLINE void m_branch(run &x, uint8_t o1, bool taken, uint64_t T)
{
    uint32_t next = (x.r->pc + 2) & 0xffff;
    // Not taken: the clock stays as the caller left it.
    if (!taken) {
        x.r->pc = next;
        return;
    }
    // The offset is signed and counts from the next instruction: $FE is -2, a branch to itself.
    // From $10F0, an offset of $20 gives next = $10F2 and target = $1112, so the second dummy read
    // goes to $1012.
    uint32_t target = (next + (uint32_t)(int32_t)(int8_t)o1) & 0xffff;
    at(x, T, 2);
    dc_dread(x, next);
    if (((next ^ target) & 0xff00) == 0) {
        at(x, T, 3);
        // Marks only the taken branch that stays in its page, the case in which a 6502 recognises
        // an interrupt one instruction later.
        x.cpu->last_opcode_info |= OPCODE_INFO_DELAY;
    } else {
        at(x, T, 3);
        dc_dread(x, unfixed(next, target));
        at(x, T, 4);
    }
    x.r->pc = target;
    // The target may lie outside the current fetch window, which would otherwise still describe
    // the old region.
    drivecpu_refresh_fetch(x.cpu, x.mem, target);
}

}  // namespace drivecpu6502
