/*
 * c64memmon.cpp - The memory as the machine-code monitor sees it: named
 * banks, side-effect-free peeks in any PLA configuration, I/O access by
 * page and the I/O register list.
 *
 * RAM is the RAM the CPU sees: where a memory expansion's bank replaces the
 * 64's own RAM, the monitor reads and writes the expansion's
 * (c64_memhack_peek, mem_inject).
 */

#include <cstdint>
#include <cstring>

#include "c64/bus/c64io.h"
#include "c64/memory/c64memhacks.h"
#include "c64/memory/c64mem_deps.h"
#include "c64/memory/c64mem_internal.h"
#include "c64/memory/mem.h"

// Routes the monitor's reads, peeks and writes by bank number to the CPU map, RAM, ROMs, I/O or
// cartridge. mem_bank_read and mem_bank_write use the real CPU and I/O paths, with their side
// effects; mem_bank_peek swaps in quiet versions for the CPU and I/O banks. mem_peek_with_config
// works out from the configuration number what a PLA setting shows, testing the areas in a fixed
// order where earlier matches win, and does not go through the page tables.
enum {
    BANK_CPU = 0,
    BANK_RAM = 1,
    BANK_ROM = 2,
    BANK_IO = 3,
    BANK_CART = 4,
};

// Runs parallel to banknums: a name and its number share an index, and "default" and "cpu" both
// give bank 0. Keep the end markers, since the name search stops at nullptr.
static const char *banknames[] = { "default", "cpu", "ram", "rom", "io", "cart", nullptr };
static const int banknums[] = { BANK_CPU, BANK_CPU, BANK_RAM, BANK_ROM, BANK_IO, BANK_CART, -1 };

const char **mem_bank_list(void)
{
    return banknames;
}

const int *mem_bank_list_nos(void)
{
    return banknums;
}

// The match is exact, including case. -1 is free to mean "unknown" because banks start at 0.
int mem_bank_from_name(const char *name)
{
    if (name == nullptr) {
        return -1;
    }
    for (int i = 0; banknames[i] != nullptr; i++) {
        if (std::strcmp(name, banknames[i]) == 0) {
            return banknums[i];
        }
    }
    return -1;
}

int mem_bank_index_from_bank(int bank)
{
    (void)bank;
    return -1;
}

int mem_bank_flags_from_bank(int bank)
{
    return (bank >= 0 && bank <= BANK_CART) ? 0 : -1;
}

static bool is_io_addr(uint16_t addr)
{
    return addr >= 0xd000 && addr <= 0xdfff;
}

/* I/O access by page: the dispatch lists, CIA1 and colour RAM. A read and a
   peek differ only in how CIA1 and the dispatch lists are asked. */
static uint8_t io_fetch(uint16_t addr, uint8_t (*cia1_fetch)(uint16_t),
                        uint8_t (*lists_fetch)(uint16_t))
{
    if (!is_io_addr(addr)) {
        return 0xff;
    }
    unsigned int page = addr >> 8;
    // Colour RAM, $D800-$DBFF, is read the same way for a read and a peek, so it needs no
    // callback.
    if (page >= 0xd8 && page <= 0xdb) {
        return mem_colorram_read(addr);
    }
    if (page == 0xdc) {
        return cia1_fetch(addr);
    }
    return lists_fetch(addr);
}

// Reads as the CPU would: $DC0D reaches cia1_read, and reading a CIA's interrupt register clears
// it. Use mem_io_peek just to look.
uint8_t mem_io_read(uint16_t addr)
{
    return io_fetch(addr, cia1_read, c64io_read);
}

uint8_t mem_io_peek(uint16_t addr)
{
    return io_fetch(addr, cia1_peek, c64io_peek);
}

void mem_io_store(uint16_t addr, uint8_t value)
{
    if (!is_io_addr(addr)) {
        return;
    }
    unsigned int page = addr >> 8;
    if (page >= 0xd8 && page <= 0xdb) {
        mem_colorram_store(addr, value);
    } else if (page == 0xdc) {
        cia1_store(addr, value);
    } else {
        c64io_store(addr, value);
    }
}

/* The ROMs where they sit, RAM elsewhere. */
static uint8_t rom_bank_read(uint16_t addr)
{
    if (addr >= 0xa000 && addr <= 0xbfff) {
        // The mask turns the address into a ROM offset: $B123 becomes 0x1123.
        return c64memrom_basic64_rom[addr & 0x1fff];
    }
    if (addr >= 0xd000 && addr <= 0xdfff) {
        return mem_chargen_rom[addr & 0x0fff];
    }
    if (addr >= 0xe000) {
        return c64memrom_kernal64_rom[addr & 0x1fff];
    }
    return c64_memhack_peek(addr);
}

