/*
 * mos6510_ops.h - The 6510 addressing modes: one template per mode and kind
 * of instruction that makes the mode's memory accesses in the order and at
 * the clock offsets of the real chip, then applies the operation.  Also the
 * stack, jump and branch instructions.  Private to the CPU loop.
 *
 * Each routine is entered with the clock advanced by the fetch (2 cycles, 3 for
 * opcodes with a two-byte operand) and PC at the opcode.  Offsets in the
 * comments count from the clock at the start of the fetch (t).
 */

#ifndef OKRA_C64_MOS6510_OPS_H
#define OKRA_C64_MOS6510_OPS_H

#include <cstdint>

#include "c64/cpu/mos6510_access.h"
#include "c64/cpu/mos6510_alu.h"

/* ---------------------------------------------------------------- modes */

enum idx_t { IDX_X, IDX_Y };

template <idx_t I>
CPU_INLINE uint8_t idx(const cpu_regs_t &c)
{
    if constexpr (I == IDX_X) { return c.x; } else { return c.y; }
}

/* #: 2 cycles. */
template <rd_op_t O>
CPU_INLINE void m_imm(cpu_regs_t &c, uint32_t w)
{
    rd_apply<O>(c, (uint8_t)OP1(w));
    c.pc += 2;
}

/* zp read: R EA at t+2; 3 cycles. */
template <rd_op_t O>
CPU_INLINE void m_zp_rd(cpu_regs_t &c, uint32_t w)
{
    uint8_t m = zp_read(OP1(w));
    CLK_ADD(1);
    rd_apply<O>(c, m);
    c.pc += 2;
}

/* NOOP zp: no access; 3 cycles. */
CPU_INLINE void m_zp_nop(cpu_regs_t &c)
{
    CLK_ADD(1);
    c.pc += 2;
}

/* zp write: W EA at t+3. */
template <st_op_t O>
CPU_INLINE void m_zp_st(cpu_regs_t &c, uint32_t w)
{
    CLK_ADD(1);
    zp_store(OP1(w), st_value<O>(c));
    c.pc += 2;
}

/* zp RMW: R t+2, DW t+4, W t+5. */
template <rmw_op_t O>
CPU_INLINE void m_zp_rmw(cpu_regs_t &c, uint32_t w)
{
    uint32_t ea = OP1(w);
    uint8_t m = zp_read(ea);
    CLK_ADD(2);
    zp_store_dummy(ea, m);
    CLK_ADD(1);
    zp_store(ea, rmw_apply<O>(c, m));
    c.pc += 2;
}

/* zp,X / zp,Y read: DR base, R EA at t+2; 4 cycles. */
template <rd_op_t O, idx_t I>
CPU_INLINE void m_zpi_rd(cpu_regs_t &c, uint32_t w)
{
    uint32_t base = OP1(w);
    zp_read_dummy(base);
    uint8_t m = zp_read((base + idx<I>(c)) & 0xff);
    CLK_ADD(2);
    rd_apply<O>(c, m);
    c.pc += 2;
}

/* NOOP zp,X: DR base, DR EA at t+2. */
CPU_INLINE void m_zpx_nop(cpu_regs_t &c, uint32_t w)
{
    uint32_t base = OP1(w);
    zp_read_dummy(base);
    zp_read_dummy((base + c.x) & 0xff);
    CLK_ADD(2);
    c.pc += 2;
}

/* STY/STA zp,X, STX zp,Y: DR base, W EA at t+4. */
template <st_op_t O, idx_t I>
CPU_INLINE void m_zpi_st(cpu_regs_t &c, uint32_t w)
{
    uint32_t base = OP1(w);
    CLK_ADD(2);
    zp_read_dummy(base);
    zp_store((base + idx<I>(c)) & 0xff, st_value<O>(c));
    c.pc += 2;
}

/* SAX zp,Y: DR base at t+2, W EA at t+4. */
CPU_INLINE void m_sax_zpy(cpu_regs_t &c, uint32_t w)
{
    uint32_t base = OP1(w);
    zp_read_dummy(base);
    CLK_ADD(2);
    zp_store((base + c.y) & 0xff, st_value<ST_SAX>(c));
    c.pc += 2;
}

