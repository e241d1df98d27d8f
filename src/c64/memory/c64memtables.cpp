/*
 * c64memtables.cpp - Construction of the page tables for the 32 PLA
 * configurations and the four VIC-II banks.
 */

#include <cstdint>

#include "c64/bus/c64export.h"
#include "c64/bus/c64io.h"
#include "c64/memory/c64mem_deps.h"
#include "c64/memory/c64mem_internal.h"
#include "c64/memory/c64memhacks.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "framework/settings/resources.h"

// Holds and builds the lookup tables that decide, per PLA configuration and page, which handler
// serves a read or store, which buffer backs direct reads and which address window the fast fetch
// may use. mem_initialize_memory lays down RAM first and then puts ROM, I/O and cartridge regions
// over it, so a later step overrides an earlier one and the order matters. Store handlers have the
// VIC-II bank as a further index, because only stores into the bank being displayed need to be
// synchronised with the chip. Entry 0x100 repeats the handlers and base of page 0 and is copied
// once page 0 is final.
mem_config_tables_t mem_config_tables;

/* ------------------------------------------------------------------------ */
/* Setters */

void mem_read_tab_set(unsigned int config, unsigned int page, mem_read_func_t func)
{
    mem_config_tables.read[config][page] = func;
}

void mem_store_tab_set(unsigned int config, unsigned int page, mem_store_func_t func)
{
    // One handler for all banks. RAM pages that need a different handler per bank are written
    // directly in setup_ram, and a later call of this setter replaces them in every bank.
    for (unsigned int bank = 0; bank < NUM_VBANKS; bank++) {
        mem_config_tables.store[bank][config][page] = func;
    }
}

void mem_read_base_set(unsigned int config, unsigned int page, uint8_t *base)
{
    mem_config_tables.base[config][page] = base;
}

/* Bases are "buffer minus region start", which may point outside the buffer;
   they are only ever indexed with addresses of the region, so keep the
   arithmetic in integers. */
void mem_read_base_add(unsigned int config, unsigned int page, uint8_t *buffer)
{
    // Adds to whatever base is there, so the entry must first be set to the negative region start,
    // as map_base does; calling this twice would add the buffer address twice.
    uintptr_t base = reinterpret_cast<uintptr_t>(mem_config_tables.base[config][page]);
    base += reinterpret_cast<uintptr_t>(buffer);
    mem_config_tables.base[config][page] = reinterpret_cast<uint8_t *>(base);
}

void mem_read_limit_set(unsigned int config, unsigned int page, uint32_t limit)
{
    mem_config_tables.limit[config][page] = limit;
}

mem_read_func_t mem_get_read_tab(unsigned int config, unsigned int page)
{
    return mem_config_tables.read[config][page];
}

mem_store_func_t mem_get_store_tab(unsigned int vbank, unsigned int config, unsigned int page)
{
    return mem_config_tables.store[vbank][config][page];
}

uint8_t *mem_get_read_base_tab(unsigned int config, unsigned int page)
{
    return mem_config_tables.base[config][page];
}

uint32_t mem_get_read_limit_tab(unsigned int config, unsigned int page)
{
    return mem_config_tables.limit[config][page];
}

/* Map pages [first, last] of a configuration to buffer, whose first byte
   stands for the address first << 8. */
static void map_base(unsigned int config, unsigned int first, unsigned int last, uint8_t *buffer)
{
    for (unsigned int page = first; page <= last; page++) {
        // All pages of the region share one base, which is indexed with the full address. For
        // first = 0xa0 it is buffer - 0xa000, so address $A123 lands on buffer + 0x123.
        mem_read_base_set(config, page, reinterpret_cast<uint8_t *>(-(uintptr_t)(first << 8)));
        mem_read_base_add(config, page, buffer);
    }
}

static void set_read(unsigned int config, unsigned int first, unsigned int last,
                     mem_read_func_t func, bool clear_base)
{
    // clear_base drops the RAM base left by setup_ram, so that the page no longer points at RAM
    // while its handler delivers something else. Callers that pass false set a new base with
    // map_base right afterwards.
    for (unsigned int page = first; page <= last; page++) {
        mem_read_tab_set(config, page, func);
        if (clear_base) {
            mem_read_base_set(config, page, nullptr);
        }
    }
}

