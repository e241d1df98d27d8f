// The NMOS 6502 of a drive unit. It runs lazily: drivecpu_execute converts
// the machine cycles since the last call into drive cycles (16.16 sync
// factor) and executes whole instructions up to that clock. Every access goes
// through the unit's page tables; the unit's alarms (VIA timers) are
// dispatched before each instruction.
#include "drive/drivecpu.h"

#include <cstring>

#include "c64/maincpu.h"
#include "drive/drivemem.h"
#include "drive/rotation.h"
#include "framework/alarm.h"
#include "framework/interrupt.h"
#include "framework/lib.h"
#include "monitor/monitor.h"

namespace {

// Interprets 6502 code for one drive unit. drivecpu_setup_context allocates the CPU state,
// drivecpu_init prepares the memory and requests a reset, and drivecpu_execute then runs the loop
// that handles alarms, reset, interrupts and instructions. cpu_t bundles the pointers for one such
// run and is passed to the helpers. rd and wr charge one cycle per access, and cycles without an
// access are added by hand where they occur, so a change to a helper also changes the timing of
// the instructions built on it. The unit's clock pointer must be set before the setup.
struct cpu_t {
    drive_unit_context_t *unit;
    drivecpu_context_t *ctx;
    drivecpu_memory_t *mem;
    uint64_t *clk;
    // A reference, so each change lands in the context's registers, the same ones the monitor
    // interface points to.
    mos6510_regs_t &r;
};

inline uint8_t rd(cpu_t &c, uint16_t addr)
{
    // The high byte picks the handler: $1801 uses entry 0x18. The clock moves on after the call,
    // so the handler sees the time at which the access begins.
    uint8_t v = c.mem->read_tab_ptr[addr >> 8](c.unit, addr);
    ++*c.clk;
    return v;
}

inline void wr(cpu_t &c, uint16_t addr, uint8_t v)
{
    c.mem->store_tab_ptr[addr >> 8](c.unit, addr, v);
    ++*c.clk;
}

inline void nz(cpu_t &c, uint8_t v)
{
    // Bit 7 of n_byte is N, and a z_byte of 0 means Z is set. They are two fields because BIT and
    // decimal ADC take N and Z from different values.
    c.r.n_byte = v;
    c.r.z_byte = v;
}

inline void push(cpu_t &c, uint8_t v)
{
    // The stack is page one and sp wraps within it: a push at sp $00 writes $0100 and leaves $FF.
    wr(c, (uint16_t)(0x100 | c.r.sp), v);
    c.r.sp--;
}

inline uint8_t pull(cpu_t &c)
{
    c.r.sp++;
    return rd(c, (uint16_t)(0x100 | c.r.sp));
}

inline uint8_t status(cpu_t &c)
{
    // Needed wherever the full status byte is wanted, as nz does not update p.
    return mos6510_regs_get_status(&c.r);
}

// V follows the byte-ready line (SO) of a GCR drive.
void byte_ready_to_v(cpu_t &c, int clk_back)
{
    drive_t *d = c.unit->drives[0];
    // V is left alone for a 1581 and for a unit without a first mechanism.
    if (c.unit->type == DRIVE_TYPE_1581 || d == nullptr) {
        return;
    }
    *c.clk -= (uint64_t)clk_back;
    // The disk is turned to the time clk_back cycles ago. A BVC that starts at clock 100 stands at
    // 101 after its opcode fetch, so passing 1 samples the line at 100.
    drive_rotation_advance(d);
    *c.clk += (uint64_t)clk_back;
    // Taking the edge clears it, so one ready byte sets V once. This function never clears V.
    if (d->byte_ready_edge) {
        d->byte_ready_edge = 0;
        c.r.p |= P_OVERFLOW;
    }
}

// Turns the disk up to now and drops a waiting edge before clearing V. Without that, a byte that
// became ready earlier would set V again at the next BVC, BVS or PHP.
void clear_v(cpu_t &c)
{
    drive_t *d = c.unit->drives[0];
    if (c.unit->type != DRIVE_TYPE_1581 && d != nullptr) {
        drive_rotation_advance(d);
        d->byte_ready_edge = 0;
    }
    c.r.p &= (uint8_t)~P_OVERFLOW;
}

inline uint16_t fetch16(cpu_t &c)
{
    uint8_t lo = rd(c, (uint16_t)c.r.pc);
    uint8_t hi = rd(c, (uint16_t)(c.r.pc + 1));
    // pc is wider than 16 bits, so it must be masked after each step: $FFFF plus 2 becomes $0001.
    c.r.pc = (c.r.pc + 2) & 0xffff;
    return (uint16_t)(lo | (hi << 8));
}

inline uint8_t fetch8(cpu_t &c)
{
    uint8_t v = rd(c, (uint16_t)c.r.pc);
    c.r.pc = (c.r.pc + 1) & 0xffff;
    return v;
}

// Effective address by addressing mode; extra cycle on a page crossing of a
// read only.
enum mode_t { IMP, IMM, ZP, ZPX, ZPY, ABS, ABX, ABY, IZX, IZY, IND, REL, ACC };

// Consumes the operand bytes, charges their cycles and returns the address; the caller makes the
// final access. Pass write as true for stores and read-modify-write, which pay the indexing cycle
// even without a page crossing. IMM and ACC have no address here, so callers handle them first.
uint16_t ea(cpu_t &c, int mode, bool write)
{
    switch (mode) {
        case ZP: return fetch8(c);
        case ZPX:
        case ZPY: {
            uint8_t z = fetch8(c);
            ++*c.clk;
            // The cast keeps the sum in page zero: $F0 indexed by $20 gives $10, not $0110.
            return (uint8_t)(z + (mode == ZPX ? c.r.x : c.r.y));
        }
        case ABS: return fetch16(c);
        case ABX:
        case ABY: {
            uint16_t base = fetch16(c);
            uint16_t a = (uint16_t)(base + (mode == ABX ? c.r.x : c.r.y));
            // Base $12F0 with X = $20 gives $1310. The high bytes differ, so a load takes 5 cycles
            // in place of 4.
            if (write || ((a ^ base) & 0xff00)) {
                ++*c.clk;
            }
            return a;
        }
        case IZX: {
            uint8_t z = (uint8_t)(fetch8(c) + c.r.x);
            ++*c.clk;
            uint8_t lo = rd(c, z);
            // The pointer wraps as well: one at $FF takes its high byte from $00.
            uint8_t hi = rd(c, (uint8_t)(z + 1));
            return (uint16_t)(lo | (hi << 8));
        }
        case IZY: {
            uint8_t z = fetch8(c);
            uint8_t lo = rd(c, z);
            uint8_t hi = rd(c, (uint8_t)(z + 1));
            uint16_t base = (uint16_t)(lo | (hi << 8));
            uint16_t a = (uint16_t)(base + c.r.y);
            // Y is added to the fetched pointer, so the crossing is judged against that pointer
            // and not against the operand.
            if (write || ((a ^ base) & 0xff00)) {
                ++*c.clk;
            }
            return a;
        }
        default: return 0;
    }
}

// Adds with carry into A. In decimal mode $58 + $46 gives lo = 14, corrected to 20, which carries
// into hi = $A0. That is corrected to $100, so A ends as $04 with carry set, meaning 104.
void adc(cpu_t &c, uint8_t v)
{
    unsigned int carry = c.r.p & P_CARRY;
    unsigned int a = c.r.a;
    if (c.r.p & P_DECIMAL) {
        unsigned int lo = (a & 0x0f) + (v & 0x0f) + carry;
        unsigned int hi = (a & 0xf0) + (v & 0xf0);
        if (lo > 9) {
            lo += 6;
        }
        if (lo > 0x0f) {
            hi += 0x10;
        }
        // On the NMOS part Z comes from the plain binary sum, while N and V come from the high
        // digit before its correction. These lines must therefore stay ahead of the +0x60 step.
        c.r.z_byte = (uint8_t)(a + v + carry);
        c.r.n_byte = (uint8_t)hi;
        bool ov = (~(a ^ v) & (a ^ hi) & 0x80) != 0;
        if ((hi & 0x1f0) > 0x90) {
            hi += 0x60;
        }
        c.r.p = (uint8_t)((c.r.p & ~(P_CARRY | P_OVERFLOW)) | ((hi & 0xff0) > 0xf0 ? P_CARRY : 0));
        if (ov) {
            c.r.p |= P_OVERFLOW;
        }
        c.r.a = (uint8_t)((lo & 0x0f) | (hi & 0xf0));
    } else {
        unsigned int t = a + v + carry;
        // V means that both operands have the same sign and the result has the other: $50 + $50 =
        // $A0 sets it.
        bool ov = (~(a ^ v) & (a ^ t) & 0x80) != 0;
        c.r.p = (uint8_t)((c.r.p & ~(P_CARRY | P_OVERFLOW)) | (t > 0xff ? P_CARRY : 0));
        if (ov) {
            c.r.p |= P_OVERFLOW;
        }
        c.r.a = (uint8_t)t;
        nz(c, c.r.a);
    }
}

// Flags come from the binary difference in both modes; only A gets the decimal correction.
void sbc(cpu_t &c, uint8_t v)
{
    // The 6502 keeps borrow inverted, so a set carry means that nothing extra is subtracted.
    unsigned int borrow = (c.r.p & P_CARRY) ? 0 : 1;
    unsigned int a = c.r.a;
    unsigned int t = a - v - borrow;
    bool ov = ((a ^ v) & (a ^ t) & 0x80) != 0;
    if (c.r.p & P_DECIMAL) {
        unsigned int lo = (a & 0x0f) - (v & 0x0f) - borrow;
        unsigned int hi = (a & 0xf0) - (v & 0xf0);
        // A digit below zero wraps as unsigned and shows up in bit 4. For $42 - $13 with carry
        // set, lo is -1, becomes -7 and leaves the digit 9, while hi drops from $30 to $20: A =
        // $29.
        if (lo & 0x10) {
            lo -= 6;
            hi -= 0x10;
        }
        if (hi & 0x100) {
            hi -= 0x60;
        }
        c.r.a = (uint8_t)((lo & 0x0f) | (hi & 0xf0));
    } else {
        c.r.a = (uint8_t)t;
    }
    // A borrow wraps t to a huge value, so t below 0x100 means no borrow and sets the carry.
    c.r.p = (uint8_t)((c.r.p & ~(P_CARRY | P_OVERFLOW)) | (t < 0x100 ? P_CARRY : 0));
    if (ov) {
        c.r.p |= P_OVERFLOW;
    }
    nz(c, (uint8_t)t);
}

// Carry is set when reg is at least v. Comparing $10 with $20 clears it and sets N from $F0.
// Unlike sbc, it ignores the incoming carry and leaves V alone.
void cmp(cpu_t &c, uint8_t reg, uint8_t v)
{
    unsigned int t = (unsigned int)reg - v;
    c.r.p = (uint8_t)((c.r.p & ~P_CARRY) | (t < 0x100 ? P_CARRY : 0));
    nz(c, (uint8_t)t);
}

// op is the aaa field of the opcode. The shifts replace the carry, while DEC and INC leave it as
// it was; N and Z follow the result in each case.
uint8_t rmw_op(cpu_t &c, int op, uint8_t v)
{
    switch (op) {
        case 0: c.r.p = (uint8_t)((c.r.p & ~P_CARRY) | (v >> 7)); v = (uint8_t)(v << 1); break;  // ASL
        case 1: {  // ROL
            // The old carry has to be saved before bit 7 replaces it, as it becomes the new bit 0.
            uint8_t cin = c.r.p & P_CARRY;
            c.r.p = (uint8_t)((c.r.p & ~P_CARRY) | (v >> 7));
            v = (uint8_t)((v << 1) | cin);
            break;
        }
        case 2: c.r.p = (uint8_t)((c.r.p & ~P_CARRY) | (v & 1)); v = (uint8_t)(v >> 1); break;  // LSR
        case 3: {  // ROR
            uint8_t cin = (uint8_t)((c.r.p & P_CARRY) << 7);
            c.r.p = (uint8_t)((c.r.p & ~P_CARRY) | (v & 1));
            v = (uint8_t)((v >> 1) | cin);
            break;
        }
        case 6: v--; break;  // DEC
        case 7: v++; break;  // INC
        default: break;
    }
    nz(c, v);
    return v;
}

// The offset counts from the address after the operand, so fetch8 must run even when the branch is
// not taken. With pc at $10FE and an offset of +4 the target is $1102: one cycle for the jump and
// one for the new page, 4 in all.
void branch(cpu_t &c, bool taken)
{
    int8_t off = (int8_t)fetch8(c);
    if (!taken) {
        return;
    }
    uint16_t target = (uint16_t)(c.r.pc + off);
    ++*c.clk;
    if ((target ^ c.r.pc) & 0xff00) {
        ++*c.clk;
    }
    c.r.pc = target;
}

void interrupt_sequence(cpu_t &c, uint16_t vector, bool brk)
{
    push(c, (uint8_t)(c.r.pc >> 8));
    push(c, (uint8_t)c.r.pc);
    push(c, (uint8_t)(brk ? (status(c) | P_BREAK) : (status(c) & ~P_BREAK)));
    c.r.p |= P_INTERRUPT;
    uint8_t lo = rd(c, vector);
    uint8_t hi = rd(c, (uint16_t)(vector + 1));
    c.r.pc = (uint32_t)(lo | (hi << 8));
    *c.clk += 2;
}

// Modes of the regular opcode groups (aaabbbcc): index bbb by group cc.
const int mode_c1[8] = {IZX, ZP, IMM, ABS, IZY, ZPX, ABY, ABX};
// STX and LDX share these rows, but execute_one turns their X indexing into Y indexing. The IMP
// columns 4 and 6 are kept away from this table by its test.
const int mode_c2[8] = {IMM, ZP, ACC, ABS, IMP, ZPX, IMP, ABX};
const int mode_c0[8] = {IMM, ZP, IMP, ABS, REL, ZPX, IMP, ABX};

void jam(cpu_t &c, uint8_t op)
{
    c.ctx->is_jammed = 1;
    c.ctx->jam_opcode = op;
    // Backs up to the JAM opcode itself, so that the message and the monitor show where the CPU
    // stopped.
    c.r.pc = (c.r.pc - 1) & 0xffff;
    int answer = drive_jam(c.unit->unit_index, "%s (%u) CPU: JAM at $%04X  ",
                           c.ctx->identification_string, c.unit->unit_index + 8,
                           (unsigned int)c.r.pc);
    // The reset sets both the clock and stop_clk to 0, which ends the current run. The next run
    // takes the reset vector and clears is_jammed. With other answers the CPU stays jammed.
    if (answer == 1 || answer == 2) {
        drivecpu_reset(c.unit);
    }
}

// Runs one instruction. The switch takes the irregular opcodes, the three blocks after it decode
// the regular ones by their bit fields, and what is left ends as a JAM or a NOP. The opcode fetch
// has already charged one cycle, so each case adds only the rest.
void execute_one(cpu_t &c)
{
    uint16_t pc0 = (uint16_t)c.r.pc;
    uint8_t op = fetch8(c);
    c.ctx->last_opcode_addr = pc0;
    c.ctx->last_opcode_info = op;
    // For example $B1 splits into aaa 5, bbb 4 and cc 1, which is LDA with the mode (zp),Y.
    int aaa = op >> 5, bbb = (op >> 2) & 7, cc = op & 3;

    switch (op) {
        // The byte after BRK is fetched and dropped, so the pushed return address is the opcode's
        // address plus 2.
        case 0x00: fetch8(c); interrupt_sequence(c, 0xfffe, true); return;  // BRK
        // Pushes the address of its own last byte, before that byte is read. A JSR at $0400 pushes
        // $0402, and RTS adds 1 to go on at $0403.
        case 0x20: {  // JSR
            uint8_t lo = fetch8(c);
            ++*c.clk;
            push(c, (uint8_t)(c.r.pc >> 8));
            push(c, (uint8_t)c.r.pc);
            uint8_t hi = rd(c, (uint16_t)c.r.pc);
            c.r.pc = (uint32_t)(lo | (hi << 8));
            return;
        }
        // Takes the status first, then the pc as it was pushed. There is no +1 as in RTS, since an
        // interrupt pushes the exact address to resume at.
        case 0x40: {  // RTI
            *c.clk += 2;
            mos6510_regs_set_status(&c.r, pull(c));
            uint8_t lo = pull(c);
            uint8_t hi = pull(c);
            c.r.pc = (uint32_t)(lo | (hi << 8));
            return;
        }
        case 0x60: {  // RTS
            *c.clk += 2;
            uint8_t lo = pull(c);
            uint8_t hi = pull(c);
            c.r.pc = ((uint32_t)(lo | (hi << 8)) + 1) & 0xffff;
            ++*c.clk;
            return;
        }
        case 0x4c: c.r.pc = fetch16(c); return;  // JMP abs
        case 0x6c: {  // JMP (ind), with the page wrap of the NMOS part
            uint16_t p = fetch16(c);
            uint8_t lo = rd(c, p);
            // The high byte stays in the pointer's page: JMP ($10FF) reads it from $1000, not from
            // $1100.
            uint8_t hi = rd(c, (uint16_t)((p & 0xff00) | ((p + 1) & 0xff)));
            c.r.pc = (uint32_t)(lo | (hi << 8));
            return;
        }
        // The byte-ready line is brought into V first, so that the pushed status shows it.
        case 0x08: ++*c.clk; byte_ready_to_v(c, 0); push(c, (uint8_t)(status(c) | P_BREAK)); return;
        case 0x28: *c.clk += 2; mos6510_regs_set_status(&c.r, pull(c)); return;
        case 0x48: ++*c.clk; push(c, c.r.a); return;
        case 0x68: *c.clk += 2; c.r.a = pull(c); nz(c, c.r.a); return;
        case 0x18: ++*c.clk; c.r.p &= (uint8_t)~P_CARRY; return;
        case 0x38: ++*c.clk; c.r.p |= P_CARRY; return;
        case 0x58: ++*c.clk; c.r.p &= (uint8_t)~P_INTERRUPT; return;
        case 0x78: ++*c.clk; c.r.p |= P_INTERRUPT; return;
        case 0xb8: ++*c.clk; clear_v(c); return;
        case 0xd8: ++*c.clk; c.r.p &= (uint8_t)~P_DECIMAL; return;
        case 0xf8: ++*c.clk; c.r.p |= P_DECIMAL; return;
        case 0x88: ++*c.clk; nz(c, --c.r.y); return;
        case 0xc8: ++*c.clk; nz(c, ++c.r.y); return;
        case 0xca: ++*c.clk; nz(c, --c.r.x); return;
        case 0xe8: ++*c.clk; nz(c, ++c.r.x); return;
        case 0x8a: ++*c.clk; c.r.a = c.r.x; nz(c, c.r.a); return;
        case 0x98: ++*c.clk; c.r.a = c.r.y; nz(c, c.r.a); return;
        case 0xa8: ++*c.clk; c.r.y = c.r.a; nz(c, c.r.a); return;
        case 0xaa: ++*c.clk; c.r.x = c.r.a; nz(c, c.r.a); return;
        case 0xba: ++*c.clk; c.r.x = c.r.sp; nz(c, c.r.x); return;
        case 0x9a: ++*c.clk; c.r.sp = c.r.x; return;
        case 0xea: ++*c.clk; return;
        case 0x10: branch(c, !(c.r.n_byte & 0x80)); return;
        case 0x30: branch(c, (c.r.n_byte & 0x80) != 0); return;
        case 0x50: byte_ready_to_v(c, 1); branch(c, !(c.r.p & P_OVERFLOW)); return;
        case 0x70: byte_ready_to_v(c, 1); branch(c, (c.r.p & P_OVERFLOW) != 0); return;
        case 0x90: branch(c, !(c.r.p & P_CARRY)); return;
        case 0xb0: branch(c, (c.r.p & P_CARRY) != 0); return;
        // z_byte holds a value and not the flag, so nonzero means Z is clear and BNE branches.
        case 0xd0: branch(c, c.r.z_byte != 0); return;
        case 0xf0: branch(c, c.r.z_byte == 0); return;
        // N and V copy bits 7 and 6 of the operand, while Z tests it against A. A clear bit 6 goes
        // through clear_v, so that a waiting byte-ready edge is dropped too.
        case 0x24: case 0x2c: {  // BIT
            uint8_t v = rd(c, ea(c, op == 0x24 ? ZP : ABS, false));
            c.r.n_byte = v;
            c.r.z_byte = v & c.r.a;
            if (v & 0x40) {
                c.r.p |= P_OVERFLOW;
            } else {
                clear_v(c);
            }
            return;
        }
        default: break;
    }

    if (cc == 1) {  // ORA AND EOR ADC STA LDA CMP SBC
        int mode = mode_c1[bbb];
        if (aaa == 4) {
            // The store group has no immediate form, so this slot only steps over its operand
            // byte.
            if (mode == IMM) {
                fetch8(c);
                return;
            }
            wr(c, ea(c, mode, true), c.r.a);
            return;
        }
        uint8_t v = mode == IMM ? fetch8(c) : rd(c, ea(c, mode, false));
        switch (aaa) {
            case 0: c.r.a |= v; nz(c, c.r.a); break;
            case 1: c.r.a &= v; nz(c, c.r.a); break;
            case 2: c.r.a ^= v; nz(c, c.r.a); break;
            // When the sum leaves V clear, clear_v is still called to drop a waiting edge, which
            // would otherwise set V at the next test.
            case 3: adc(c, v); if (!(c.r.p & P_OVERFLOW)) { clear_v(c); } break;
            case 5: c.r.a = v; nz(c, v); break;
            case 6: cmp(c, c.r.a, v); break;
            case 7: sbc(c, v); if (!(c.r.p & P_OVERFLOW)) { clear_v(c); } break;
            default: break;
        }
        return;
    }
    // Takes the shifts, STX, LDX, DEC and INC. The bbb 0 slots below aaa 5 and the columns 4 and 6
    // fall through to the end of the function.
    if (cc == 2 && !(bbb == 0 && aaa < 5) && bbb != 4 && bbb != 6) {
        int mode = mode_c2[bbb];
        // The table lists X indexing for the whole group, but an index register cannot index its
        // own load or store: $B6 is LDX zp,Y and $BE is LDX abs,Y.
        if (aaa == 4 || aaa == 5) {  // STX / LDX with Y indexing
            if (mode == ZPX) {
                mode = ZPY;
            } else if (mode == ABX) {
                mode = ABY;
            }
        }
        if (aaa == 4) {
            if (mode == ACC) {
                return jam(c, op);
            }
            wr(c, ea(c, mode, mode == ABY), c.r.x);
            return;
        }
        if (aaa == 5) {
            c.r.x = mode == IMM ? fetch8(c) : rd(c, ea(c, mode, false));
            nz(c, c.r.x);
            return;
        }
        if (mode == ACC) {
            ++*c.clk;
            if (aaa == 6 || aaa == 7) {
                return jam(c, op);
            }
            c.r.a = rmw_op(c, aaa, c.r.a);
            return;
        }
        // write is true, so the indexing cycle is always paid. The cycle between read and store is
        // charged without a bus access, and the handler sees a single store. INC $1234 takes 3 + 1
        // + 1 + 1 = 6 cycles.
        uint16_t a = ea(c, mode, true);
        uint8_t v = rd(c, a);
        ++*c.clk;
        wr(c, a, rmw_op(c, aaa, v));
        return;
    }
    // Takes STY, LDY, CPY and CPX. The indexed columns 5 and 7 count only for aaa 4 and 5, as the
    // compares have no indexed form.
    if (cc == 0 && aaa >= 4 && (bbb == 0 || bbb == 1 || bbb == 3 || (aaa < 6 && (bbb == 5 || bbb == 7)))) {
        int mode = mode_c0[bbb];
        if (aaa == 4) {  // STY
            if (mode == IMM || mode == ABX) {
                return jam(c, op);
            }
            wr(c, ea(c, mode, false), c.r.y);
            return;
        }
        uint8_t v = mode == IMM ? fetch8(c) : rd(c, ea(c, mode, false));
        switch (aaa) {
            case 5: c.r.y = v; nz(c, v); break;
            case 6: cmp(c, c.r.y, v); break;
            case 7: cmp(c, c.r.x, v); break;
            default: break;
        }
        return;
    }
    // The undocumented opcodes the drive programs do not use: treated as
    // one-byte NOPs, except the true JAMs.
    if ((op & 0x1f) == 0x02 && op != 0xa2) {
        return jam(c, op);
    }
    ++*c.clk;
}

uint8_t mon_read(int bank, uint16_t addr, void *context)
{
    (void)bank;
    // context is the unit that drivecpu_setup_context stored in the interface.
    return drive_mem_read(static_cast<drive_unit_context_t *>(context), addr);
}

uint8_t mon_peek(int bank, uint16_t addr, void *context)
{
    (void)bank;
    return drive_mem_peek(static_cast<drive_unit_context_t *>(context), addr);
}

void mon_write(int bank, uint16_t addr, uint8_t byte, void *context)
{
    (void)bank;
    drive_mem_store(static_cast<drive_unit_context_t *>(context), addr, byte);
}

void mon_toggle(int value, void *context)
{
    drive_mem_toggle_watchpoints(value, static_cast<drive_unit_context_t *>(context));
}

}  // namespace

