// The Z80's CB, ED and DDCB/FDCB executors.
#include "cart/cpm/z80_internal.h"

namespace {

// Like reg8() but blind to index_mode: CB, ED and DDCB instructions use the real H and L. Slot 6
// would give A, so callers deal with the memory or empty operand first.
uint8_t &cb_reg(int r)
{
    switch (r) {
        case 0: return z80.b;
        case 1: return z80.c;
        case 2: return z80.d;
        case 3: return z80.e;
        case 4: return z80.h;
        case 5: return z80.l;
        default: return z80.a;
    }
}

uint16_t bc(void)
{
    return z80_pair(z80.b, z80.c);
}

void set_bc(uint16_t v)
{
    z80.b = (uint8_t)(v >> 8);
    z80.c = (uint8_t)v;
}

uint16_t hl(void)
{
    return z80_pair(z80.h, z80.l);
}

void set_hl(uint16_t v)
{
    z80.h = (uint8_t)(v >> 8);
    z80.l = (uint8_t)v;
}

// Register pair for the ED word instructions. p 2 is HL even if a DD or FD prefix came before, and
// p 3 is SP.
uint16_t ed_pair(int p)
{
    switch (p) {
        case 0: return bc();
        case 1: return z80_pair(z80.d, z80.e);
        case 2: return hl();
        default: return z80.sp;
    }
}

void set_ed_pair(int p, uint16_t v)
{
    switch (p) {
        case 0: set_bc(v); break;
        case 1: z80.d = (uint8_t)(v >> 8), z80.e = (uint8_t)v; break;
        case 2: set_hl(v); break;
        default: z80.sp = v; break;
    }
}

// Register operand 0..7 of IN r,(C) and OUT (C),r; 6 has none.
uint8_t *io_reg(int y)
{
    return y == 6 ? nullptr : &cb_reg(y);
}

// IN r,(C) with all of BC as the port. The odd T-state added before the access is taken off after
// it, so the total stays 12.
void in_c(int y)
{
    // the remainder before the instruction puts the access on a whole cycle
    int odd = y != 6 ? z80.remainder : 0;
    z80_tick(10 + odd);
    uint8_t v = z80_in(bc());
    z80_tick(2 - odd);
    if (uint8_t *r = io_reg(y)) {
        *r = v;
    }
    // F is set from the value read even for y 6, which has no register to receive it; carry is
    // kept.
    z80.f = (uint8_t)((z80.f & Z80_C) | z80_sz53p[v]);
    z80.memptr = (uint16_t)(bc() + 1);
}

// OUT (C),r, aligned to a whole cycle in the same way as in_c(). The slot without a register sends
// 0.
void out_c(int y)
{
    uint8_t *r = io_reg(y);
    int odd = z80.remainder;
    z80_tick(10 + odd);
    z80_out(bc(), r != nullptr ? *r : 0);
    z80_tick(2 - odd);
    z80.memptr = (uint16_t)(bc() + 1);
}

// ADC HL,rr and SBC HL,rr. Unlike add16() they set S, Z and P/V too, with Z judged on all 16 bits.
void adc_sbc16(bool sub, int p)
{
    uint16_t a = hl(), b = ed_pair(p);
    int carry = z80.f & Z80_C;
    // A borrow makes the difference negative, and after the cast bit 16 is set: 0 - 1 becomes
    // 0xffffffff. One test of that bit therefore gives carry for both directions.
    uint32_t r = sub ? (uint32_t)(a - b - carry) : (uint32_t)(a + b + carry);
    uint16_t res = (uint16_t)r;
    uint8_t hi = (uint8_t)(res >> 8);
    // Overflow for ADC needs equal operand signs, for SBC different ones, and in both a result
    // sign unlike that of HL: 0x7fff + 1 = 0x8000 overflows.
    bool overflow = sub ? ((a ^ b) & (a ^ res) & 0x8000) != 0 : ((a ^ ~b) & (a ^ res) & 0x8000) != 0;
    z80.f = (uint8_t)((hi & (Z80_S | Z80_F5 | Z80_F3)) | (res == 0 ? Z80_Z : 0) | (((a ^ b ^ res) >> 8) & Z80_H)
                      | (overflow ? Z80_PV : 0) | (sub ? Z80_N : 0) | ((r & 0x10000) ? Z80_C : 0));
    if (sub ? p != 3 : p == 3) {
        z80.memptr = (uint16_t)(a + 1);
    }
    set_hl(res);
    z80_tick(15);
}

// LD A,I and LD A,R; R reads the low byte of the main clock.
void ld_a_ir(bool refresh)
{
    z80_tick(6);
    z80.a = refresh ? (uint8_t)maincpu_clock : z80.i;
    // P/V receives IFF2 in place of parity, which lets a program find out whether interrupts were
    // enabled.
    z80.f = (uint8_t)((z80.f & Z80_C) | (z80_sz53p[z80.a] & ~Z80_PV) | (z80.iff2 ? Z80_PV : 0));
    z80_tick(3);
}

// RLD and RRD move three nibbles around between the low half of A and the byte at (HL). With A
// 0x7a and memory 0x31, left gives memory 0x1a and A 0x73, right gives memory 0xa3 and A 0x71. The
// high nibble of A stays.
void rotate_digit(bool left)
{
    uint16_t addr = hl();
    uint8_t v = z80_read(addr);
    z80_tick(8);
    uint8_t a = z80.a;
    if (left) {
        z80_write(addr, (uint8_t)(v << 4 | (a & 0x0f)));
        z80.a = (uint8_t)((a & 0xf0) | v >> 4);
    } else {
        z80_write(addr, (uint8_t)(a << 4 | v >> 4));
        z80.a = (uint8_t)((a & 0xf0) | (v & 0x0f));
    }
    z80_tick(10);
    z80.f = (uint8_t)((z80.f & Z80_C) | z80_sz53p[z80.a]);
    z80.memptr = (uint16_t)(addr + 1);
}

// One LDI/LDD step; its flags but those of the repeating forms.
void ld_step(int dir)
{
    uint16_t from = hl(), to = z80_pair(z80.d, z80.e);
    z80_tick(4);
    uint8_t v = z80_read(from);
    z80_tick(4);
    z80_write(to, v);
    z80_tick(8);
    set_hl((uint16_t)(from + dir));
    to = (uint16_t)(to + dir);
    z80.d = (uint8_t)(to >> 8), z80.e = (uint8_t)to;
    // BC drops before it is tested, so a repeating copy started with BC 0 wraps to 0xffff and
    // moves 65536 bytes.
    set_bc((uint16_t)(bc() - 1));
    // Bits 5 and 3 come from the copied byte plus A, F5 from bit 1 of that sum: byte 0x12 with A
    // 0x10 gives 0x22, so F5 is set and F3 clear.
    uint8_t t = (uint8_t)(v + z80.a);
    z80.f = (uint8_t)((z80.f & (Z80_S | Z80_Z | Z80_C)) | (bc() != 0 ? Z80_PV : 0) | (t & Z80_F3)
                      | ((t & 0x02) ? Z80_F5 : 0));
}

// One CPI/CPD step; returns the value compared.
uint8_t cp_step(int dir)
{
    uint16_t from = hl();
    z80_tick(4);
    uint8_t v = z80_read(from);
    z80_tick(12);
    set_hl((uint16_t)(from + dir));
    set_bc((uint16_t)(bc() - 1));
    z80.memptr = (uint16_t)(z80.memptr + dir);
    uint8_t r = (uint8_t)(z80.a - v);
    bool half = ((z80.a ^ v ^ r) & Z80_H) != 0;
    // The half borrow is subtracted once more before bits 5 and 3 are taken. A 0x10 against 0x01
    // gives r 0x0f with H set, so t is 0x0e and both bits are set.
    uint8_t t = (uint8_t)(r - (half ? 1 : 0));
    z80.f = (uint8_t)((z80.f & Z80_C) | (r & Z80_S) | (r == 0 ? Z80_Z : 0) | (half ? Z80_H : 0) | Z80_N
                      | (bc() != 0 ? Z80_PV : 0) | (t & Z80_F3) | ((t & 0x02) ? Z80_F5 : 0));
    return v;
}

// One INI or IND step. The port address uses B before the decrement, so the order of these
// statements matters to the device addressed.
void in_step(int dir, int after)
{
    z80_tick(8);
    uint8_t v = z80_in(bc());
    z80.memptr = (uint16_t)(bc() + 1);
    z80_tick(4);
    z80_write(hl(), v);
    z80_tick(after);
    z80.b = (uint8_t)(z80.b - 1);
    set_hl((uint16_t)(hl() + dir));
    // 0x42 is Z and N, 0x02 is N alone: Z tells the program that B has run out.
    z80.f = z80.b == 0 ? 0x42 : 0x02;
}

// One OUTI or OUTD step. Here B is decremented first, so the port address carries the new B, the
// reverse of in_step().
void out_step(int dir, int between, int after)
{
    z80.b = (uint8_t)(z80.b - 1);
    z80.memptr = (uint16_t)(bc() + 1);
    z80_tick(4);
    uint8_t v = z80_read(hl());
    z80_tick(between);
    z80_out(bc(), v);
    z80_tick(after);
    set_hl((uint16_t)(hl() + dir));
    z80.f = z80.b == 0 ? 0x42 : 0x02;
}

// The block instructions $A0-$BB; `repeat` for the B0-BB forms.
void block(int y, int z)
{
    int dir = (y & 1) ? -1 : 1;
    bool repeat = y >= 6;
    uint8_t f_before = z80.f;
    bool again = false;
    switch (z) {
        case 0:
            ld_step(dir);
            again = repeat && bc() != 0;
            if (repeat && !again) {
                z80.f = (uint8_t)(z80.f & ~Z80_PV);
            }
            break;
        case 1: {
            uint8_t v = cp_step(dir);
            // The compare stops on a match or when BC runs out; cp_step() hands back the byte so
            // that the match can be tested here.
            again = repeat && bc() != 0 && z80.a != v;
            break;
        }
        case 2:
            if (repeat) {
                z80_tick(4);
                uint8_t v = z80_in(bc());
                z80_tick(4);
                z80_write(hl(), v);
                z80.b = (uint8_t)(z80.b - 1);
                set_hl((uint16_t)(hl() + dir));
                again = z80.b != 0;
                z80.f = again ? 0x02 : 0x42;
                // A pass that repeats costs 21 T-states in all and the last one 16; the output
                // form below comes to the same totals.
                z80_tick(again ? 9 + 4 : 8);
            } else {
                in_step(dir, 4);
            }
            break;
        default:
            if (repeat) {
                z80.b = (uint8_t)(z80.b - 1);
                z80_tick(4);
                uint8_t v = z80_read(hl());
                z80_tick(4);
                z80_out(bc(), v);
                set_hl((uint16_t)(hl() + dir));
                again = z80.b != 0;
                z80.f = again ? 0x02 : 0x42;
                z80_tick(again ? 5 + 8 : 8);
            } else {
                out_step(dir, 4, 8);
            }
            break;
    }
    if (repeat) {
        z80.memptr = (uint16_t)(z80.pc + 1);
    }
    if (again) {
        // Load and compare spent 16 T-states in their step and need 5 more to repeat; input and
        // output have included theirs already.
        if (z < 2) {
            z80.f = f_before;  // the repeating steps leave F as it was
            z80_tick(5);
        }
        return;  // PC stays: the instruction runs again
    }
    z80.pc = (uint16_t)(z80.pc + 2);
}

}  // namespace