static void set_store(unsigned int config, unsigned int first, unsigned int last,
                      mem_store_func_t func)
{
    for (unsigned int page = first; page <= last; page++) {
        mem_store_tab_set(config, page, func);
    }
}

/* ------------------------------------------------------------------------ */
/* Windows of the fast fetch */

#define W(start, limit) ((uint32_t)(start) << 16 | (uint32_t)(limit))

/* One entry per configuration for each of the regions $00-$0F, $10-$7F,
   $80-$9F, $A0-$BF, $C0-$CF, $D0-$DF, $E0-$FF. */
static const uint32_t limit_tab[7][NUM_CONFIGS] = {
    /* $00-$0F */
    { W(2, 0xfffd), W(2, 0xcffd), W(2, 0xcffd), W(2, 0x9ffd),
      W(2, 0xfffd), W(2, 0xcffd), W(2, 0xcffd), W(2, 0x9ffd),
      W(2, 0xfffd), W(2, 0xcffd), W(2, 0x9ffd), W(2, 0x7ffd),
      W(2, 0xfffd), W(2, 0xcffd), W(2, 0x9ffd), W(2, 0x7ffd),
      W(2, 0x0ffd), W(2, 0x0ffd), W(2, 0x0ffd), W(2, 0x0ffd),
      W(2, 0x0ffd), W(2, 0x0ffd), W(2, 0x0ffd), W(2, 0x0ffd),
      W(2, 0xfffd), W(2, 0xcffd), W(2, 0x9ffd), W(2, 0x7ffd),
      W(2, 0xfffd), W(2, 0xcffd), W(2, 0x9ffd), W(2, 0x7ffd) },
    /* $10-$7F */
    { W(2, 0xfffd), W(2, 0xcffd), W(2, 0xcffd), W(2, 0x9ffd),
      W(2, 0xfffd), W(2, 0xcffd), W(2, 0xcffd), W(2, 0x9ffd),
      W(2, 0xfffd), W(2, 0xcffd), W(2, 0x9ffd), W(2, 0x7ffd),
      W(2, 0xfffd), W(2, 0xcffd), W(2, 0x9ffd), W(2, 0x7ffd),
      0, 0, 0, 0, 0, 0, 0, 0,
      W(2, 0xfffd), W(2, 0xcffd), W(2, 0x9ffd), W(2, 0x7ffd),
      W(2, 0xfffd), W(2, 0xcffd), W(2, 0x9ffd), W(2, 0x7ffd) },
    /* $80-$9F */
    { W(2, 0xfffd), W(2, 0xcffd), W(2, 0xcffd), W(2, 0x9ffd),
      W(2, 0xfffd), W(2, 0xcffd), W(2, 0xcffd), W(2, 0x9ffd),
      W(2, 0xfffd), W(2, 0xcffd), W(2, 0x9ffd), 0,
      W(2, 0xfffd), W(2, 0xcffd), W(2, 0x9ffd), 0,
      0, 0, 0, 0, 0, 0, 0, 0,
      W(2, 0xfffd), W(2, 0xcffd), W(2, 0x9ffd), 0,
      W(2, 0xfffd), W(2, 0xcffd), W(2, 0x9ffd), 0 },
    /* $A0-$BF */
    { W(2, 0xfffd), W(2, 0xcffd), W(2, 0xcffd), W(0xa000, 0xbffd),
      W(2, 0xfffd), W(2, 0xcffd), W(2, 0xcffd), W(0xa000, 0xbffd),
      W(2, 0xfffd), W(2, 0xcffd), 0, 0,
      W(2, 0xfffd), W(2, 0xcffd), 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0,
      W(2, 0xfffd), W(2, 0xcffd), 0, 0,
      W(2, 0xfffd), W(2, 0xcffd), 0, 0 },
    /* $C0-$CF */
    { W(2, 0xfffd), W(2, 0xcffd), W(2, 0xcffd), W(0xc000, 0xcffd),
      W(2, 0xfffd), W(2, 0xcffd), W(2, 0xcffd), W(0xc000, 0xcffd),
      W(2, 0xfffd), W(2, 0xcffd), W(0xc000, 0xcffd), W(0xc000, 0xcffd),
      W(2, 0xfffd), W(2, 0xcffd), W(0xc000, 0xcffd), W(0xc000, 0xcffd),
      0, 0, 0, 0, 0, 0, 0, 0,
      W(2, 0xfffd), W(2, 0xcffd), W(0xc000, 0xcffd), W(0xc000, 0xcffd),
      W(2, 0xfffd), W(2, 0xcffd), W(0xc000, 0xcffd), W(0xc000, 0xcffd) },
    /* $D0-$DF */
    { W(2, 0xfffd), W(0xd000, 0xdffd), W(0xd000, 0xdffd), W(0xd000, 0xdffd),
      W(2, 0xfffd), 0, 0, 0,
      W(2, 0xfffd), W(0xd000, 0xdffd), W(0xd000, 0xdffd), W(0xd000, 0xdffd),
      W(2, 0xfffd), 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0,
      W(2, 0xfffd), W(0xd000, 0xdffd), W(0xd000, 0xdffd), W(0xd000, 0xdffd),
      W(2, 0xfffd), 0, 0, 0 },
    /* $E0-$FF */
    { W(2, 0xfffd), W(0xe000, 0xfffd), W(0xe000, 0xfffd), W(0xe000, 0xfffd),
      W(2, 0xfffd), W(0xe000, 0xfffd), W(0xe000, 0xfffd), W(0xe000, 0xfffd),
      W(2, 0xfffd), W(0xe000, 0xfffd), W(0xe000, 0xfffd), W(0xe000, 0xfffd),
      W(2, 0xfffd), W(0xe000, 0xfffd), W(0xe000, 0xfffd), W(0xe000, 0xfffd),
      0, 0, 0, 0, 0, 0, 0, 0,
      W(2, 0xfffd), W(0xe000, 0xfffd), W(0xe000, 0xfffd), W(0xe000, 0xfffd),
      W(2, 0xfffd), W(0xe000, 0xfffd), W(0xe000, 0xfffd), W(0xe000, 0xfffd) },
};

