// The CP/M cartridge with its Z80.
#pragma once

#include <cstdint>

// The Z80 register set.
typedef struct z80_regs_s {
    uint16_t reg_af;
    uint16_t reg_bc;
    uint16_t reg_de;
    uint16_t reg_hl;
    uint16_t reg_ix;
    uint16_t reg_iy;
    uint16_t reg_sp;
    uint16_t reg_pc;
    uint8_t reg_i;
    uint8_t reg_r;
    uint16_t reg_af2;
    uint16_t reg_bc2;
    uint16_t reg_de2;
    uint16_t reg_hl2;
} z80_regs_t;

extern z80_regs_t z80_regs;

// The Z80 sees the machine's bus shifted: its address 0 is machine $1000.
constexpr uint16_t Z80_ADDRESS_OFFSET = 0x1000;

// The active-CPU flag: 0 while the 6510 owns the bus, 1 while the Z80 does.
// The 6510 loop calls cpmcart_check_run after an instruction only while it is 1.
extern int cpmcart_active_cpu;
// Sets cpmcart_active_cpu and the 6510 loop's hook for it.
void cpmcart_set_active_cpu(int cpu);

// Runs the Z80 while it owns the bus; returns at once otherwise.
void cpmcart_check_run(void);

struct snapshot_s;

// The cartridge core's side (cartridge id -123, enabled by "CPMCart").
int cpmcart_resources_init(void);
int cpmcart_cmdline_options_init(void);
int cpmcart_cart_enabled(void);
int cpmcart_enable(void);
int cpmcart_disable(void);
int cpmcart_snapshot_write_module(struct snapshot_s *s);
int cpmcart_snapshot_read_module(struct snapshot_s *s);