// The CB rotates and shifts, used for registers and memory alike. It returns the result and leaves
// storing it to the caller; F is written last because RL and RR still need the old carry.
uint8_t z80_rotate_shift(int op, uint8_t v)
{
    uint8_t c, r;
    switch (op) {
        case 0: c = v >> 7, r = (uint8_t)(v << 1 | c); break;
        case 1: c = v & 1, r = (uint8_t)(v >> 1 | c << 7); break;
        case 2: c = v >> 7, r = (uint8_t)(v << 1 | (z80.f & Z80_C)); break;
        case 3: c = v & 1, r = (uint8_t)(v >> 1 | (z80.f & Z80_C) << 7); break;
        case 4: c = v >> 7, r = (uint8_t)(v << 1); break;
        // SRA keeps the sign bit: 0x81 becomes 0xc0 with carry set. SLL, next, shifts a 1 into bit
        // 0, so 0x81 becomes 0x03.
        case 5: c = v & 1, r = (uint8_t)((v >> 1) | (v & 0x80)); break;
        case 6: c = v >> 7, r = (uint8_t)(v << 1 | 1); break;
        default: c = v & 1, r = (uint8_t)(v >> 1); break;
    }
    z80.f = (uint8_t)(z80_sz53p[r] | c);
    return r;
}

