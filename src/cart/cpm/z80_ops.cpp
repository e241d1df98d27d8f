// The Z80's main opcode dispatch, with the DD/FD forms on IX and IY. Opcodes
// are decoded by their fields: x (bits 7-6), y (5-3), z (2-0), p = y >> 1,
// q = y & 1.
#include "cart/cpm/z80_internal.h"

#include <utility>

namespace {

// Gives a reference to H, IXH or IYH as index_mode selects, so opcodes written for HL also serve
// the DD and FD forms, for reading and for storing.
inline uint8_t &hreg(void)
{
    return z80.index_mode == 1 ? z80.ixh : z80.index_mode == 2 ? z80.iyh : z80.h;
}

// The low half that goes with hreg(); the same index_mode must hold for both calls, or the pair
// would mix two registers.
inline uint8_t &lreg(void)
{
    return z80.index_mode == 1 ? z80.ixl : z80.index_mode == 2 ? z80.iyl : z80.l;
}

// Register operand 0..7 but 6: B C D E H L - A; `real` keeps H and L
// whatever the index mode (the register of an (IX+d) instruction).
uint8_t &reg8(int r, bool real = false)
{
    switch (r) {
        case 0: return z80.b;
        case 1: return z80.c;
        case 2: return z80.d;
        case 3: return z80.e;
        case 4: return real ? z80.h : hreg();
        case 5: return real ? z80.l : lreg();
        default: return z80.a;
    }
}

inline uint16_t hl(void)
{
    return z80_pair(hreg(), lreg());
}

inline void set_hl(uint16_t v)
{
    hreg() = (uint8_t)(v >> 8);
    lreg() = (uint8_t)v;
}

// Register pair 0 BC, 1 DE, 2 HL/IX/IY, 3 SP (or AF for PUSH and POP).
uint16_t rp(int p, bool af = false)
{
    switch (p) {
        case 0: return z80_pair(z80.b, z80.c);
        case 1: return z80_pair(z80.d, z80.e);
        case 2: return hl();
        default: return af ? z80_pair(z80.a, z80.f) : z80.sp;
    }
}

// Counterpart of rp() with the same numbering: p 3 means SP unless `af` is set, which POP uses to
// fill A and F.
void set_rp(int p, uint16_t v, bool af = false)
{
    uint8_t hi = (uint8_t)(v >> 8), lo = (uint8_t)v;
    switch (p) {
        case 0: z80.b = hi, z80.c = lo; break;
        case 1: z80.d = hi, z80.e = lo; break;
        case 2: set_hl(v); break;
        default:
            if (af) {
                z80.a = hi, z80.f = lo;
            } else {
                z80.sp = v;
            }
    }
}

// Tests condition code 0..7 (NZ Z NC C PO PE P M). The upper two bits pick the flag and the low
// bit the wanted state: cc 3 gives flag[1], the carry, and is true when it is set.
bool condition(int cc)
{
    static const uint8_t flag[4] = {Z80_Z, Z80_C, Z80_PV, Z80_S};
    bool set = (z80.f & flag[cc >> 1]) != 0;
    return (cc & 1) ? set : !set;
}

// Sign, zero and bits 5 and 3 without the table's parity, because the arithmetic callers put
// signed overflow in P/V and would otherwise OR the two together.
inline uint8_t sz53(uint8_t v)
{
    return (uint8_t)(z80_sz53p[v] & ~Z80_PV);
}

// Performs ADD, ADC, SUB, SBC, AND, XOR, OR or CP (op 0..7) on A and rebuilds all of F. The old A
// and carry are read first since both are overwritten along the way.
void alu(int op, uint8_t v)
{
    uint8_t a = z80.a;
    int carry = z80.f & Z80_C;
    switch (op) {
        case 0:
        case 1: {
            unsigned r = a + v + (op == 1 ? carry : 0);
            uint8_t res = (uint8_t)r;
            // a ^ v ^ res leaves the carries that entered each bit, so bit 4 is the half carry.
            // Overflow means equal operand signs and a different result sign: 0x7f + 0x01 = 0x80
            // sets P/V, S and H but not C.
            z80.f = (uint8_t)(sz53(res) | ((a ^ v ^ res) & Z80_H) | (((a ^ ~v) & (a ^ res) & 0x80) ? Z80_PV : 0)
                              | (r > 0xff ? Z80_C : 0));
            z80.a = res;
            break;
        }
        case 2:
        case 3:
        case 7: {
            // Computed as a signed int so that a borrow shows as a negative value: 0x10 - 0x20 is
            // -0x10, stored as 0xf0 with C set.
            int r = a - v - (op == 3 ? carry : 0);
            uint8_t res = (uint8_t)r;
            uint8_t f = (uint8_t)(sz53(res) | ((a ^ v ^ res) & Z80_H) | (((a ^ v) & (a ^ res) & 0x80) ? Z80_PV : 0)
                                  | Z80_N | (r < 0 ? Z80_C : 0));
            // CP leaves A alone and takes bits 5 and 3 from the operand, where SUB and SBC take
            // them from the result.
            if (op == 7) {
                z80.f = (uint8_t)((f & ~(Z80_F5 | Z80_F3)) | (v & (Z80_F5 | Z80_F3)));
            } else {
                z80.f = f;
                z80.a = res;
            }
            break;
        }
        case 4:
            z80.a = (uint8_t)(a & v);
            // AND sets H while XOR and OR clear it; in these three operations P/V is parity, so
            // the table value goes in whole.
            z80.f = (uint8_t)(z80_sz53p[z80.a] | Z80_H);
            break;
        case 5:
            z80.a = (uint8_t)(a ^ v);
            z80.f = z80_sz53p[z80.a];
            break;
        default:
            z80.a = (uint8_t)(a | v);
            z80.f = z80_sz53p[z80.a];
            break;
    }
}

// Returns v + 1 and sets the flags, keeping carry as INC must. 0x7f becomes 0x80 with H, S and P/V
// set; 0xff wraps to 0 with Z and H.
uint8_t inc8(uint8_t v)
{
    uint8_t r = (uint8_t)(v + 1);
    z80.f = (uint8_t)((z80.f & Z80_C) | sz53(r) | ((v & 0x0f) == 0x0f ? Z80_H : 0) | (v == 0x7f ? Z80_PV : 0));
    return r;
}

// Returns v - 1, also keeping carry. H marks a borrow from the high nibble, so it is set when the
// low one was 0: 0x80 gives 0x7f with H, P/V and N.
uint8_t dec8(uint8_t v)
{
    uint8_t r = (uint8_t)(v - 1);
    z80.f = (uint8_t)((z80.f & Z80_C) | sz53(r) | ((v & 0x0f) == 0 ? Z80_H : 0) | (v == 0x80 ? Z80_PV : 0)
                      | Z80_N);
    return r;
}

// The eight one-byte operations on A and F: RLCA, RRCA, RLA, RRA, DAA, CPL, SCF and CCF. The four
// rotates leave the switch and share the flag code at the end; the others write F themselves and
// return.
void accumulator_op(int y)
{
    uint8_t a = z80.a;
    // S, Z and P/V survive the accumulator rotates, unlike the CB rotates, which is why
    // z80_rotate_shift() cannot stand in for them.
    uint8_t keep = (uint8_t)(z80.f & (Z80_S | Z80_Z | Z80_PV));
    uint8_t c;
    switch (y) {
        case 0: c = a >> 7, a = (uint8_t)(a << 1 | c); break;
        case 1: c = a & 1, a = (uint8_t)(a >> 1 | c << 7); break;
        // The old carry enters at bit 0 and bit 7 becomes the new carry: A 0x80 with C clear gives
        // A 0 and C set, while Z stays as it was.
        case 2: c = a >> 7, a = (uint8_t)(a << 1 | (z80.f & Z80_C)); break;
        case 3: c = a & 1, a = (uint8_t)(a >> 1 | (z80.f & Z80_C) << 7); break;
        case 4: {
            // DAA is a lookup over A and the incoming C, H and N, eleven bits for the 2048 table
            // entries. A 0x9a with only H set reads entry 0x29a.
            int index = a | (z80.f & Z80_C ? 0x100 : 0) | (z80.f & Z80_H ? 0x200 : 0) | (z80.f & Z80_N ? 0x400 : 0);
            z80.a = z80_daa_a[index];
            z80.f = z80_daa_f[index];
            return;
        }
        case 5:
            z80.a = (uint8_t)~a;
            z80.f = (uint8_t)((z80.f & (Z80_S | Z80_Z | Z80_PV | Z80_C)) | Z80_H | Z80_N | (z80.a & (Z80_F5 | Z80_F3)));
            return;
        case 6:
            z80.f = (uint8_t)(keep | Z80_C | ((z80.f | a) & (Z80_F5 | Z80_F3)));
            return;
        default:
            // CCF moves the old carry into H and inverts C: exactly one of the two bits is set
            // afterwards.
            z80.f = (uint8_t)(keep | ((z80.f & Z80_C) ? Z80_H : Z80_C) | ((z80.f | a) & (Z80_F5 | Z80_F3)));
            return;
    }
    z80.a = a;
    z80.f = (uint8_t)(keep | (a & (Z80_F5 | Z80_F3)) | c);
}

// ADD HL/IX/IY,rr. Since rp(2) follows index_mode as well, a DD prefix turns ADD HL,HL into ADD
// IX,IX. S, Z and P/V are kept and N is cleared.
void add16(int p)
{
    uint16_t a = hl(), b = rp(p);
    uint32_t r = (uint32_t)a + b;
    z80.memptr = (uint16_t)(a + 1);
    // Shifting down by 8 brings bits 13 and 11 of the sum to F5 and F3, and the carry into bit 12
    // to H: 0x0fff + 1 sets H.
    z80.f = (uint8_t)((z80.f & (Z80_S | Z80_Z | Z80_PV)) | ((r >> 8) & (Z80_F5 | Z80_F3))
                      | (((a ^ b ^ r) >> 8) & Z80_H) | (r > 0xffff ? Z80_C : 0));
    set_hl((uint16_t)r);
}

// Stores the high byte at SP-1 and the low byte at SP-2, wrapping at 0: with SP 0 they go to
// 0xffff and 0xfffe. The three tick counts place the writes in time and add up to the cost of the
// calling instruction.
void push(uint16_t v, int before, int between, int after)
{
    z80_tick(before);
    z80.sp = (uint16_t)(z80.sp - 1);
    z80_write(z80.sp, (uint8_t)(v >> 8));
    z80_tick(between);
    z80.sp = (uint16_t)(z80.sp - 1);
    z80_write(z80.sp, (uint8_t)v);
    z80_tick(after);
}

// Mirror of push(): low byte at SP, high byte at SP+1, and SP moves by 2 once both are read. The
// caller's tick counts must cover its whole instruction, as with RET at 4 + 4 + 2 = 10.
uint16_t pop(int before, int between, int after)
{
    z80_tick(before);
    uint8_t lo = z80_read(z80.sp);
    z80_tick(between);
    uint8_t hi = z80_read((uint16_t)(z80.sp + 1));
    z80_tick(after);
    z80.sp = (uint16_t)(z80.sp + 2);
    return z80_pair(hi, lo);
}

// The address of an (HL) operand: HL, or IX/IY + d (which sets MEMPTR).
uint16_t operand_address(uint8_t d)
{
    if (z80.index_mode == 0) {
        return z80_pair(z80.h, z80.l);
    }
    uint16_t base = z80.index_mode == 1 ? z80_pair(z80.ixh, z80.ixl) : z80_pair(z80.iyh, z80.iyl);
    z80.memptr = (uint16_t)(base + (int8_t)d);
    return z80.memptr;
}

// 8-bit loads and ALU with an (HL) or (IX+d) source; returns the length.
uint8_t read_operand(uint8_t d, int &length)
{
    bool indexed = z80.index_mode != 0;
    uint16_t addr = operand_address(d);
    z80_tick(4);
    uint8_t v = z80_read(addr);
    // 7 T-states in total for (HL) and 15 for an indexed operand. The length counts the opcode and
    // the displacement but not the DD or FD prefix.
    z80_tick(indexed ? 11 : 3);
    length = indexed ? 2 : 1;
    return v;
}

// Store side of read_operand(), with the same timing and lengths. The caller advances PC by the
// length it gets back.
void write_operand(uint8_t d, uint8_t v, int &length)
{
    bool indexed = z80.index_mode != 0;
    uint16_t addr = operand_address(d);
    z80_tick(4);
    z80_write(addr, v);
    z80_tick(indexed ? 11 : 3);
    length = indexed ? 2 : 1;
}

// INC or DEC on memory: one read, then one write of the new value, with inc8() or dec8() setting F
// in between. It takes 11 T-states, or 19 here when indexed.
void inc_dec_memory(bool dec, uint8_t d, int &length)
{
    bool indexed = z80.index_mode != 0;
    uint16_t addr = operand_address(d);
    z80_tick(indexed ? 0 : 4);
    uint8_t v = z80_read(addr);
    z80_tick(indexed ? 7 : 4);
    z80_write(addr, dec ? dec8(v) : inc8(v));
    z80_tick(indexed ? 12 : 3);
    length = indexed ? 2 : 1;
}

// The signed displacement counts from the end of the two-byte instruction, so d 0xfe (-2) jumps
// back to the opcode itself. PC is final on return; callers must not add a length.
void relative_jump(bool taken, uint8_t d, int t_taken, int t_not)
{
    z80.pc = (uint16_t)(z80.pc + 2 + (taken ? (int8_t)d : 0));
    z80_tick(taken ? t_taken : t_not);
}

// Opcodes 0x00-0x3f. Cases that fall out of the switch have PC advanced by `length` at the end;
// the relative jumps return early because they have set PC already.
void x0(int y, int z, int p, int q, uint8_t b1, uint8_t b2)
{
    uint16_t nn = z80_pair(b2, b1);
    int length = 1;
    switch (z) {
        case 0:
            switch (y) {
                case 0: z80_tick(4); break;
                case 1:
                    std::swap(z80.a, z80.a2);
                    std::swap(z80.f, z80.f2);
                    z80_tick(4);
                    break;
                case 2:
                    z80_tick(1);
                    // DJNZ decrements B without touching F. B 0 wraps to 0xff and still jumps,
                    // giving 256 rounds; the cost is 1 + 12 or 1 + 7 T-states.
                    z80.b = (uint8_t)(z80.b - 1);
                    relative_jump(z80.b != 0, b1, 12, 7);
                    return;
                case 3: relative_jump(true, b1, 12, 12); return;
                default: relative_jump(condition(y - 4), b1, 12, 7); return;
            }
            break;
        case 1:
            if (q == 0) {
                set_rp(p, nn);
                z80_tick(10);
                length = 3;
            } else {
                add16(p);
                z80_tick(11);
            }
            break;
        case 2: {
            // Meaningful for p 0 (BC) and p 1 (DE); the other two values of p address memory
            // through nn instead.
            uint16_t addr = p == 0 ? z80_pair(z80.b, z80.c) : z80_pair(z80.d, z80.e);
            if (p == 2) {
                if (q == 0) {
                    z80_write_word(nn, hl(), 9, 3);
                } else {
                    set_hl(z80_read_word(nn, 4, 8));
                }
                z80.memptr = (uint16_t)(nn + 1);
                length = 3;
            } else if (p == 3) {
                z80_tick(10);
                if (q == 0) {
                    z80_write(nn, z80.a);
                    // For stores from A, MEMPTR takes A as its high byte and only the low byte of
                    // the next address: A 0x12 and nn 0x34ff give 0x1200.
                    z80.memptr = z80_pair(z80.a, (uint8_t)(nn + 1));
                } else {
                    z80.a = z80_read(nn);
                    z80.memptr = (uint16_t)(nn + 1);
                }
                z80_tick(3);
                length = 3;
            } else {
                z80_tick(4);
                if (q == 0) {
                    z80_write(addr, z80.a);
                    z80.memptr = z80_pair(z80.a, (uint8_t)(addr + 1));
                } else {
                    z80.a = z80_read(addr);
                    if (p == 0) {
                        z80.memptr = (uint16_t)(addr + 1);
                    }
                }
                z80_tick(3);
            }
            break;
        }
        case 3:
            // INC rr and DEC rr change no flags and wrap modulo 65536, so code that counts in a
            // pair has to test it separately.
            set_rp(p, (uint16_t)(rp(p) + (q == 0 ? 1 : -1)));
            z80_tick(6);
            break;
        case 4:
        case 5:
            if (y == 6) {
                inc_dec_memory(z == 5, b1, length);
            } else {
                // reg8() follows index_mode here, so under DD or FD the H and L slots work on the
                // index register halves.
                reg8(y) = z == 4 ? inc8(reg8(y)) : dec8(reg8(y));
                z80_tick(4);
            }
            break;
        case 6:
            if (y == 6) {
                bool indexed = z80.index_mode != 0;
                uint16_t addr = operand_address(b1);
                z80_tick(8);
                // With an index prefix the displacement comes first and the immediate second, so
                // the value is in b2; plain LD (HL),n has it in b1.
                z80_write(addr, indexed ? b2 : b1);
                z80_tick(indexed ? 7 : 2);
                length = indexed ? 3 : 2;
            } else {
                z80_tick(4);
                reg8(y) = b1;
                z80_tick(3);
                length = 2;
            }
            break;
        default:
            accumulator_op(y);
            z80_tick(4);
            break;
    }
    z80.pc = (uint16_t)(z80.pc + length);
}

// Opcodes 0x40-0x7f but HALT, which z80_execute() takes out first; otherwise 0x76 would land in
// the first branch as a load of A from memory.
void load8(int y, int z, uint8_t b1)
{
    int length = 1;
    if (z == 6) {
        // When memory is involved the register is the real H or L: DD 66 d loads H from (IX+d),
        // not IXH. Without a memory operand both sides follow the prefix.
        reg8(y, true) = read_operand(b1, length);
    } else if (y == 6) {
        write_operand(b1, reg8(z, true), length);
    } else {
        reg8(y) = reg8(z);
        z80_tick(4);
    }
    z80.pc = (uint16_t)(z80.pc + length);
}

// PC moves past the opcode before the halt flag goes up, so the saved PC is already that of the
// next instruction.
void halt(void)
{
    z80_tick(4);
    z80.pc = (uint16_t)(z80.pc + 1);
    z80.halt = 1;
}

void x3_misc(int y, uint8_t b1, uint8_t b2, uint8_t b3)
{
    uint16_t nn = z80_pair(b2, b1);
    switch (y) {
        case 0:
            z80.pc = nn;
            z80_tick(10);
            return;
        case 1:
            if (z80.index_mode != 0) {
                // In the DDCB and FDCB forms the displacement precedes the sub-opcode, hence b1 as
                // d and b2 as the operation. Both executors advance PC themselves.
                z80_opcode_ddfd((int8_t)b1, b2);
            } else {
                z80_opcode_cb(b1);
            }
            return;
        case 2: {
            // A supplies the upper half of the port address: OUT (0x20),A with A 0x12 goes to
            // 0x1220.
            uint16_t port = z80_pair(z80.a, b1);
            z80_tick(4);
            z80_out(port, z80.a);
            z80_tick(7);
            z80.pc = (uint16_t)(z80.pc + 2);
            return;
        }
        case 3: {
            uint16_t port = z80_pair(z80.a, b1);
            // Set before the read, since the input replaces A, which is part of the port number.
            z80.memptr = (uint16_t)(port + 1);
            z80_tick(4);
            z80.a = z80_in(port);
            z80_tick(7);
            z80.pc = (uint16_t)(z80.pc + 2);
            return;
        }
        case 4: {
            z80_tick(4);
            uint8_t hi = z80_read((uint16_t)(z80.sp + 1));
            z80_tick(4);
            uint8_t lo = z80_read(z80.sp);
            z80_tick(4);
            // Both stack bytes are already in hi and lo, so the register can be written over them;
            // the register itself is loaded last. SP does not move, and the whole exchange takes
            // 19 T-states.
            z80_write((uint16_t)(z80.sp + 1), hreg());
            z80_tick(4);
            z80_write(z80.sp, lreg());
            z80_tick(3);
            set_hl(z80_pair(hi, lo));
            z80.memptr = z80_pair(hi, lo);
            break;
        }
        case 5:
            // EX DE,HL names H and L directly: a DD or FD prefix does not redirect it to IX or IY.
            std::swap(z80.d, z80.h);
            std::swap(z80.e, z80.l);
            z80_tick(4);
            break;
        case 6:
            z80.iff1 = z80.iff2 = 0;
            // Clearing both delay stages as well cancels an EI that has not taken effect yet.
            z80.stage1[0] = z80.stage1[1] = z80.stage2[0] = z80.stage2[1] = 0;
            z80.last_opcode_info = 0xf3 + 0x200;
            z80_tick(4);
            break;
        default:
            // EI leaves iff1 and iff2 as they are and only marks the delay stage, so interrupts
            // are not enabled by this instruction itself.
            z80.stage2[0] = z80.stage2[1] = 1;
            z80.stage1[0] = z80.stage1[1] = 0;
            z80.last_opcode_info = 0xfb + 0x400 + 0x100;
            z80_tick(4);
            break;
    }
    (void)b3;
    z80.pc = (uint16_t)(z80.pc + 1);
}

// The return address is that of the following instruction, so PC advances before the push. 3 + 3 +
// 11 makes the 17 T-states of a taken CALL.
void call(uint16_t target, int length)
{
    z80.pc = (uint16_t)(z80.pc + length);
    push(z80.pc, 3, 3, 11);
    z80.pc = target;
}

// Opcodes 0xc0-0xff. There is no common PC update at the end: each branch sets PC itself or calls
// a helper that does.
void x3(int y, int z, int p, int q, uint8_t b1, uint8_t b2, uint8_t b3)
{
    uint16_t nn = z80_pair(b2, b1);
    switch (z) {
        case 0:
            if (condition(y)) {
                z80.pc = pop(5, 3, 3);
            } else {
                z80_tick(5);
                z80.pc = (uint16_t)(z80.pc + 1);
            }
            return;
        case 1:
            if (q == 0) {
                // POP with p 3 loads AF, not SP; pop() has already moved SP by the time the pair
                // is written.
                set_rp(p, pop(4, 4, 2), true);
                z80.pc = (uint16_t)(z80.pc + 1);
                return;
            }
            switch (p) {
                case 0: z80.pc = pop(4, 4, 2); return;
                case 1:
                    std::swap(z80.b, z80.b2), std::swap(z80.c, z80.c2);
                    std::swap(z80.d, z80.d2), std::swap(z80.e, z80.e2);
                    std::swap(z80.h, z80.h2), std::swap(z80.l, z80.l2);
                    z80_tick(4);
                    z80.pc = (uint16_t)(z80.pc + 1);
                    return;
                // Despite the usual (HL) notation nothing is read from memory: the register value
                // itself becomes PC.
                case 2: z80_tick(4); z80.pc = hl(); return;
                default:
                    z80.sp = hl();
                    z80_tick(6);
                    z80.pc = (uint16_t)(z80.pc + 1);
                    return;
            }
        case 2:
            z80.pc = condition(y) ? nn : (uint16_t)(z80.pc + 3);
            z80_tick(10);
            return;
        case 3: x3_misc(y, b1, b2, b3); return;
        case 4:
            if (condition(y)) {
                call(nn, 3);
            } else {
                z80_tick(10);
                z80.pc = (uint16_t)(z80.pc + 3);
            }
            return;
        case 5:
            if (q == 0) {
                push(rp(p, true), 4, 4, 3);
                z80.pc = (uint16_t)(z80.pc + 1);
            } else if (p == 0) {
                call(nn, 3);
            } else if (p == 2) {
                // b1 is the ED sub-opcode, so a word operand follows in b2 (low) and b3 (high).
                z80_opcode_ed(b1, z80_pair(b3, b2));
            }
            return;  // DD and FD are taken by the loop
        case 6:
            z80_tick(4);
            alu(y, b1);
            z80_tick(3);
            z80.pc = (uint16_t)(z80.pc + 2);
            return;
        default:
            z80.pc = (uint16_t)(z80.pc + 1);
            // RST pushes the address after its single byte, then jumps to y * 8: opcode 0xff has y
            // 7 and goes to 0x38.
            push(z80.pc, 3, 3, 5);
            z80.pc = (uint16_t)(y * 8);
            return;
    }
}

}  // namespace

// Expects PC at the opcode itself, after any prefix, with index_mode already set and b1 to b3
// holding the bytes that follow. For example 0xd5 splits into x 3, y 2, z 5, p 1, q 0, which is
// PUSH DE.
void z80_execute(uint8_t op, uint8_t b1, uint8_t b2, uint8_t b3)
{
    int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    switch (x) {
        case 0: x0(y, z, p, q, b1, b2); break;
        case 1:
            // This encoding would be LD (HL),(HL) by its fields; the Z80 uses it for HALT.
            if (op == 0x76) {
                halt();
            } else {
                load8(y, z, b1);
            }
            break;
        case 2: {
            int length = 1;
            uint8_t v;
            if (z == 6) {
                v = read_operand(b1, length);
            } else {
                v = reg8(z);
                z80_tick(4);
            }
            // The operand is fetched before alu() runs, and y selects the operation directly, in
            // the same order as the immediate forms in x3().
            alu(y, v);
            z80.pc = (uint16_t)(z80.pc + length);
            break;
        }
        default: x3(y, z, p, q, b1, b2, b3); break;
    }
}
