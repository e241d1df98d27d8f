/*
 * mos6510_access.h - Memory accesses of the main CPU: the four page tables of
 * the memory map, each access reported first to the monitor's memory map
 * while it records.
 * Private to the CPU files.
 *
 * Addresses may be computed one page past $FFFF (absolute indexed, (zp),Y,
 * the operand bytes of an instruction at $FFFE/$FFFF): the tables have an
 * entry 256 that behaves as page 0, and the handler gets the address modulo
 * $10000.
 */

#ifndef OKRA_C64_MOS6510_ACCESS_H
#define OKRA_C64_MOS6510_ACCESS_H

#include <cstdint>

#include "c64/cpu/maincpu.h"
#include "c64/cpu/maincpu_deps.h"
#include "c64/memory/mem.h"
#include "video/vicii/vicii.h"

#define CPU_INLINE static inline __attribute__((always_inline))

#define CLK_ADD(n) (maincpu_clock += (n))

/* Kind of a write by region: I/O at $Dxxx, RAM everywhere else. */
inline constexpr uint16_t memmap_write_kinds[16] = {
    MEMMAP_RAM_W, MEMMAP_RAM_W, MEMMAP_RAM_W, MEMMAP_RAM_W, MEMMAP_RAM_W, MEMMAP_RAM_W,
    MEMMAP_RAM_W, MEMMAP_RAM_W, MEMMAP_RAM_W, MEMMAP_RAM_W, MEMMAP_RAM_W, MEMMAP_RAM_W,
    MEMMAP_RAM_W, MEMMAP_I_O_W, MEMMAP_RAM_W, MEMMAP_RAM_W};

CPU_INLINE unsigned int memmap_read_kind(uint32_t addr)
{
    return mem_memmap_read_kind[(addr >> 12) & 15];
}

CPU_INLINE unsigned int memmap_write_kind(uint32_t addr)
{
    return memmap_write_kinds[(addr >> 12) & 15];
}

/* Memory-map recording: the kind is worked out and the map marked only while
   it records.  The main loop is built once for each state (the state is then
   a constant); the other CPU files look at it. */
CPU_INLINE bool memmap_on(void)
{
#ifdef MAINCPU_MEMMAP_FIXED
    return MAINCPU_MEMMAP_FIXED != 0;
#else
    return __builtin_expect(monitor_memmap_enabled != 0, 0);
#endif
}

/* A read during the slow opcode fetch: the opcode is recorded as an execute
   (read kind shifted right by 2), the operand bytes not at all.  The state
   bits are kept up to date whether or not the map records, since the
   zero-page handler looks at them too. */
CPU_INLINE void memmap_fetch_read(uint32_t addr)
{
    uint8_t state = monitor_memmap_state;
    if (state & MEMMAP_STATE_OPCODE) {
        monitor_memmap_state = state & (uint8_t)~MEMMAP_STATE_OPCODE;
        if (memmap_on()) {
            monitor_memmap_mark(addr, mem_memmap_read_kind[(addr >> 12) & 15] >> 2);
        }
    } else if (!(state & MEMMAP_STATE_INSTR)) {
        if (memmap_on()) {
            monitor_memmap_mark(addr, memmap_read_kind(addr));
        }
    }
}

/* Reads made by the instructions themselves (the fetch bits of the state
   are clear then) are recorded with their read kind. */
CPU_INLINE void memmap_read(uint32_t addr)
{
    if (memmap_on()) {
        monitor_memmap_mark(addr, memmap_read_kind(addr));
    }
}

CPU_INLINE void memmap_write(uint32_t addr)
{
    if (memmap_on()) {
        monitor_memmap_mark(addr, memmap_write_kind(addr));
    }
}

/* Zero-page and stack accesses are always RAM accesses. */
CPU_INLINE void memmap_ram(uint32_t addr, unsigned int kind)
{
    if (memmap_on()) {
        monitor_memmap_mark(addr, kind);
    }
}