// Sets the flags of BIT n without changing the operand. A clear bit sets Z and P/V together, and S
// can be set only when testing bit 7. Bits 5 and 3 come from f53, whose source depends on the
// addressing form.
void z80_bit(int n, uint8_t v, uint8_t f53)
{
    bool zero = (v & (1 << n)) == 0;
    z80.f = (uint8_t)((z80.f & Z80_C) | Z80_H | (zero ? (Z80_Z | Z80_PV) : 0) | (f53 & (Z80_F5 | Z80_F3))
                      | (n == 7 && (v & 0x80) ? Z80_S : 0));
}

void z80_opcode_cb(uint8_t sub)
{
    int x = sub >> 6, n = (sub >> 3) & 7, r = sub & 7;
    // Covers the CB byte and the sub-opcode at once, so the early returns below need no PC update.
    z80.pc = (uint16_t)(z80.pc + 2);
    if (r != 6) {
        uint8_t &reg = cb_reg(r);
        if (x == 0) {
            reg = z80_rotate_shift(n, reg);
        } else if (x == 1) {
            z80_bit(n, reg, reg);
        } else if (x == 2) {
            reg = (uint8_t)(reg & ~(1 << n));
        } else {
            reg = (uint8_t)(reg | (1 << n));
        }
        z80_tick(8);
        return;
    }
    uint16_t addr = hl();
    z80_tick(4);
    uint8_t v = z80_read(addr);
    if (x == 1) {
        // For BIT n,(HL) bits 5 and 3 come from the high byte of MEMPTR, not from the byte tested,
        // so earlier instructions that set MEMPTR show up here.
        z80_bit(n, v, (uint8_t)(z80.memptr >> 8));
        z80_tick(8);
        return;
    }
    z80_tick(4);
    v = x == 0 ? z80_rotate_shift(n, v) : x == 2 ? (uint8_t)(v & ~(1 << n)) : (uint8_t)(v | (1 << n));
    z80_write(addr, v);
    z80_tick(7);
}