// A nonzero first allocates everything; later calls keep the allocations and only set the links
// again. The interface copies unit->clock, so call this again if that pointer changes.
void drivecpu_setup_context(drive_unit_context_t *unit, int first)
{
    if (first) {
        unit->cpu = static_cast<drivecpu_context_t *>(lib_calloc(1, sizeof(drivecpu_context_t)));
        unit->cpu_memory = static_cast<drivecpu_memory_t *>(lib_calloc(1, sizeof(drivecpu_memory_t)));
        unit->cpu->int_status = interrupt_status_new();
        interrupt_status_init(unit->cpu->int_status, &unit->cpu->last_opcode_info);
        // Unit index 0 gives the names DRIVECPU0 and DRIVE#8: the module counts from 0, the
        // display name from 8.
        unit->cpu->snap_module_name = lib_msprintf("DRIVECPU%u", unit->unit_index);
        unit->cpu->identification_string = lib_msprintf("DRIVE#%u", unit->unit_index + 8);
        unit->cpu->alarm_context = alarm_context_new(unit->cpu->identification_string);
        unit->cpu->monitor_interface = monitor_interface_new();
    }
    drivecpu_context_t *cpu = unit->cpu;
    cpu->rmw_flag = 0;
    // Equal start and limit make an empty fetch window.
    cpu->fetch_start = cpu->fetch_limit = 0;
    cpu->page_one = nullptr;
    monitor_interface_t *mi = cpu->monitor_interface;
    mi->cpu_regs = &cpu->regs;
    mi->int_status = cpu->int_status;
    mi->clk = unit->clock;
    mi->mem_bank_read = mon_read;
    mi->mem_bank_peek = mon_peek;
    mi->mem_bank_write = mon_write;
    mi->mem_bank_poke = mon_write;
    mi->toggle_watchpoints = mon_toggle;
    mi->context = unit;
    cpu->monspace = MEMSPACE_DRIVE8 + (int)unit->unit_index;
}