/* First and last page of each window region. */
static const unsigned int region_pages[7][2] = {
    { 0x00, 0x0f }, { 0x10, 0x7f }, { 0x80, 0x9f }, { 0xa0, 0xbf },
    { 0xc0, 0xcf }, { 0xd0, 0xdf }, { 0xe0, 0xff },
};

// Spreads the seven region rows over the pages; configuration 3, page 0xa5 gets W(0xa000, 0xbffd).
// An entry has the first address in its upper and the last in its lower 16 bits, and 0 means no
// window. Each limit lies two below the end of its area, which leaves room for a three-byte
// instruction: one at $BFFD ends at $BFFF. Windows in low memory start at 2 to keep out the port
// registers at $00/$01.
void mem_limit_init(uint32_t mem_read_limit_tab[NUM_CONFIGS][MEM_TAB_ENTRIES])
{
    for (unsigned int config = 0; config < NUM_CONFIGS; config++) {
        for (unsigned int r = 0; r < 7; r++) {
            for (unsigned int page = region_pages[r][0]; page <= region_pages[r][1]; page++) {
                mem_read_limit_tab[config][page] = limit_tab[r][config];
            }
        }
        // The regions end at page 0xff, so the extra entry has to be cleared separately.
        mem_read_limit_tab[config][0x100] = 0;
    }
}

/* Only $0000-$0FFF keeps a window; the rest belongs to the expansion. */
void mem_limit_plus60k_init(uint32_t mem_read_limit_tab[NUM_CONFIGS][MEM_TAB_ENTRIES])
{
    for (unsigned int config = 0; config < NUM_CONFIGS; config++) {
        for (unsigned int page = 0; page < MEM_TAB_ENTRIES; page++) {
            mem_read_limit_tab[config][page] = page < 0x10 ? W(2, 0x0ffd) : 0;
        }
    }
}

