/*
 * mos6510_alu.h - The 6510 registers as the loop holds them, and the
 * operations of the instructions on them: arithmetic (binary and decimal),
 * logic, shifts, compares and the undocumented immediate opcodes.
 * Private to the CPU loop.
 */

#ifndef OKRA_C64_MOS6510_ALU_H
#define OKRA_C64_MOS6510_ALU_H

#include <cstdint>

#include "c64/cpu/mos6510_access.h"

/* The registers while the loop runs (kept in locals by the compiler). The
   8-bit registers are held in full-width integers, always 0-255, so that
   the compiler keeps each in a register of its own. */
struct cpu_regs_t {
    /* The instruction bodies here add to pc without masking it or checking the fetch window;
       cpu_jump does that check. */
    uint32_t pc;
    /* n and z are separate so that N and Z can both be set, as after BIT. Only bit 7 of n counts,
       and z is 0 when Z is set; p keeps bits 1 and 7 clear. */
    unsigned int a, x, y, sp, p, n, z;
};

/* The instruction word has the opcode in its low byte and the operands above it. For AD 34 12, w
   is $1234AD, so OP1 is $34, OP2 is $12 and OPABS is $1234. */
#define OP1(w) (((w) >> 8) & 0xffu)
#define OP2(w) (((w) >> 16) & 0xffu)
#define OPABS(w) (((w) >> 8) & 0xffffu)

/* Recomputes the fetch window when pc has left it. */
void maincpu_window_update(uint32_t pc);

/* Sets pc and refreshes the window if the target lies outside it. The limit is exclusive, so a
   target equal to maincpu_fetch_limit also triggers the update. */
CPU_INLINE void cpu_jump(cpu_regs_t &c, uint32_t target)
{
    c.pc = target;
    if (target < maincpu_fetch_start || target >= maincpu_fetch_limit) {
        maincpu_window_update(target);
    }
}

/* The parts can simply be ORed because p never carries N or Z itself. PHP adds P_BREAK on top of
   this value. */
CPU_INLINE uint8_t cpu_status(const cpu_regs_t &c)
{
    return (uint8_t)((c.n & P_SIGN) | c.p | (c.z ? 0 : P_ZERO) | P_UNUSED);
}

/* The mask $7D drops N and Z from p, as they go to n and z. Pulling $82 leaves p = 0, n = $82 and
   z = 0, so both flags read as set. */
CPU_INLINE void cpu_pull_status(cpu_regs_t &c, uint8_t v)
{
    c.p = v & 0x7d;
    c.n = v;
    c.z = (v & P_ZERO) ? 0 : 1;
}

CPU_INLINE void set_nz(cpu_regs_t &c, uint8_t v)
{
    c.n = c.z = v;
}

/* Works for the flags held in p only; P_ZERO or P_SIGN must go through n and z instead. */
CPU_INLINE void set_flag(cpu_regs_t &c, uint8_t flag, bool on)
{
    c.p = on ? (uint8_t)(c.p | flag) : (uint8_t)(c.p & ~flag);
}

/* ---------------------------------------------------------------- ALU */