void drivecpu_init(drive_unit_context_t *unit)
{
    drive_mem_init(unit);
    // The memory comes first, because the reset vector is later read through the page tables.
    drivecpu_reset(unit);
}

void drivecpu_reset_clk(drive_unit_context_t *unit)
{
    // Machine time is counted from now on. stop_clk goes to 0 and belongs with a drive clock of 0,
    // as in drivecpu_reset. If the drive clock stood higher, the CPU would idle until stop_clk
    // passed it.
    unit->cpu->last_clk = maincpu_clock;
    unit->cpu->last_exc_cycles = 0;
    unit->cpu->stop_clk = 0;
}

void drivecpu_reset(drive_unit_context_t *unit)
{
    *unit->clock = 0;
    drivecpu_reset_clk(unit);
    // A pending monitor trap is noted before the interrupt state is wiped and raised again after
    // it, so a reset does not lose it.
    bool monitor = (unit->cpu->int_status->pending_flags & INTERRUPT_FLAG_MONITOR) != 0;
    interrupt_status_reset(unit->cpu->int_status);
    if (monitor) {
        interrupt_monitor_trap_on(unit->cpu->int_status);
    }
    // Only requests the reset. The vector is fetched by the next drivecpu_execute, and the
    // registers keep their values until then.
    interrupt_trigger_reset(unit->cpu->int_status, *unit->clock);
}