// Leaves no window at all, not even for page 0 or the extra entry.
void mem_limit_256k_init(uint32_t mem_read_limit_tab[NUM_CONFIGS][MEM_TAB_ENTRIES])
{
    for (unsigned int config = 0; config < NUM_CONFIGS; config++) {
        for (unsigned int page = 0; page < MEM_TAB_ENTRIES; page++) {
            mem_read_limit_tab[config][page] = 0;
        }
    }
}

/* The MAX board has RAM only at $0000-$07FF. */
void mem_limit_max_init(uint32_t mem_read_limit_tab[NUM_CONFIGS][MEM_TAB_ENTRIES])
{
    for (unsigned int config = 0; config < NUM_CONFIGS; config++) {
        for (unsigned int page = 0; page < MEM_TAB_ENTRIES; page++) {
            // RAM ends at $07FF, hence the limit $07FD. The extra entry 0x100 fails the page test
            // and gets 0 as well.
            mem_read_limit_tab[config][page] = page < 0x08 ? W(2, 0x07fd) : 0;
        }
    }
}

#undef W

/* ------------------------------------------------------------------------ */
/* Build */

static unsigned int romh_start_page(unsigned int config)
{
    // Bit 3 is exrom and bit 4 is game, as mem_pla_config_changed composes them. Game alone,
    // configurations 16 to 23, is the ultimax mode with ROMH at $E000.
    if ((config & 0x18) == 0x10) {
        return 0xe0;
    }
    // With both lines set, ROMH shows at $A000 only while port bit 1 is high: configurations 26,
    // 27, 30 and 31.
    if (config >= 24 && (config & 2)) {
        return 0xa0;
    }
    // Also the answer for configurations without ROMH. It is no usable start page, since mapping
    // there would replace the zero page, so callers must test the configuration first.
    return 0;
}

static void setup_io(unsigned int config)
{
    for (unsigned int page = 0xd0; page <= 0xdf; page++) {
        // Without a base no direct read can go past the handlers to the RAM below the chips.
        mem_read_base_set(config, page, nullptr);
        // $D800-$DBFF is colour RAM and $DC00 is CIA 1; the remaining pages, $DD00 among them,
        // take their handlers from the I/O page lookup.
        if (page <= 0xd7 || page >= 0xdd) {
            mem_read_tab_set(config, page, c64io_page_read_func(page));
            mem_store_tab_set(config, page, c64io_page_store_func(page));
        } else if (page <= 0xdb) {
            mem_read_tab_set(config, page, mem_colorram_read);
            mem_store_tab_set(config, page, mem_colorram_store);
        } else {
            mem_read_tab_set(config, page, cia1_read);
            mem_store_tab_set(config, page, cia1_store);
        }
    }
}

static void setup_ultimax(unsigned int config)
{
    // On board type 1 the RAM ends at $07FF, so $0800-$0FFF goes to the cartridge. The other
    // boards keep their RAM there.
    if (mem_board_type == 1) {
        set_read(config, 0x08, 0x0f, cart_ultimax_0800_read, true);
        set_store(config, 0x08, 0x0f, cart_ultimax_0800_store);
    }
    set_read(config, 0x10, 0x7f, cart_ultimax_1000_7fff_read, true);
    set_store(config, 0x10, 0x7f, cart_ultimax_1000_7fff_store);
    // Only the stores are set here and for $E000-$FFFF. The caller has already installed the read
    // handlers of both regions, and those of $D000-$DFFF.
    set_store(config, 0x80, 0x9f, cart_ultimax_roml_store);
    set_read(config, 0xa0, 0xbf, cart_ultimax_a000_bfff_read, true);
    set_store(config, 0xa0, 0xbf, cart_ultimax_a000_bfff_store);
    set_read(config, 0xc0, 0xcf, cart_ultimax_c000_cfff_read, true);
    set_store(config, 0xc0, 0xcf, cart_ultimax_c000_cfff_store);
    set_store(config, 0xe0, 0xff, cart_ultimax_romh_store);
}