CPU_INLINE void alu_adc(cpu_regs_t &c, uint8_t m)
{
    unsigned int a = c.a, carry = c.p & P_CARRY;
    if (!(c.p & P_DECIMAL)) {
        unsigned int s = a + m + carry;
        set_flag(c, P_CARRY, s > 0xff);
        /* V is set when both operands have the same sign and the sum has the other: $50 + $50 =
           $A0 sets V but not C. */
        set_flag(c, P_OVERFLOW, (~(a ^ m) & (a ^ s) & 0x80) != 0);
        c.a = (uint8_t)s;
        set_nz(c, c.a);
        return;
    }
    /* The NMOS adjust of the low digit wraps within the digit and carries
       exactly one into the high digit, also for digits above 9. */
    unsigned int lo = (a & 0x0f) + (m & 0x0f) + carry;
    if (lo > 9) {
        lo = ((lo + 6) & 0x0f) + 0x10;
    }
    unsigned int t = (a & 0xf0) + (m & 0xf0) + lo;
    /* In decimal mode Z comes from the plain binary sum, and N and V from t before the high digit
       is adjusted. So $99 + $01 gives A = $00 with carry, yet Z stays clear because the binary sum
       is $9A. */
    c.z = (uint8_t)(a + m + carry);
    c.n = (uint8_t)(t & 0x80);
    set_flag(c, P_OVERFLOW, (~(a ^ m) & (a ^ t) & 0x80) != 0);
    /* $58 + $46 arrives here as t = $A4; adding $60 makes $104, which leaves A = $04 and sets
       carry. */
    if ((t & 0x1f0) > 0x90) {
        t += 0x60;
    }
    set_flag(c, P_CARRY, t > 0xff);
    c.a = (uint8_t)t;
}

CPU_INLINE void alu_sbc(cpu_regs_t &c, uint8_t m)
{
    int a = c.a, borrow = (c.p & P_CARRY) ? 0 : 1;
    int d = a - m - borrow;
    /* All flags come from the binary difference, in decimal mode too. Carry means no borrow: d is
       negative exactly when its upper bits are set. */
    set_flag(c, P_CARRY, (d & 0xff00) == 0);
    set_flag(c, P_OVERFLOW, ((a ^ d) & (a ^ m) & 0x80) != 0);
    set_nz(c, (uint8_t)d);
    if (!(c.p & P_DECIMAL)) {
        c.a = (uint8_t)d;
        return;
    }
    int lo = (a & 0x0f) - (m & 0x0f) - borrow;
    int t;
    /* lo lies between -16 and 15, so bit 4 is set exactly when the digit borrowed. For $42 - $13
       with carry set, lo is -1, the digit becomes 9 and the high part loses $10, giving $29. */
    if (lo & 0x10) {
        t = ((lo + 10) & 0x0f) + (a & 0xf0) - (m & 0xf0) - 0x10;
    } else {
        t = lo + (a & 0xf0) - (m & 0xf0);
    }
    if (t & 0x100) {
        t -= 0x60;
    }
    c.a = (uint8_t)t;
}

/* Subtracts without using the incoming carry and leaves V and the register alone. */
CPU_INLINE void alu_cmp(cpu_regs_t &c, uint8_t reg, uint8_t m)
{
    set_flag(c, P_CARRY, reg >= m);
    set_nz(c, (uint8_t)(reg - m));
}

CPU_INLINE void alu_arr(cpu_regs_t &c, uint8_t imm)
{
    unsigned int t = c.a & imm;
    unsigned int carry_in = c.p & P_CARRY;
    unsigned int r = (carry_in << 7) | (t >> 1);
    /* Bit 6 of t moves to bit 5 of r, so V is the exclusive OR of result bits 6 and 5, taken
       before any decimal fix. */
    set_flag(c, P_OVERFLOW, ((r ^ t) & 0x40) != 0);
    if (!(c.p & P_DECIMAL)) {
        set_nz(c, (uint8_t)r);
        set_flag(c, P_CARRY, (t & 0x80) != 0);
        c.a = (uint8_t)r;
        return;
    }
    c.n = (uint8_t)(carry_in << 7);
    c.z = (uint8_t)r;
    /* The decimal fixes test t, the value before the rotate, and each wraps within its own digit.
       With t = $55 and carry clear, r = $2A becomes $20, then $80, and carry is set. */
    if ((t & 0x0f) + (t & 0x01) > 5) {
        r = (r & 0xf0) | ((r + 6) & 0x0f);
    }
    if ((t & 0xf0) + (t & 0x10) > 0x50) {
        r = (r & 0x0f) | ((r + 0x60) & 0xf0);
        c.p |= P_CARRY;
    } else {
        c.p &= (uint8_t)~P_CARRY;
    }
    c.a = (uint8_t)r;
}