// Dispatches an ED instruction, with PC still at the ED byte. block() and the return from
// interrupt set PC themselves; the rest advance it by `length`.
void z80_opcode_ed(uint8_t sub, uint16_t nn)
{
    int x = sub >> 6, y = (sub >> 3) & 7, z = sub & 7, p = y >> 1, q = y & 1;
    if (x == 2 && z <= 3 && y >= 4) {
        block(y, z);
        return;
    }
    // Other sub-opcodes outside 0x40-0x7f act as a two-byte no-op of 8 T-states.
    if (x != 1) {
        z80_tick(8);
        z80.pc = (uint16_t)(z80.pc + 2);
        return;
    }
    int length = 2;
    switch (z) {
        case 0: in_c(y); break;
        case 1: out_c(y); break;
        case 2: adc_sbc16(q == 0, p); break;
        case 3: {
            if (q == 0) {
                // The split of ticks differs between store and load, but both total 20 T-states.
                z80_write_word(nn, ed_pair(p), 13, 3);
            } else {
                set_ed_pair(p, z80_read_word(nn, 4, 12));
            }
            z80.memptr = (uint16_t)(nn + 1);
            length = 4;
            break;
        }
        case 4: {
            uint8_t a = z80.a;
            // NEG is 0 - A. A 0x80 stays 0x80 with P/V and C set; A 0 is the one value that leaves
            // carry clear.
            uint8_t r = (uint8_t)(0 - a);
            z80.f = (uint8_t)((z80_sz53p[r] & ~Z80_PV) | ((a ^ r) & Z80_H) | (a == 0x80 ? Z80_PV : 0) | Z80_N
                              | (a != 0 ? Z80_C : 0));
            z80.a = r;
            z80_tick(8);
            break;
        }
        case 5: {
            z80_tick(4);
            uint8_t lo = z80_read(z80.sp);
            z80_tick(4);
            uint8_t hi = z80_read((uint16_t)(z80.sp + 1));
            z80_tick(6);
            z80.sp = (uint16_t)(z80.sp + 2);
            // RETN and RETI share this path: the interrupt enable saved in IFF2 comes back along
            // with the return address.
            z80.iff1 = z80.iff2;
            z80.pc = z80_pair(hi, lo);
            return;
        }
        case 6:
            // Bit 2 of y is ignored, so the modes repeat: y 0 and 1 give mode 0, 2 gives mode 1
            // and 3 gives mode 2.
            z80.im = (uint8_t)((y & 3) == 2 ? 1 : (y & 3) == 3 ? 2 : 0);
            z80_tick(8);
            break;
        default:
            switch (y) {
                case 0: z80_tick(6); z80.i = z80.a; z80_tick(3); break;
                // LD R,A just spends its time: ld_a_ir() takes R from the main clock, so the value
                // written is not seen again.
                case 1: z80_tick(9); break;
                case 2: ld_a_ir(false); break;
                case 3: ld_a_ir(true); break;
                case 4: rotate_digit(false); break;
                case 5: rotate_digit(true); break;
                default: z80_tick(8); break;
            }
            break;
    }
    z80.pc = (uint16_t)(z80.pc + length);
}