/* zp,X RMW: DR base t+2, R t+3, DW t+5, W t+6. */
template <rmw_op_t O>
CPU_INLINE void m_zpx_rmw(cpu_regs_t &c, uint32_t w)
{
    uint32_t base = OP1(w);
    uint32_t ea = (base + c.x) & 0xff;
    zp_read_dummy(base);
    CLK_ADD(1);
    uint8_t m = zp_read(ea);
    CLK_ADD(2);
    zp_store_dummy(ea, m);
    CLK_ADD(1);
    zp_store(ea, rmw_apply<O>(c, m));
    c.pc += 2;
}

/* abs read (also NOOP $0C): R EA at t+3; 4 cycles. */
template <rd_op_t O>
CPU_INLINE void m_abs_rd(cpu_regs_t &c, uint32_t w)
{
    uint8_t m = cpu_read(OPABS(w));
    CLK_ADD(1);
    rd_apply<O>(c, m);
    c.pc += 3;
}

/* abs write: W EA at t+4. */
template <st_op_t O>
CPU_INLINE void m_abs_st(cpu_regs_t &c, uint32_t w)
{
    CLK_ADD(1);
    cpu_store(OPABS(w), st_value<O>(c));
    c.pc += 3;
}

/* abs RMW: R t+3, DW t+5, W t+6. */
template <rmw_op_t O>
CPU_INLINE void m_abs_rmw(cpu_regs_t &c, uint32_t w)
{
    uint32_t ea = OPABS(w);
    uint8_t m = cpu_read(ea);
    CLK_ADD(2);
    cpu_store_dummy(ea, m);
    CLK_ADD(1);
    cpu_store(ea, rmw_apply<O>(c, m));
    c.pc += 3;
}

CPU_INLINE uint32_t unfixed_addr(uint32_t base, uint32_t ea)
{
    return (base & 0xff00) | (ea & 0xff);
}

/* abs,X / abs,Y read: same page R EA t+3; crossed DR unfixed t+3, R EA t+4. */
template <rd_op_t O, idx_t I>
CPU_INLINE void m_absi_rd(cpu_regs_t &c, uint32_t w)
{
    uint32_t base = OPABS(w);
    uint32_t ea = base + idx<I>(c);
    if ((base ^ ea) & 0xff00) {
        cpu_read_dummy(unfixed_addr(base, ea));
        CLK_ADD(1);
    }
    uint8_t m = cpu_read(ea);
    CLK_ADD(1);
    rd_apply<O>(c, m);
    c.pc += 3;
}

/* NOOP abs,X: as the read, through the dummy-read table. */
CPU_INLINE void m_absx_nop(cpu_regs_t &c, uint32_t w)
{
    uint32_t base = OPABS(w);
    uint32_t ea = base + c.x;
    if ((base ^ ea) & 0xff00) {
        cpu_read_dummy(unfixed_addr(base, ea));
        CLK_ADD(1);
    }
    cpu_read_dummy(ea);
    CLK_ADD(1);
    c.pc += 3;
}

/* abs,X / abs,Y write: DR unfixed t+3 (always), W EA t+5. */
template <st_op_t O, idx_t I>
CPU_INLINE void m_absi_st(cpu_regs_t &c, uint32_t w)
{
    uint32_t base = OPABS(w);
    uint32_t ea = base + idx<I>(c);
    cpu_read_dummy(unfixed_addr(base, ea));
    CLK_ADD(2);
    cpu_store(ea, st_value<O>(c));
    c.pc += 3;
}