uint8_t mem_bank_read(int bank, uint16_t addr, void *context)
{
    (void)context;
    switch (bank) {
    case BANK_CPU:
        // Goes through the live map, so reading an I/O register here can change the machine.
        return mem_read(addr);
    case BANK_ROM:
        return rom_bank_read(addr);
    case BANK_IO:
        return is_io_addr(addr) ? mem_io_read(addr) : cartridge_peek_mem(addr);
    case BANK_CART:
        return cartridge_peek_mem(addr);
    case BANK_RAM:
    default:
        return c64_memhack_peek(addr);
    }
}

uint8_t mem_peek_with_config(int config, uint16_t addr, void *context)
{
    (void)context;
    unsigned int c = (unsigned int)config & 31;
    // True for configurations 16-23.
    bool ultimax = (c & 0x18) == 0x10;

    if (addr < 2) {
        return mem_zero_peek(addr);  /* the CPU port, without recording the access */
    }
    // MEM_IO_CONFIGS has no bits for 16-23, hence the separate ultimax test.
    if (is_io_addr(addr) && (ultimax || mem_config_in(MEM_IO_CONFIGS, c))) {
        return mem_io_peek(addr);
    }
    // The bits clear in this set are 11, 15, 16-23, 27 and 31, the configurations with cartridge
    // ROM at $8000.
    if (addr >= 0x8000 && addr <= 0x9fff && !mem_config_in(0x770077ff, c)) {
        return cartridge_peek_mem(addr);
    }
    // Start of the second 8 KiB cartridge area: $E000 in ultimax, $A000 in configurations 26, 27,
    // 30 and 31, and 0 for none. It is tested before BASIC and KERNAL because it hides them.
    uint16_t romh = ultimax ? 0xe000 : ((c >= 24 && (c & 2)) ? 0xa000 : 0);
    if (romh != 0 && addr >= romh && addr <= romh + 0x1fff) {
        return cartridge_peek_mem(addr);
    }
    if (ultimax) {
        // Only the first 4 KiB are RAM in ultimax.
        return addr < 0x1000 ? c64_memhack_peek(addr) : cartridge_peek_mem(addr);
    }
    if (addr >= 0xa000 && addr <= 0xbfff && (c == 3 || c == 7 || c == 11 || c == 15)) {
        return c64memrom_basic64_rom[addr & 0x1fff];
    }
    // Ultimax has returned by now, so this matches MEM_KERNAL_CONFIGS.
    if (addr >= 0xe000 && (c & 3) >= 2) {
        return c64memrom_kernal64_rom[addr & 0x1fff];
    }
    // I/O was answered above, which leaves the character ROM for 1-3, 9-11, 26 and 27;
    // configuration 25 shows RAM.
    if (is_io_addr(addr) && (c & 3) != 0 && c != 25) {
        return mem_chargen_rom[addr & 0x0fff];
    }
    return c64_memhack_peek(addr);
}

uint8_t mem_bank_peek(int bank, uint16_t addr, void *context)
{
    switch (bank) {
    case BANK_CPU:
        return mem_peek_with_config(mem_config, addr, context);
    case BANK_IO:
        return is_io_addr(addr) ? mem_io_peek(addr) : cartridge_peek_mem(addr);
    case BANK_CART:
        return cartridge_peek_mem(addr);
    default:
        // ROM and RAM reads have no side effects, so they can share the read path.
        return mem_bank_read(bank, addr, context);
    }
}

void mem_bank_write(int bank, uint16_t addr, uint8_t byte, void *context)
{
    (void)context;
    switch (bank) {
    case BANK_CPU:
        mem_store(addr, byte);
        return;
    case BANK_IO:
        if (is_io_addr(addr)) {
            mem_io_store(addr, byte);
            return;
        }
        [[fallthrough]];
    case BANK_ROM:
        // Writes under the ROMs are dropped. The I/O bank arrives here only for addresses outside
        // $D000-$DFFF.
        if ((addr >= 0xa000 && addr <= 0xbfff) || addr >= 0xd000) {
            return;
        }
        mem_inject(addr, byte);
        return;
    default:
        mem_inject(addr, byte);
        return;
    }
}

void mem_bank_poke(int bank, uint16_t addr, uint8_t byte, void *context)
{
    mem_bank_write(bank, addr, byte, context);
}

static int mem_dump_cia1(void *context, uint16_t addr)
{
    (void)context;
    // Accepts more than the $DC00-$DC0F registered below, and answers -1 while no CIA1 exists.
    if (addr >= 0xdc00 && addr <= 0xdc3f) {
        return cia1 != nullptr ? cia1_dump() : -1;
    }
    return -1;
}

monitor_ioreg_t *mem_ioreg_list_get(void *context)
{
    (void)context;
    monitor_ioreg_t *list = nullptr;
    io_source_ioreg_add_list(&list);
    // Added by hand because, as in io_fetch, CIA1 is reached directly and not through the dispatch
    // lists.
    monitor_ioreg_list_add(&list, "CIA1", 0xdc00, 0xdc0f, mem_dump_cia1, nullptr, 0);
    return list;
}
