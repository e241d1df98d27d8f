/*
 * pending_memory.cpp - Weak stand-ins for what the memory map calls in
 * modules that are not there yet (ROM loader, RAM expansions, machine
 * layer).  Each behaves as the machine does without that device.
 * The real definitions replace them.
 */

#include <cstdint>

#include "c64/c64mem_deps.h"
#include "c64/mem.h"
#include "framework/machine.h"

#define WEAK __attribute__((weak))

/* ROM loader: the page handlers read the loaded images. */
WEAK uint8_t kernal_rom_read(uint16_t addr) { return c64memrom_kernal64_rom[addr & 0x1fff]; }
WEAK uint8_t basic_rom_read(uint16_t addr) { return c64memrom_basic64_rom[addr & 0x1fff]; }

/* RAM expansions: none active. */
WEAK int c64_memhack_store(uint16_t addr, uint8_t value) { (void)addr; (void)value; return 0; }

/* Machine layer: pending VIC-II work before an access. */
WEAK void machine_handle_pending_alarms(int rmw_count) { vicii_catch_up_for_read(rmw_count); }