/* abs,X / abs,Y RMW: DR unfixed t+3, R t+4, DW t+6, W t+7. */
template <rmw_op_t O, idx_t I>
CPU_INLINE void m_absi_rmw(cpu_regs_t &c, uint32_t w)
{
    uint32_t base = OPABS(w);
    uint32_t ea = base + idx<I>(c);
    cpu_read_dummy(unfixed_addr(base, ea));
    CLK_ADD(1);
    uint8_t m = cpu_read(ea);
    CLK_ADD(2);
    cpu_store_dummy(ea, m);
    CLK_ADD(1);
    cpu_store(ea, rmw_apply<O>(c, m));
    c.pc += 3;
}

/* (zp,X) pointer: DR op1, R low, R high. */
CPU_INLINE uint32_t izx_pointer(const cpu_regs_t &c, uint32_t w)
{
    uint32_t base = OP1(w);
    zp_read_dummy(base);
    uint32_t p = (base + c.x) & 0xff;
    uint32_t lo = zp_read(p);
    uint32_t hi = zp_read((p + 1) & 0xff);
    return (hi << 8) | lo;
}

/* (zp,X) read: all four accesses at t+5; 6 cycles. */
template <rd_op_t O>
CPU_INLINE void m_izx_rd(cpu_regs_t &c, uint32_t w)
{
    CLK_ADD(3);
    uint32_t ea = izx_pointer(c, w);
    uint8_t m = cpu_read(ea);
    CLK_ADD(1);
    rd_apply<O>(c, m);
    c.pc += 2;
}

/* (zp,X) write: pointer at t+5, W EA t+6. */
template <st_op_t O>
CPU_INLINE void m_izx_st(cpu_regs_t &c, uint32_t w)
{
    CLK_ADD(3);
    uint32_t ea = izx_pointer(c, w);
    CLK_ADD(1);
    cpu_store(ea, st_value<O>(c));
    c.pc += 2;
}

/* (zp,X) RMW: DR op1 t+2, pointer t+3, R t+5, DW t+7, W t+8. */
template <rmw_op_t O>
CPU_INLINE void m_izx_rmw(cpu_regs_t &c, uint32_t w)
{
    uint32_t base = OP1(w);
    zp_read_dummy(base);
    CLK_ADD(1);
    uint32_t p = (base + c.x) & 0xff;
    uint32_t lo = zp_read(p);
    uint32_t hi = zp_read((p + 1) & 0xff);
    uint32_t ea = (hi << 8) | lo;
    CLK_ADD(2);
    uint8_t m = cpu_read(ea);
    CLK_ADD(2);
    cpu_store_dummy(ea, m);
    CLK_ADD(1);
    cpu_store(ea, rmw_apply<O>(c, m));
    c.pc += 2;
}

CPU_INLINE uint32_t izy_pointer(uint32_t w)
{
    uint32_t zp = OP1(w);
    uint32_t lo = zp_read(zp);
    uint32_t hi = zp_read((zp + 1) & 0xff);
    return (hi << 8) | lo;
}

/* (zp),Y read: pointer t+4; same page R EA t+4; crossed DR unfixed t+4,
   R EA t+5.  The dummy read is the cycle before the real one, as on the
   chip: an I/O register read there (a CIA's interrupt control register)
   takes its side effect one cycle early. */
template <rd_op_t O>
CPU_INLINE void m_izy_rd(cpu_regs_t &c, uint32_t w)
{
    CLK_ADD(2);
    uint32_t base = izy_pointer(w);
    uint32_t ea = base + c.y;
    if ((base ^ ea) & 0xff00) {
        cpu_read_dummy(unfixed_addr(base, ea));
        CLK_ADD(1);
    }
    uint8_t m = cpu_read(ea);
    CLK_ADD(1);
    rd_apply<O>(c, m);
    c.pc += 2;
}

/* STA (zp),Y: pointer t+2, DR unfixed t+4, W EA t+6. */
template <st_op_t O>
CPU_INLINE void m_izy_st(cpu_regs_t &c, uint32_t w)
{
    uint32_t base = izy_pointer(w);
    uint32_t ea = base + c.y;
    CLK_ADD(2);
    cpu_read_dummy(unfixed_addr(base, ea));
    CLK_ADD(2);
    cpu_store(ea, st_value<O>(c));
    c.pc += 2;
}