void drivecpu_set_overflow(drive_unit_context_t *unit)
{
    unit->cpu->regs.p |= P_OVERFLOW;
}

void drive_cpu_wake_up(drive_unit_context_t *unit)
{
    // A CPU that slept for a long time does not catch up the whole gap.
    if (maincpu_clock - unit->cpu->last_clk > 0xffffff && *unit->clock > 934639) {
        // Forgets the gap, so that the next run converts only the time from here on. The first
        // limit is 16777215 machine cycles, about 17 seconds at 1 MHz. The second keeps a drive
        // whose own clock is still low from skipping anything.
        unit->cpu->last_clk = maincpu_clock;
    }
}

void drivecpu_sleep(drive_unit_context_t *unit)
{
    (void)unit;
}

void drivecpu_shutdown(drive_unit_context_t *unit)
{
    drivecpu_context_t *cpu = unit->cpu;
    // Makes a second call harmless, as both pointers are cleared at the end.
    if (cpu == nullptr) {
        return;
    }
    // The alarm context was created with the identification string, so it goes before the string
    // is freed.
    if (cpu->alarm_context != nullptr) {
        alarm_context_destroy(cpu->alarm_context);
    }
    monitor_interface_destroy(cpu->monitor_interface);
    interrupt_status_destroy(cpu->int_status);
    lib_free(cpu->snap_module_name);
    lib_free(cpu->identification_string);
    lib_free(unit->cpu_memory);
    lib_free(cpu);
    unit->cpu = nullptr;
    unit->cpu_memory = nullptr;
}