// Runs a DDCB or FDCB instruction on (IX+d) or (IY+d). index_mode must be 1 or 2, since anything
// but 1 is taken as IY. PC advances by three for CB, d and the sub-opcode.
void z80_opcode_ddfd(int8_t d, uint8_t sub)
{
    z80_tick(4);
    z80.pc = (uint16_t)(z80.pc + 1);
    uint16_t base = z80.index_mode == 1 ? z80_pair(z80.ixh, z80.ixl) : z80_pair(z80.iyh, z80.iyl);
    uint16_t addr = (uint16_t)(base + d);
    z80.memptr = addr;
    int x = sub >> 6, n = (sub >> 3) & 7, r = sub & 7;
    uint8_t v = z80_read(addr);
    if (x == 1) {
        // Bits 5 and 3 of the flags come from the high byte of the indexed address.
        z80_bit(n, v, (uint8_t)(addr >> 8));
        z80_tick(12);
    } else {
        v = x == 0 ? z80_rotate_shift(n, v) : x == 2 ? (uint8_t)(v & ~(1 << n)) : (uint8_t)(v | (1 << n));
        z80_write(addr, v);
        // Rotates, RES and SET also copy the result into the register named by the low bits; slot
        // 6 means memory alone. With r 4 or 5 that is the real H or L.
        if (r != 6) {
            cb_reg(r) = v;
        }
        z80_tick(15);
    }
    z80.pc = (uint16_t)(z80.pc + 2);
}