/* (zp),Y RMW: pointer t+2, DR unfixed t+4, R t+5, DW t+7, W t+8. */
template <rmw_op_t O>
CPU_INLINE void m_izy_rmw(cpu_regs_t &c, uint32_t w)
{
    uint32_t base = izy_pointer(w);
    uint32_t ea = base + c.y;
    CLK_ADD(2);
    cpu_read_dummy(unfixed_addr(base, ea));
    CLK_ADD(1);
    uint8_t m = cpu_read(ea);
    CLK_ADD(2);
    cpu_store_dummy(ea, m);
    CLK_ADD(1);
    cpu_store(ea, rmw_apply<O>(c, m));
    c.pc += 2;
}

/* SHA, SHX, SHY, SHS: reg & (H + 1) where H is the high byte before
   indexing; a page crossing replaces the high byte of the address by it. */
CPU_INLINE uint32_t sh_target(uint32_t base, uint32_t ea, uint8_t value)
{
    if ((base ^ ea) & 0xff00) {
        return ((uint32_t)value << 8) | (ea & 0xff);
    }
    return ea;
}

CPU_INLINE uint8_t sh_value(uint8_t reg, uint32_t base)
{
    return (uint8_t)(reg & (((base >> 8) + 1) & 0xff));
}

/* SHA $9F, SHX $9E, SHY $9C, SHS $9B: abs,X/Y write timing. */
CPU_INLINE void m_sh_abs(cpu_regs_t &c, uint32_t w, uint8_t index, uint8_t reg)
{
    uint32_t base = OPABS(w);
    uint32_t ea = base + index;
    cpu_read_dummy(unfixed_addr(base, ea));
    CLK_ADD(2);
    uint8_t v = sh_value(reg, base);
    cpu_store(sh_target(base, ea, v), v);
    c.pc += 3;
}

/* SHA (zp),Y $93: the unfixed read goes through the read table. */
CPU_INLINE void m_sha_izy(cpu_regs_t &c, uint32_t w)
{
    uint32_t base = izy_pointer(w);
    uint32_t ea = base + c.y;
    CLK_ADD(2);
    cpu_read(unfixed_addr(base, ea));
    CLK_ADD(2);
    uint8_t v = sh_value((uint8_t)(c.a & c.x), base);
    cpu_store(sh_target(base, ea, v), v);
    c.pc += 2;
}

/* Branches: taken DR next at t+2; to another page DR the unfixed target at t+3. */
CPU_INLINE void m_branch(cpu_regs_t &c, uint32_t w, bool taken)
{
    uint32_t next = c.pc + 2;
    if (!taken) {
        c.pc = next & 0xffff;
        return;
    }
    cpu_read_dummy(next);
    CLK_ADD(1);
    uint32_t target = (next + (uint32_t)(int32_t)(int8_t)OP1(w)) & 0xffff;
    if (((next & 0xffff) ^ target) & 0xff00) {
        cpu_read_dummy((next & 0xff00) + (target & 0xff));
        CLK_ADD(1);
    } else {
        maincpu_opcode_info |= OPCODE_INFO_DELAY;
    }
    cpu_jump(c, target);
}

/* ---------------------------------------------------------------- stack, jumps */

/* PHA, PHP: W $0100+SP at t+3. */
CPU_INLINE void m_push(cpu_regs_t &c, uint8_t value)
{
    CLK_ADD(1);
    stack_store((uint8_t)c.sp, value);
    c.sp = (c.sp - 1) & 0xff;
    c.pc += 1;
}

/* PLA: DR $0100+SP, R $0100+SP+1 at t+4. */
CPU_INLINE void m_pla(cpu_regs_t &c)
{
    CLK_ADD(2);
    stack_read_dummy((uint8_t)c.sp);
    c.sp = (c.sp + 1) & 0xff;
    c.a = stack_read((uint8_t)c.sp);
    set_nz(c, c.a);
    c.pc += 1;
}