/* ROM, I/O and cartridge regions of the configurations offset .. offset+31. */
static void mem_setup_rom_io_cart(unsigned int offset)
{
    // j selects the rules and config is the table index. The tests must use j, because a non-zero
    // offset would move the index out of the range that the masks and bit tests describe.
    for (unsigned int j = 0; j < NUM_CONFIGS; j++) {
        unsigned int config = j + offset;
        bool ultimax = (j & 0x18) == 0x10;

        // BASIC needs port bits 0 and 1 high and game clear, which leaves 3, 7, 11 and 15. Stores
        // keep their own handlers, as the ROM is only mapped for reading.
        if (mem_board_type != 1 && (j == 3 || j == 7 || j == 11 || j == 15)) {
            set_read(config, 0xa0, 0xbf, basic_rom_read, false);
            map_base(config, 0xa0, 0xbf, c64memrom_basic64_rom);
        }
        if (mem_config_in(MEM_IO_CONFIGS, j)) {
            setup_io(config);
        }
        // Comes after setup_io so that in ultimax mode the cartridge handlers take over the whole
        // of $D000-$DFFF.
        if (ultimax) {
            set_read(config, 0xd0, 0xdf, cart_ultimax_d000_dfff_read, true);
            set_store(config, 0xd0, 0xdf, cart_ultimax_d000_dfff_store);
        }
        // The base is the trap copy of the KERNAL, so direct reads see that image and not the
        // plain one.
        if (mem_board_type != 1 && mem_config_in(MEM_KERNAL_CONFIGS, j)) {
            set_read(config, 0xe0, 0xff, kernal_rom_read, false);
            map_base(config, 0xe0, 0xff, c64memrom_kernal64_trap_rom);
        }
        // The mask has one bit per configuration and marks those without ROML. Missing from it are
        // 11, 15, 27 and 31, where port bits 0 and 1 are both high, and the ultimax range 16 to
        // 23.
        if (!mem_config_in(0x770077ff, j)) {
            set_read(config, 0x80, 0x9f, cart_roml_read, true);
            set_store(config, 0x80, 0x9f, cart_roml_store);
        } else {
            /* RAM at $8000 (ultimax never gets here): the cartridge may watch. */
            set_store(config, 0x80, 0x9f, cart_roml_ram_store);
        }
        unsigned int romh = romh_start_page(j);
        // Leaves 26, 27, 30 and 31, the same four for which romh_start_page returns 0xa0, so the
        // start page 0 is never used here. The region is 0x20 pages, $A000-$BFFF. Ultimax is
        // handled further down.
        if (j >= 24 && !mem_config_in(0x3300ffff, j)) {
            set_read(config, romh, romh + 0x1f, cart_romh_read, true);
            set_store(config, romh, romh + 0x1f, cart_romh_store);
        }
        // The configurations above 23 named here are those the ROMH test has just passed over. 8
        // to 15 keep the store handlers from setup_ram.
        if (j < 8 || j == 24 || j == 25 || j == 28 || j == 29) {
            set_store(config, 0xa0, 0xbf, cart_romh_ram_store);
        }
        if (ultimax) {
            // romh is 0xe0 here, so this covers $E000-$FFFF. Port bit 1 picks the handler:
            // configuration 16 gets cart_romh_read, configuration 18 cart_romh_peek.
            set_read(config, romh, romh + 0x1f, (j & 2) ? cart_romh_peek : cart_romh_read, true);
            setup_ultimax(config);
        }
    }
}

