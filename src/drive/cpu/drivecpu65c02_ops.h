// The instruction set of the drive's R65C02 with the clock of each access.
// Included by drivecpu65c02.cpp only.
#pragma once

#include "drive/cpu/drivecpu_internal.h"

namespace drivecpu65c02 {

using run = drivecpu_run_t;

// Places the clock at an absolute offset from the instruction's start T. It overwrites the clock,
// so anything that adds cycles, such as decimal ADC, has to run after the last call.
DRIVECPU_INLINE void at(run &x, uint64_t T, unsigned int n)
{
    *x.clk = T + n;
}

DRIVECPU_INLINE void set_nz(run &x, uint8_t v)
{
    // N and Z live outside p as raw bytes: N is bit 7 of n_byte, and Z is set when z_byte is 0.
    // They are kept apart because BIT takes N from the operand and Z from the AND with A.
    x.r->n_byte = v;
    x.r->z_byte = v;
}

DRIVECPU_INLINE void set_c(run &x, bool c)
{
    x.r->p = (uint8_t)((x.r->p & ~P_CARRY) | (c ? P_CARRY : 0));
}

DRIVECPU_INLINE void set_v(run &x, bool v)
{
    x.r->p = (uint8_t)((x.r->p & ~P_OVERFLOW) | (v ? P_OVERFLOW : 0));
}

DRIVECPU_INLINE uint32_t abs_of(uint8_t o1, uint8_t o2)
{
    return (uint32_t)o1 | ((uint32_t)o2 << 8);
}

// Stack accesses go straight to the unit's RAM page $01 (through the page
// handlers while a map has not set it).
DRIVECPU_INLINE void push(run &x, uint8_t v)
{
    if (x.cpu->page_one != nullptr) {
        x.cpu->page_one[x.r->sp] = v;
    } else {
        dc_write(x, 0x100u | x.r->sp, v);
    }
    // sp names the next free byte, so the write comes before the decrement here and the increment
    // comes before the read in pull.
    x.r->sp--;
}

DRIVECPU_INLINE uint8_t pull(run &x)
{
    x.r->sp++;
    return x.cpu->page_one != nullptr ? x.cpu->page_one[x.r->sp] : dc_read(x, 0x100u | x.r->sp);
}

// ADC and SBC; decimal mode costs one more read of the instruction's last
// byte and one cycle.
inline void alu_adc(run &x, uint8_t m, uint32_t last)
{
    mos6510_regs_t &r = *x.r;
    unsigned int a = r.a;
    unsigned int c = r.p & P_CARRY;
    if (!(r.p & P_DECIMAL)) {
        unsigned int t = a + m + c;
        set_c(x, t > 0xff);
        // Overflow means that both inputs share a sign the result lacks: 0x50 + 0x50 gives 0xa0
        // and sets V.
        set_v(x, ((a ^ t) & ~(a ^ m) & 0x80) != 0);
        r.a = (uint8_t)t;
        set_nz(x, r.a);
        return;
    }
    // Decimal mode adds digit by digit. For 0x58 + 0x46 with carry, lo is 15 and becomes 21, h is
    // 0xa0 and becomes 0x100, and A ends as 0x05 with carry set, for 105.
    unsigned int lo = (a & 0x0f) + (m & 0x0f) + c;
    unsigned int h;
    if (lo < 10) {
        h = (a & 0xf0) + (m & 0xf0);
    } else {
        lo += 6;
        h = (a & 0xf0) + (m & 0xf0) + 0x10;
    }
    // V is taken from the high digit before its decimal correction; after the addition of 0x60 the
    // sign bit could differ.
    set_v(x, ((a ^ h) & ~(a ^ m) & 0x80) != 0);
    if (h >= 0x91) {
        h += 0x60;
    }
    set_c(x, h > 0xff);
    r.a = (uint8_t)((lo & 0x0f) | (h & 0xf0));
    set_nz(x, r.a);
    // The extra read happens at the clock the addressing mode left behind, and only then is the
    // cycle added.
    dc_read(x, last);
    ++*x.clk;
}

inline void alu_sbc(run &x, uint8_t m, uint32_t last)
{
    mos6510_regs_t &r = *x.r;
    int a = r.a;
    int c = r.p & P_CARRY;
    // Carry is an inverted borrow, so a clear carry subtracts one more.
    int t = a - m - (1 - c);
    set_v(x, ((a ^ t) & (a ^ m) & 0x80) != 0);
    if (!(r.p & P_DECIMAL)) {
        set_c(x, t >= 0);
        r.a = (uint8_t)t;
        set_nz(x, r.a);
        return;
    }
    // A negative t becomes a value above 0xff here, which marks a borrow out of the high digit.
    // 0x10 - 0x25 with carry set gives 0xffeb, then 0xff8b, then 0xff85, so A is 0x85 and carry is
    // clear.
    int u = t & 0xffff;
    if (u > 0xff) {
        u -= 0x60;
    }
    // True when the low digit had to borrow: 0x12 - 0x05 with carry set gives 0x0d, and taking off
    // 6 leaves 0x07.
    if ((m & 0x0f) >= (a & 0x0f) + c) {
        u -= 6;
    }
    set_c(x, m < a + c);
    r.a = (uint8_t)u;
    set_nz(x, r.a);
    dc_read(x, last);
    ++*x.clk;
}

DRIVECPU_INLINE void alu_cmp(run &x, uint8_t reg, uint8_t m)
{
    // Carry means reg >= m as unsigned numbers. V and the decimal flag play no part in a compare.
    set_c(x, reg >= m);
    set_nz(x, (uint8_t)(reg - m));
}

// Operations for rd_apply, chosen at compile time. O_NOP has no case there, so the addressing mode
// still makes its reads and spends its cycles while the value is dropped.
enum { O_ORA, O_AND, O_EOR, O_ADC, O_SBC, O_CMP, O_CPX, O_CPY, O_BIT, O_BITI, O_LDA, O_LDX,
       O_LDY, O_NOP };

// Callers set the final clock and advance pc first. They also pass last, the address of the
// instruction's final byte, because pc no longer gives it and decimal ADC and SBC read it again.
template <int OP>
DRIVECPU_INLINE void rd_apply(run &x, uint8_t v, uint32_t last)
{
    mos6510_regs_t &r = *x.r;
    switch (OP) {
        case O_ORA: r.a |= v; set_nz(x, r.a); break;
        case O_AND: r.a &= v; set_nz(x, r.a); break;
        case O_EOR: r.a ^= v; set_nz(x, r.a); break;
        case O_ADC: alu_adc(x, v, last); break;
        case O_SBC: alu_sbc(x, v, last); break;
        case O_CMP: alu_cmp(x, r.a, v); break;
        case O_CPX: alu_cmp(x, r.x, v); break;
        case O_CPY: alu_cmp(x, r.y, v); break;
        case O_BIT: r.n_byte = v; set_v(x, v & 0x40); r.z_byte = (uint8_t)(r.a & v); break;
        // This form changes Z alone; N and V keep their values, unlike O_BIT.
        case O_BITI: r.z_byte = (uint8_t)(r.a & v); break;
        case O_LDA: r.a = v; set_nz(x, v); break;
        case O_LDX: r.x = v; set_nz(x, v); break;
        case O_LDY: r.y = v; set_nz(x, v); break;
        default: break;
    }
}

enum { M_ASL, M_LSR, M_ROL, M_ROR, M_INC, M_DEC, M_TSB, M_TRB };

template <int OP>
DRIVECPU_INLINE uint8_t rmw_apply(run &x, uint8_t v)
{
    mos6510_regs_t &r = *x.r;
    // The old carry is saved before set_c replaces it, since ROL and ROR shift it in. ROR of 0x01
    // with carry set gives 0x80 and leaves carry set.
    uint8_t c = r.p & P_CARRY;
    uint8_t t = 0;
    switch (OP) {
        case M_ASL: set_c(x, v & 0x80); t = (uint8_t)(v << 1); break;
        case M_LSR: set_c(x, v & 0x01); t = (uint8_t)(v >> 1); break;
        case M_ROL: set_c(x, v & 0x80); t = (uint8_t)((v << 1) | c); break;
        case M_ROR: set_c(x, v & 0x01); t = (uint8_t)((v >> 1) | (c << 7)); break;
        case M_INC: t = (uint8_t)(v + 1); break;
        case M_DEC: t = (uint8_t)(v - 1); break;
        // TSB and TRB return early so that N stays untouched; Z tests A against the value before
        // the change.
        case M_TSB: r.z_byte = (uint8_t)(r.a & v); return (uint8_t)(v | r.a);
        case M_TRB: r.z_byte = (uint8_t)(r.a & v); return (uint8_t)(v & ~r.a);
        default: break;
    }
    set_nz(x, t);
    return t;
}

// Reads.
template <int OP>
DRIVECPU_INLINE void m_imm(run &x, uint8_t o1)
{
    // Taken before pc moves on, as in the other read modes; here the last byte is the operand
    // itself.
    uint32_t last = x.r->pc + 1;
    x.r->pc += 2;
    rd_apply<OP>(x, o1, last);
}

template <int OP>
DRIVECPU_INLINE void m_zp_rd(run &x, uint8_t o1, uint64_t T)
{
    at(x, T, 2);
    uint8_t v = dc_read0(x, o1);
    at(x, T, 3);
    uint32_t last = x.r->pc + 1;
    x.r->pc += 2;
    rd_apply<OP>(x, v, last);
}

template <int OP>
DRIVECPU_INLINE void m_zpi_rd(run &x, uint8_t o1, uint8_t idx, uint64_t T)
{
    at(x, T, 2);
    // The sum is passed on unmasked and can reach 0x1fe; nothing in this method wraps it to page
    // zero.
    uint8_t v = dc_read0(x, (uint32_t)o1 + idx);
    at(x, T, 4);
    uint32_t last = x.r->pc + 1;
    x.r->pc += 2;
    rd_apply<OP>(x, v, last);
}

template <int OP>
DRIVECPU_INLINE void m_abs_rd(run &x, uint8_t o1, uint8_t o2, uint64_t T)
{
    at(x, T, 3);
    uint8_t v = dc_read(x, abs_of(o1, o2));
    at(x, T, 4);
    uint32_t last = x.r->pc + 2;
    x.r->pc += 3;
    rd_apply<OP>(x, v, last);
}

template <int OP>
DRIVECPU_INLINE void m_absi_rd(run &x, uint8_t o1, uint8_t o2, uint8_t idx, uint64_t T)
{
    uint32_t base = abs_of(o1, o2);
    uint32_t ea = base + idx;
    uint32_t last = x.r->pc + 2;
    at(x, T, 3);
    uint8_t v;
    // Crossing a page costs a read of the last instruction byte and one cycle. 0x12f0 + 0x20 gives
    // 0x1310, so the operand is read at T + 4 and the instruction ends at T + 5 instead of T + 4.
    if (((base ^ ea) & 0xff00) == 0) {
        v = dc_read(x, ea);
        at(x, T, 4);
    } else {
        dc_read(x, last);
        at(x, T, 4);
        v = dc_read(x, ea);
        at(x, T, 5);
    }
    x.r->pc += 3;
    rd_apply<OP>(x, v, last);
}

// Fetches a little-endian pointer. Both bytes are read without moving the clock between them, so
// the caller sets the clock beforehand.
DRIVECPU_INLINE uint32_t ptr_zp(run &x, uint32_t zp)
{
    uint32_t lo = dc_read0(x, zp);
    return lo | ((uint32_t)dc_read0(x, zp + 1) << 8);
}

template <int OP>
DRIVECPU_INLINE void m_izx_rd(run &x, uint8_t o1, uint64_t T)
{
    at(x, T, 5);
    // X is added to the pointer's address, not to the pointer, so there is no page-crossing case.
    // Pointer and operand are all read at T + 5.
    uint8_t v = dc_read(x, ptr_zp(x, (uint32_t)o1 + x.r->x));
    at(x, T, 6);
    uint32_t last = x.r->pc + 1;
    x.r->pc += 2;
    rd_apply<OP>(x, v, last);
}

template <int OP>
DRIVECPU_INLINE void m_izy_rd(run &x, uint8_t o1, uint64_t T)
{
    at(x, T, 4);
    uint32_t base = ptr_zp(x, o1);
    // Y is added after the pointer is fetched, so a carry into the high byte costs a cycle as in
    // m_absi_rd.
    uint32_t ea = base + x.r->y;
    uint32_t last = x.r->pc + 1;
    uint8_t v;
    if (((base ^ ea) & 0xff00) == 0) {
        v = dc_read(x, ea);
        at(x, T, 5);
    } else {
        dc_read(x, last);
        at(x, T, 5);
        v = dc_read(x, ea);
        at(x, T, 6);
    }
    x.r->pc += 2;
    rd_apply<OP>(x, v, last);
}

template <int OP>
DRIVECPU_INLINE void m_izp_rd(run &x, uint8_t o1, uint64_t T)
{
    at(x, T, 4);
    uint8_t v = dc_read(x, ptr_zp(x, o1));
    at(x, T, 5);
    uint32_t last = x.r->pc + 1;
    x.r->pc += 2;
    rd_apply<OP>(x, v, last);
}

// Stores.
DRIVECPU_INLINE void m_zp_st(run &x, uint8_t o1, uint8_t v, uint64_t T)
{
    at(x, T, 3);
    dc_write0(x, o1, v);
    x.r->pc += 2;
}

DRIVECPU_INLINE void m_zpi_st(run &x, uint8_t o1, uint8_t idx, uint8_t v, uint64_t T)
{
    at(x, T, 2);
    // The address before indexing is read and the value dropped; only the write uses the index.
    dc_read0(x, o1);
    at(x, T, 4);
    dc_write0(x, (uint32_t)o1 + idx, v);
    x.r->pc += 2;
}

DRIVECPU_INLINE void m_abs_st(run &x, uint8_t o1, uint8_t o2, uint8_t v, uint64_t T, bool stz)
{
    // With stz the write lands one cycle later, but the instruction ends at T + 4 either way.
    at(x, T, stz ? 4 : 3);
    dc_write(x, abs_of(o1, o2), v);
    at(x, T, 4);
    x.r->pc += 3;
}

DRIVECPU_INLINE void m_absi_st(run &x, uint8_t o1, uint8_t o2, uint8_t idx, uint8_t v, uint64_t T,
                               bool stz)
{
    // Indexed stores take 5 cycles whether or not a page is crossed. The last instruction byte is
    // read first, and stz moves both accesses one cycle later.
    at(x, T, stz ? 3 : 2);
    dc_read(x, x.r->pc + 2);
    at(x, T, stz ? 4 : 3);
    dc_write(x, abs_of(o1, o2) + idx, v);
    at(x, T, 5);
    x.r->pc += 3;
}

DRIVECPU_INLINE void m_izx_st(run &x, uint8_t o1, uint8_t v, uint64_t T)
{
    at(x, T, 5);
    dc_write(x, ptr_zp(x, (uint32_t)o1 + x.r->x), v);
    at(x, T, 6);
    x.r->pc += 2;
}

DRIVECPU_INLINE void m_izy_st(run &x, uint8_t o1, uint8_t v, uint64_t T)
{
    at(x, T, 4);
    uint32_t ea = ptr_zp(x, o1) + x.r->y;
    // This read is made even without a page crossing, so the store takes 6 cycles for any Y.
    dc_read(x, x.r->pc + 1);
    at(x, T, 5);
    dc_write(x, ea, v);
    at(x, T, 6);
    x.r->pc += 2;
}

DRIVECPU_INLINE void m_izp_st(run &x, uint8_t o1, uint8_t v, uint64_t T)
{
    at(x, T, 4);
    dc_write(x, ptr_zp(x, o1), v);
    at(x, T, 5);
    x.r->pc += 2;
}

// Read-modify-write: the operand is read twice, then written once.
template <int OP>
DRIVECPU_INLINE void m_zp_rmw(run &x, uint8_t o1, uint64_t T)
{
    // TSB makes both reads at T + 2 and writes at T + 5; the others read at T + 2 and T + 3 and
    // write at T + 4. Each ends at T + 5.
    bool tsb = OP == M_TSB;
    at(x, T, 2);
    dc_read0(x, o1);
    at(x, T, tsb ? 2 : 3);
    uint8_t t = rmw_apply<OP>(x, dc_read0(x, o1));
    at(x, T, tsb ? 5 : 4);
    dc_write0(x, o1, t);
    at(x, T, 5);
    x.r->pc += 2;
}

template <int OP>
DRIVECPU_INLINE void m_zpx_rmw(run &x, uint8_t o1, uint64_t T)
{
    uint32_t ea = (uint32_t)o1 + x.r->x;
    at(x, T, 2);
    dc_read0(x, ea);
    at(x, T, 4);
    uint8_t t = rmw_apply<OP>(x, dc_read0(x, ea));
    at(x, T, 5);
    dc_write0(x, ea, t);
    at(x, T, 6);
    x.r->pc += 2;
}

template <int OP>
DRIVECPU_INLINE void m_abs_rmw(run &x, uint8_t o1, uint8_t o2, uint64_t T)
{
    uint32_t ea = abs_of(o1, o2);
    at(x, T, 3);
    dc_read(x, ea);
    // TSB reads the operand once more than the other operations, which counts when the address
    // reacts to being read.
    if (OP == M_TSB) {
        dc_read(x, ea);
    }
    at(x, T, 4);
    uint8_t t = rmw_apply<OP>(x, dc_read(x, ea));
    at(x, T, 5);
    dc_write(x, ea, t);
    at(x, T, 6);
    x.r->pc += 3;
}

// Shifts cost a cycle across a page; INC and DEC always take 7.
template <int OP>
DRIVECPU_INLINE void m_absx_rmw(run &x, uint8_t o1, uint8_t o2, uint64_t T)
{
    uint32_t base = abs_of(o1, o2);
    uint32_t ea = base + x.r->x;
    // ASL at 0x1280 with X = 0x10 stays in the page and ends at T + 6; with X = 0x90 it reaches
    // 0x1310 and ends at T + 7.
    bool slow = OP == M_INC || OP == M_DEC || ((base ^ ea) & 0xff00) != 0;
    at(x, T, 3);
    if (slow) {
        dc_read(x, x.r->pc + 2);
        at(x, T, 4);
    }
    dc_read(x, ea);
    at(x, T, slow ? 5 : 4);
    uint8_t t = rmw_apply<OP>(x, dc_read(x, ea));
    at(x, T, slow ? 6 : 5);
    dc_write(x, ea, t);
    at(x, T, slow ? 7 : 6);
    x.r->pc += 3;
}

// next is the address after the branch and base the cycle count when it is not taken; in that case
// the clock is left as the caller set it.
DRIVECPU_INLINE void m_branch(run &x, bool taken, uint32_t next, uint8_t off, uint64_t T, unsigned int base)
{
    if (!taken) {
        x.r->pc = next;
        return;
    }
    // The offset is signed: next 0x1002 with 0xfb gives 0x0ffd, another page, so the branch ends
    // at base + 2.
    uint32_t target = (next + (uint32_t)(int32_t)(int8_t)off) & 0xffff;
    at(x, T, base);
    dc_read(x, next);
    at(x, T, base + 1);
    if (((next ^ target) & 0xff00) != 0) {
        dc_read(x, next);
        at(x, T, base + 2);
    } else {
        // Only a taken branch within its page sets this. The interrupt status holds a pointer to
        // this word, given to it in drivecpu_common_setup.
        x.cpu->last_opcode_info |= OPCODE_INFO_DELAY;
    }
    x.r->pc = target;
    // A jump can leave the memory the fetch state covers, so that state has to follow pc.
    drivecpu_refresh_fetch(x.cpu, x.mem, target);
}

// RMB, SMB (bit n, set or clear) and BBR, BBS.
DRIVECPU_INLINE void m_rsmb(run &x, unsigned int bit, bool set, uint64_t T)
{
    uint32_t pc = x.r->pc;
    at(x, T, 1);
    // Unlike the modes that receive o1, this one fetches its operand byte itself, at T + 1.
    uint8_t zp = dc_read(x, pc + 1);
    at(x, T, 2);
    dc_read0(x, zp);
    at(x, T, 3);
    uint8_t v = dc_read0(x, zp);
    v = set ? (uint8_t)(v | (1u << bit)) : (uint8_t)(v & ~(1u << bit));
    at(x, T, 4);
    dc_write0(x, zp, v);
    at(x, T, 5);
    x.r->pc = (pc + 2) & 0xffff;
}

// Takes 5 cycles when not taken, 6 when taken and 7 when the target is in another page than next.
DRIVECPU_INLINE void m_bbx(run &x, unsigned int bit, bool set, uint64_t T)
{
    uint32_t pc = x.r->pc;
    at(x, T, 1);
    uint8_t zp = dc_read(x, pc + 1);
    at(x, T, 2);
    uint8_t off = dc_read(x, pc + 2);
    at(x, T, 3);
    uint8_t v = dc_read0(x, zp);
    at(x, T, 4);
    // Read whether or not the branch is taken; a taken one reads the same address again at T + 5.
    dc_read(x, pc + 3);
    at(x, T, 5);
    bool taken = ((v >> bit) & 1) == (set ? 1 : 0);
    uint32_t next = (pc + 3) & 0xffff;
    if (!taken) {
        x.r->pc = next;
        return;
    }
    uint32_t target = (next + (uint32_t)(int32_t)(int8_t)off) & 0xffff;
    dc_read(x, next);
    at(x, T, 6);
    if (((next ^ target) & 0xff00) != 0) {
        dc_read(x, next);
        at(x, T, 7);
    }
    x.r->pc = target;
    drivecpu_refresh_fetch(x.cpu, x.mem, target);
}

}  // namespace drivecpu65c02