/* PLP: DR, R at t+2; notes a change of I for the interrupt check. */
CPU_INLINE void m_plp(cpu_regs_t &c)
{
    stack_read_dummy((uint8_t)c.sp);
    c.sp = (c.sp + 1) & 0xff;
    uint8_t v = stack_read((uint8_t)c.sp);
    CLK_ADD(2);
    uint8_t old_i = c.p & P_INTERRUPT;
    cpu_pull_status(c, v);
    uint8_t new_i = c.p & P_INTERRUPT;
    if (old_i && !new_i) {
        maincpu_opcode_info |= OPCODE_INFO_I_CLEARED;
    } else if (!old_i && new_i) {
        maincpu_opcode_info |= OPCODE_INFO_I_SET;
    }
    c.pc += 1;
}

CPU_INLINE void m_cli(cpu_regs_t &c)
{
    if (c.p & P_INTERRUPT) {
        maincpu_opcode_info |= OPCODE_INFO_I_CLEARED;
    }
    c.p &= (uint8_t)~P_INTERRUPT;
    c.pc += 1;
}

CPU_INLINE void m_sei(cpu_regs_t &c)
{
    if (!(c.p & P_INTERRUPT)) {
        maincpu_opcode_info |= OPCODE_INFO_I_SET;
    }
    c.p |= P_INTERRUPT;
    c.pc += 1;
}

/* JSR: DR $0100+SP at t+2; pushes and R of the high target byte at t+5. */
CPU_INLINE void m_jsr(cpu_regs_t &c, uint32_t w)
{
    uint32_t last = c.pc + 2;
    stack_read_dummy(c.sp);
    CLK_ADD(3);
    stack_store(c.sp, (uint8_t)((last >> 8) & 0xff));
    stack_store((uint8_t)(c.sp - 1), (uint8_t)(last & 0xff));
    uint8_t hi = cpu_read(last);
    CLK_ADD(1);
    c.sp = (uint8_t)(c.sp - 2);
    uint32_t target = ((uint32_t)hi << 8) | OP1(w);
    if (__builtin_expect(monitor_cpuhistory_enabled != 0, 0)) {
        monitor_cpuhistory_set_op2(hi);
    }
    profiler_push_call((uint16_t)target, (uint16_t)last, c.sp);
    cpu_jump(c, target);
}

/* RTS: DR $0100+SP, the two pulls and R at the pulled address, all at t+5. */
CPU_INLINE void m_rts(cpu_regs_t &c)
{
    profiler_pop(c.sp);
    CLK_ADD(3);
    stack_read_dummy(c.sp);
    uint32_t lo = stack_read((uint8_t)(c.sp + 1));
    uint32_t hi = stack_read((uint8_t)(c.sp + 2));
    c.sp = (uint8_t)(c.sp + 2);
    uint32_t addr = (hi << 8) | lo;
    cpu_read(addr);
    CLK_ADD(1);
    cpu_jump(c, (addr + 1) & 0xffff);
}

/* RTI: DR $0100+SP and the three pulls at t+6. */
CPU_INLINE void m_rti(cpu_regs_t &c)
{
    profiler_pop((uint8_t)(c.sp + 1));
    CLK_ADD(4);
    stack_read_dummy(c.sp);
    uint8_t st = stack_read((uint8_t)(c.sp + 1));
    uint32_t lo = stack_read((uint8_t)(c.sp + 2));
    uint32_t hi = stack_read((uint8_t)(c.sp + 3));
    c.sp = (uint8_t)(c.sp + 3);
    cpu_pull_status(c, st);
    cpu_jump(c, (hi << 8) | lo);
}

/* JMP ($xxFF) takes the high byte from $xx00. R at t+3 and t+4. */
CPU_INLINE void m_jmp_ind(cpu_regs_t &c, uint32_t w)
{
    uint32_t ptr = OPABS(w);
    uint32_t lo = cpu_read(ptr);
    CLK_ADD(1);
    uint32_t hi = cpu_read((ptr & 0xff00) | ((ptr + 1) & 0xff));
    CLK_ADD(1);
    cpu_jump(c, (hi << 8) | lo);
}

#endif
