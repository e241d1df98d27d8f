/*
 * mos6510.h - The exported register set of a 6510.
 */

#ifndef OKRA_C64_MOS6510_H
#define OKRA_C64_MOS6510_H

#include <cstdint>

/* Flags of the status register. N and Z are kept unpacked in their own bytes. */
#define P_CARRY     0x01
#define P_ZERO      0x02
#define P_INTERRUPT 0x04
#define P_DECIMAL   0x08
#define P_BREAK     0x10
#define P_UNUSED    0x20
#define P_OVERFLOW  0x40
#define P_SIGN      0x80

typedef struct mos6510_regs_s {
    uint32_t pc;    /* 0-$FFFF */
    uint8_t a;
    uint8_t x;
    uint8_t y;
    uint8_t sp;     /* the stack is $0100 + sp */
    uint8_t p;      /* C, I, D, B, bit 5, V; bits 1 and 7 always 0 */
    uint8_t n_byte; /* bit 7 is the N flag */
    uint8_t z_byte; /* 0 exactly when the Z flag is set */
} mos6510_regs_t;

/* The status byte as the CPU shows it. */
static inline uint8_t mos6510_regs_get_status(const mos6510_regs_t *regs)
{
    return (uint8_t)((regs->n_byte & P_SIGN) | regs->p | (regs->z_byte ? 0 : P_ZERO) | P_UNUSED);
}

/* Sets the register set's flags from a status byte as a pull does. */
static inline void mos6510_regs_set_status(mos6510_regs_t *regs, uint8_t status)
{
    regs->p = status & 0x7d;
    regs->n_byte = status;
    regs->z_byte = (status & P_ZERO) ? 0 : 1;
}

#endif