/* Reading operations: the byte M from the effective address or immediate. */
enum rd_op_t {
    RD_LDA, RD_LDX, RD_LDY, RD_LAX, RD_AND, RD_ORA, RD_EOR, RD_ADC, RD_SBC,
    RD_CMP, RD_CPX, RD_CPY, RD_BIT, RD_LAS, RD_NOP
};

template <rd_op_t O>
CPU_INLINE void rd_apply(cpu_regs_t &c, uint8_t m)
{
    if constexpr (O == RD_LDA) { c.a = m; set_nz(c, m); }
    else if constexpr (O == RD_LDX) { c.x = m; set_nz(c, m); }
    else if constexpr (O == RD_LDY) { c.y = m; set_nz(c, m); }
    else if constexpr (O == RD_LAX) { c.a = c.x = m; set_nz(c, m); }
    else if constexpr (O == RD_AND) { c.a &= m; set_nz(c, c.a); }
    else if constexpr (O == RD_ORA) { c.a |= m; set_nz(c, c.a); }
    else if constexpr (O == RD_EOR) { c.a ^= m; set_nz(c, c.a); }
    else if constexpr (O == RD_ADC) { alu_adc(c, m); }
    else if constexpr (O == RD_SBC) { alu_sbc(c, m); }
    else if constexpr (O == RD_CMP) { alu_cmp(c, c.a, m); }
    else if constexpr (O == RD_CPX) { alu_cmp(c, c.x, m); }
    else if constexpr (O == RD_CPY) { alu_cmp(c, c.y, m); }
    else if constexpr (O == RD_BIT) {
        /* N and V come straight from the operand, Z from the AND with A: A = $01 and M = $C0 set
           all three. */
        c.n = m & 0x80;
        set_flag(c, P_OVERFLOW, (m & 0x40) != 0);
        c.z = c.a & m;
    }
    else if constexpr (O == RD_LAS) { c.a = c.x = c.sp = (uint8_t)(m & c.sp); set_nz(c, c.a); }
    else { (void)c; (void)m; }
}

/* Read-modify-write operations: old byte in, new byte out. */
enum rmw_op_t {
    /* The six plain operations must stay ahead of the combined ones, because rmw_apply tells them
       apart by O <= RMW_DEC. */
    RMW_ASL, RMW_LSR, RMW_ROL, RMW_ROR, RMW_INC, RMW_DEC,
    RMW_SLO, RMW_RLA, RMW_SRE, RMW_RRA, RMW_DCP, RMW_ISB
};

/* Works in two steps: the shift or count yields r, then the combined opcodes apply r to A. The
   returned byte is r, not A, so the caller can store it. */
template <rmw_op_t O>
CPU_INLINE uint8_t rmw_apply(cpu_regs_t &c, uint8_t m)
{
    uint8_t r;
    if constexpr (O == RMW_ASL || O == RMW_SLO) {
        set_flag(c, P_CARRY, (m & 0x80) != 0);
        r = (uint8_t)(m << 1);
    } else if constexpr (O == RMW_LSR || O == RMW_SRE) {
        set_flag(c, P_CARRY, (m & 0x01) != 0);
        r = (uint8_t)(m >> 1);
    } else if constexpr (O == RMW_ROL || O == RMW_RLA) {
        /* The old carry has to enter r before the next line replaces it with the bit shifted out. */
        r = (uint8_t)((m << 1) | (c.p & P_CARRY));
        set_flag(c, P_CARRY, (m & 0x80) != 0);
    } else if constexpr (O == RMW_ROR || O == RMW_RRA) {
        r = (uint8_t)((m >> 1) | ((c.p & P_CARRY) << 7));
        set_flag(c, P_CARRY, (m & 0x01) != 0);
    } else if constexpr (O == RMW_INC || O == RMW_ISB) {
        r = (uint8_t)(m + 1);
    } else {
        r = (uint8_t)(m - 1);
    }

    /* RRA adds with the carry its rotate just produced: M = $03, A = $10 and carry clear give r =
       $01 and A = $12. ISB uses the incoming carry, which the increment leaves untouched. */
    if constexpr (O <= RMW_DEC) { set_nz(c, r); }
    else if constexpr (O == RMW_SLO) { c.a |= r; set_nz(c, c.a); }
    else if constexpr (O == RMW_RLA) { c.a &= r; set_nz(c, c.a); }
    else if constexpr (O == RMW_SRE) { c.a ^= r; set_nz(c, c.a); }
    else if constexpr (O == RMW_RRA) { alu_adc(c, r); }
    else if constexpr (O == RMW_DCP) { alu_cmp(c, c.a, r); }
    else { alu_sbc(c, r); }
    return r;
}