static void setup_ram(int board_type)
{
    mem_config_tables_t &t = mem_config_tables;
    // Page 0xff is left out even on boards with full RAM, because it has a store handler of its
    // own below.
    unsigned int last_ram_page = board_type == 1 ? 0x07 : 0xfe;

    for (unsigned int config = 0; config < NUM_CONFIGS; config++) {
        // Every page starts as unconnected, so on board type 1 whatever neither RAM nor a later
        // step claims stays with the void handlers.
        for (unsigned int page = 0; page < 0x100; page++) {
            t.base[config][page] = nullptr;
            t.read[config][page] = mem_void_read;
        }
        set_store(config, 0x00, 0xff, mem_void_store);

        t.read[config][0] = mem_zero_read;
        mem_store_tab_set(config, 0, mem_zero_store);
        // The base also covers $00 and $01, where mem_ram holds the cells under the port and not
        // the port registers.
        t.base[config][0] = mem_ram;

        for (unsigned int page = 1; page <= last_ram_page; page++) {
            t.read[config][page] = mem_ram_read;
            t.base[config][page] = mem_ram;
            mem_store_func_t sync = vicii_ram_store_sync;
            // Matches the pages $39 and $3F of each 16K bank, such as 0x79 and 0x7f in bank 1. An
            // idle VIC-II fetches its graphics from $3FFF of the bank, or $39FF in extended colour
            // mode, so these pages have special handlers.
            if ((page & 0x3f) == 0x39) {
                sync = vicii_ram_store_sync_39ff;
            } else if ((page & 0x3f) == 0x3f) {
                sync = vicii_ram_store_sync_3fff;
            }
            for (unsigned int bank = 0; bank < NUM_VBANKS; bank++) {
                // page >> 6 is the 16K bank the page lies in. Page 0x85 gives 2, so its stores are
                // synchronised only in the table for bank 2 and go through the plain RAM handler
                // in the other three.
                t.store[bank][config][page] = (page >> 6) == bank ? sync : mem_ram_store;
            }
        }
        if (board_type != 1) {
            t.read[config][0xff] = mem_ram_read;
            t.base[config][0xff] = mem_ram;
            mem_store_tab_set(config, 0xff, mem_ram_store_ff);
        }
    }

    /* The character ROM shows at $D000 in the configurations without I/O. */
    static const unsigned int chargen_configs[] = { 1, 2, 3, 9, 10, 11, 26, 27 };
    // Only reads are redirected; stores keep the handlers set above, so on boards with RAM there
    // they still reach the RAM under the character ROM.
    for (unsigned int config : chargen_configs) {
        set_read(config, 0xd0, 0xdf, mem_chargen_read, false);
        map_base(config, 0xd0, 0xdf, mem_chargen_rom);
    }
}

void mem_initialize_memory(void)
{
    mem_config_tables_t &t = mem_config_tables;

    mem_chargen_rom_ptr = mem_chargen_rom;
    mem_color_ram_cpu = mem_color_ram;
    mem_color_ram_vicii = mem_color_ram;

    // These are the standard windows; board type 1 replaces them at the end.
    mem_limit_init(t.limit);

    t.read_watch[0] = mem_zero_read_watch;
    t.store_watch[0] = mem_zero_store_watch;
    for (unsigned int page = 1; page < MEM_TAB_ENTRIES; page++) {
        t.read_watch[page] = mem_read_watch;
        t.store_watch[page] = mem_store_watch;
    }

    // A resource that cannot be read, or a value outside 0 to 2, falls back to board type 0.
    int board_type = 0;
    if (resources_get_int("BoardType", &board_type) < 0 || board_type < 0 || board_type > 2) {
        board_type = 0;
    }
    // Must be set before the ROM and cartridge step and the port update, both of which look at
    // mem_board_type and not at the local variable.
    mem_board_type = board_type;

    setup_ram(board_type);
    // Null handlers put page 0 back on the machine's own RAM. The call returns before touching the
    // tables, so the handlers from setup_ram stay.
    mem_zero_page_expansion(nullptr, nullptr);
    mem_setup_rom_io_cart(0);

    // Has to follow every step that writes page 0, or the extra entry would keep outdated
    // handlers.
    for (unsigned int config = 0; config < NUM_CONFIGS; config++) {
        t.read[config][0x100] = t.read[config][0];
        for (unsigned int bank = 0; bank < NUM_VBANKS; bank++) {
            t.store[bank][config][0x100] = t.store[bank][config][0];
        }
        t.base[config][0x100] = t.base[config][0];
    }

    // The same value that the cleared port gives below: with direction 0 all three port bits count
    // as high, and both cartridge lines are off.
    mem_config = 7;
    mem_select_tables();

    vicii_set_chargen_window(0x7000, 0x1000);

    mem_port_clear();
    export_lines.exrom = 0;
    export_lines.game = 0;
    memhacks_install_handlers();
    // Port, lines and handlers are all in their start state by now, so the configuration and the
    // port pins can be worked out from them and the tables selected again.
    mem_pla_config_changed();

    cartridge_init_config();

    if (board_type == 1) {
        mem_limit_max_init(t.limit);
        /* The windows changed under the one the CPU may hold. */
        maincpu_resync_fetch_window();
    }
}