void drivecpu_pc_changed(drive_unit_context_t *unit)
{
    unit->cpu->fetch_start = unit->cpu->fetch_limit = 0;
}

void drivecpu_execute(drive_unit_context_t *unit, uint64_t clk_value)
{
    drivecpu_context_t *ctx = unit->cpu;
    drivecpu_memory_t *mem = unit->cpu_memory;
    if (clk_value > ctx->last_clk) {
        // The fraction is carried over so that no time is lost. With a factor of 0x18000, 3
        // machine cycles give 0x48000: 4 drive cycles and a rest of 0x8000. The next 3 give
        // 0x50000, or 5 cycles, which makes 9 for 6.
        uint64_t cycles = (clk_value - ctx->last_clk) * (uint64_t)mem->sync_factor + ctx->cycle_accum;
        ctx->stop_clk += cycles >> 16;
        ctx->cycle_accum = cycles & 0xffff;
    }
    ctx->last_clk = clk_value;
    cpu_t c{unit, ctx, mem, unit->clock, ctx->regs};
    interrupt_status_t *st = ctx->int_status;
    // The last instruction may run past stop_clk. As stop_clk is only ever added to here, the next
    // run is shorter by that amount.
    while (*c.clk < ctx->stop_clk) {
        // Runs before the flags are read, so an interrupt raised by a timer is seen in the same
        // pass.
        alarm_context_dispatch(ctx->alarm_context, *c.clk);
        uint32_t flags = st->pending_flags;
        // Tested before the jam, because a reset is what gets a jammed CPU going again.
        if (flags & INTERRUPT_FLAG_RESET) {
            interrupt_ack_reset(st);
            ctx->is_jammed = 0;
            c.r.p |= P_INTERRUPT;
            // The 6502 goes through three stack steps without writing, so sp $00 becomes $FD. The
            // two vector reads and the 5 cycles below make 7.
            c.r.sp = (uint8_t)(c.r.sp - 3);
            uint8_t lo = rd(c, 0xfffc);
            uint8_t hi = rd(c, 0xfffd);
            c.r.pc = (uint32_t)(lo | (hi << 8));
            *c.clk += 5;
            continue;
        }
        // The clock jumps to the stop point, so the time spent jammed is not caught up after a
        // reset.
        if (ctx->is_jammed) {
            *c.clk = ctx->stop_clk;
            break;
        }
        if (flags & INTERRUPT_FLAG_NMI) {
            st->pending_flags &= ~INTERRUPT_FLAG_NMI;
            interrupt_sequence(c, 0xfffa, false);
            continue;
        }
        if ((flags & INTERRUPT_FLAG_IRQ) && !(c.r.p & P_INTERRUPT)) {
            interrupt_sequence(c, 0xfffe, false);
            continue;
        }
        execute_one(c);
    }
}

int drivecpu_snapshot_write_module(drive_unit_context_t *unit, struct snapshot_s *s)
{
    (void)unit;
    (void)s;
    return 0;
}

int drivecpu_snapshot_read_module(drive_unit_context_t *unit, struct snapshot_s *s)
{
    (void)unit;
    (void)s;
    return 0;
}
