// KERNAL traps: ROM routines replaced by emulator code for virtual devices.
//
// A trap names a ROM address and the three bytes expected there. While traps
// are enabled (any "TrapDeviceN" setting is set) the first byte is replaced by
// the trap opcode $02; the main CPU hands that opcode to traps_handler().
#pragma once

#include <cstdint>

#define TRAP_OPCODE 0x02

typedef struct trap_s {
    const char *name;
    uint16_t trap_addr;
    uint16_t resume_addr;
    uint8_t expected[3];
    int (*trap_fn)(void);                        // non-zero: handled
    uint8_t (*read_fn)(uint16_t addr);
    void (*write_fn)(uint16_t addr, uint8_t value);
} trap_t;

void traps_init(void);
int traps_resources_init(void);
int traps_cmdline_options_init(void);
void traps_shutdown(void);

int traps_add(const trap_t *trap);
int traps_remove(const trap_t *trap);
// For the main CPU on the trap opcode: 0 when the trap was handled (the PC is
// at its resume address), the three replaced ROM bytes (first byte in bits
// 0-7) when the handler declined, -1 when no trap is at the PC (a JAM).
int traps_handler(void);
int traps_checkaddr(unsigned int addr);
void traps_refresh(void);