/* Storing operations. */
enum st_op_t { ST_STA, ST_STX, ST_STY, ST_SAX };

template <st_op_t O>
CPU_INLINE uint8_t st_value(const cpu_regs_t &c)
{
    if constexpr (O == ST_STA) { return c.a; }
    else if constexpr (O == ST_STX) { return c.x; }
    else if constexpr (O == ST_STY) { return c.y; }
    else { return (uint8_t)(c.a & c.x); }
}

/* ---------------------------------------------------------------- immediate extras */

/* Logging of ANE and LXA, whose results depend on the chip for the bits in
   the unstable mask. */
void maincpu_log_ane(uint32_t pc, uint8_t imm, uint8_t a, uint8_t x, uint8_t result);
void maincpu_log_lxa(uint32_t pc, uint8_t imm, uint8_t a, uint8_t result);

/* Carry becomes a copy of bit 7 of the result, so it equals N. */
CPU_INLINE void m_anc(cpu_regs_t &c, uint32_t w)
{
    c.a &= (uint8_t)OP1(w);
    set_nz(c, c.a);
    set_flag(c, P_CARRY, (c.a & 0x80) != 0);
    c.pc += 2;
}

/* Carry takes bit 0 of the AND result, not of A. */
CPU_INLINE void m_asr(cpu_regs_t &c, uint32_t w)
{
    uint8_t t = (uint8_t)(c.a & OP1(w));
    set_flag(c, P_CARRY, (t & 1) != 0);
    c.a = (uint8_t)(t >> 1);
    set_nz(c, c.a);
    c.pc += 2;
}

CPU_INLINE void m_sbx(cpu_regs_t &c, uint32_t w)
{
    /* Carry is not borrowed and decimal mode has no effect: A = $F0, X = $3C and operand $10 give
       X = $20 with carry set. */
    int t = (c.a & c.x) - (int)OP1(w);
    set_flag(c, P_CARRY, t >= 0);
    c.x = (uint8_t)t;
    set_nz(c, c.x);
    c.pc += 2;
}

CPU_INLINE void m_ane(cpu_regs_t &c, uint32_t w)
{
    uint8_t imm = (uint8_t)OP1(w);
    uint8_t old_a = c.a;
    /* ORing with $EF leaves only bit 4 of the old A able to matter: A = 0 with X and operand $FF
       gives $EF. */
    c.a = (uint8_t)((c.a | 0xef) & c.x & imm);
    set_nz(c, c.a);
    /* Logged before pc advances, so the log gets the address of the instruction itself, and old_a
       because A is already replaced. */
    maincpu_log_ane(c.pc, imm, old_a, c.x, c.a);
    c.pc += 2;
}

CPU_INLINE void m_lxa(cpu_regs_t &c, uint32_t w)
{
    uint8_t imm = (uint8_t)OP1(w);
    uint8_t old_a = c.a;
    /* Here bits 0 and 4 of the old A matter, and X receives the result instead of taking part in
       it. */
    c.a = c.x = (uint8_t)((c.a | 0xee) & imm);
    set_nz(c, c.a);
    maincpu_log_lxa(c.pc, imm, old_a, c.a);
    c.pc += 2;
}

#endif