CPU_INLINE uint8_t cpu_fetch_read(uint32_t addr)
{
    memmap_fetch_read(addr & 0xffff);
    return _mem_read_tab_ptr[addr >> 8]((uint16_t)addr);
}

CPU_INLINE uint8_t cpu_read(uint32_t addr)
{
    memmap_read(addr & 0xffff);
    return _mem_read_tab_ptr[addr >> 8]((uint16_t)addr);
}

CPU_INLINE uint8_t cpu_read_dummy(uint32_t addr)
{
    memmap_read(addr & 0xffff);
    return _mem_read_tab_ptr_dummy[addr >> 8]((uint16_t)addr);
}

CPU_INLINE void cpu_store(uint32_t addr, uint8_t value)
{
    memmap_write(addr & 0xffff);
    _mem_write_tab_ptr[addr >> 8]((uint16_t)addr, value);
}

CPU_INLINE void cpu_store_dummy(uint32_t addr, uint8_t value)
{
    memmap_write(addr & 0xffff);
    _mem_write_tab_ptr_dummy[addr >> 8]((uint16_t)addr, value);
}

/* Zero page (addr 0-$FF) and stack (offset 0-$FF) use their page's entry. */
CPU_INLINE uint8_t zp_read(uint32_t addr)
{
    memmap_ram(addr, MEMMAP_RAM_R);
    mem_read_func_t func = _mem_read_tab_ptr[0];
    /* The plain zero-page handler reads RAM above the port registers; while
       no opcode fetch is marked it would only record the same read kind in
       the memory map again. */
    if (__builtin_expect(func == mem_zero_read, 1) && (addr & 0xff) > 1
        && !(monitor_memmap_state & MEMMAP_STATE_OPCODE)) {
        return mem_ram[addr & 0xff];
    }
    return func((uint16_t)addr);
}

CPU_INLINE uint8_t zp_read_dummy(uint32_t addr)
{
    memmap_ram(addr, MEMMAP_RAM_R);
    return _mem_read_tab_ptr_dummy[0]((uint16_t)addr);
}

CPU_INLINE void zp_store(uint32_t addr, uint8_t value)
{
    memmap_ram(addr, MEMMAP_RAM_W);
    mem_store_func_t func = _mem_write_tab_ptr[0];
    /* The plain zero-page handler's RAM path, above the port registers (its
       memory-map mark is the one above). */
    if (__builtin_expect(func == mem_zero_store, 1) && (addr & 0xff) > 1) {
        if (mem_vbank == 0) {
            vicii_ram_store_sync((uint16_t)(addr & 0xff), value);
        } else {
            mem_ram[addr & 0xff] = value;
        }
        return;
    }
    func((uint16_t)addr, value);
}

CPU_INLINE void zp_store_dummy(uint32_t addr, uint8_t value)
{
    memmap_ram(addr, MEMMAP_RAM_W);
    _mem_write_tab_ptr_dummy[0]((uint16_t)addr, value);
}

CPU_INLINE uint8_t stack_read(uint8_t sp)
{
    memmap_ram(0x100u + sp, MEMMAP_RAM_R);
    return _mem_read_tab_ptr[1]((uint16_t)(0x100u + sp));
}

CPU_INLINE uint8_t stack_read_dummy(uint8_t sp)
{
    memmap_ram(0x100u + sp, MEMMAP_RAM_R);
    return _mem_read_tab_ptr_dummy[1]((uint16_t)(0x100u + sp));
}

CPU_INLINE void stack_store(uint8_t sp, uint8_t value)
{
    memmap_ram(0x100u + sp, MEMMAP_RAM_W);
    _mem_write_tab_ptr[1]((uint16_t)(0x100u + sp), value);
}

/* Vector reads at $FFFA-$FFFF go through the entry of page $FF. */
CPU_INLINE uint8_t vector_read(uint32_t addr)
{
    memmap_read(addr);
    return _mem_read_tab_ptr[0xff]((uint16_t)addr);
}

#endif
