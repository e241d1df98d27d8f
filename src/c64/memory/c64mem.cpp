/*
 * c64mem.cpp - The C64's memories and the accesses through the page tables:
 * the table selection, the basic page handlers, the fast fetch window and
 * the small helpers other modules use on RAM.
 */

#include <array>
#include <cstdint>
#include <cstring>

#include "c64/memory/c64mem_deps.h"
#include "c64/memory/c64mem_internal.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"

// Holds the C64's RAM, ROM and colour RAM and sends each CPU access to a handler chosen by its
// page. mem_select_tables points the current rows at the tables for the memory configuration, the
// VIC-II bank and the watch mode, and has to run after a change to one of these. Accesses then
// index the rows with the high address byte. The watch handlers record the access and go on
// through the configuration's own tables. The helpers at the end work on memory directly, letting
// an active RAM expansion take the byte first.
uint8_t mem_ram[0x10000];
uint8_t mem_chargen_rom[0x1000];
uint8_t mem_color_ram[0x400];
uint8_t c64memrom_kernal64_rom[0x2000];
uint8_t c64memrom_kernal64_trap_rom[0x2000];
uint8_t c64memrom_basic64_rom[0x2000];

uint8_t *mem_chargen_rom_ptr = mem_chargen_rom;
uint8_t *mem_color_ram_cpu = mem_color_ram;
uint8_t *mem_color_ram_vicii = mem_color_ram;

/* Until the first table build the current rows read the open bus and
   ignore writes, so an early access cannot follow a null handler. */
template <typename F>
static constexpr std::array<F, MEM_TAB_ENTRIES> make_row(F func)
{
    std::array<F, MEM_TAB_ENTRIES> row{};
    for (F &entry : row) {
        entry = func;
    }
    return row;
}

// constinit has the row filled at compile time, so it is valid even for code that runs during the
// start-up of other static objects.
static constinit std::array<mem_read_func_t, MEM_TAB_ENTRIES> unbuilt_read_row =
    make_row<mem_read_func_t>(mem_void_read);
static constinit std::array<mem_store_func_t, MEM_TAB_ENTRIES> unbuilt_store_row =
    make_row<mem_store_func_t>(mem_void_store);
// All null, which sends mem_mmu_translate to the cartridge code until real tables are in place.
static uint8_t *unbuilt_base_row[MEM_TAB_ENTRIES];
static uint32_t unbuilt_limit_row[MEM_TAB_ENTRIES];

mem_read_func_ptr_t _mem_read_tab_ptr = unbuilt_read_row.data();
mem_store_func_ptr_t _mem_write_tab_ptr = unbuilt_store_row.data();
mem_read_func_ptr_t _mem_read_tab_ptr_dummy = unbuilt_read_row.data();
mem_store_func_ptr_t _mem_write_tab_ptr_dummy = unbuilt_store_row.data();
uint8_t **_mem_read_base_tab_ptr = unbuilt_base_row;
uint32_t *mem_read_limit_tab_ptr = unbuilt_limit_row;

int mem_config = 7;
int mem_vbank;
int mem_board_type;
int mem_watch_mode;

/* ------------------------------------------------------------------------ */
/* Table selection */

void mem_select_tables(void)
{
    mem_config_tables_t &t = mem_config_tables;
    mem_read_func_t *read = t.read[mem_config];
    // Stores depend on the VIC-II bank as well, because writes to the pages the chip can fetch
    // from go through synchronising handlers.
    mem_store_func_t *store = t.store[mem_vbank][mem_config];

    switch (mem_watch_mode) {
    case 0:
        _mem_read_tab_ptr = read;
        _mem_write_tab_ptr = store;
        _mem_read_tab_ptr_dummy = read;
        _mem_write_tab_ptr_dummy = store;
        break;
    case 1:
        _mem_read_tab_ptr = t.read_watch;
        _mem_write_tab_ptr = t.store_watch;
        // In this mode dummy accesses keep the ordinary handlers and so trigger no watchpoints.
        _mem_read_tab_ptr_dummy = read;
        _mem_write_tab_ptr_dummy = store;
        break;
    default:
        _mem_read_tab_ptr = t.read_watch;
        _mem_write_tab_ptr = t.store_watch;
        _mem_read_tab_ptr_dummy = t.read_watch;
        _mem_write_tab_ptr_dummy = t.store_watch;
        break;
    }
    // The fetch window's rows follow the configuration alone and are the same in each watch mode.
    _mem_read_base_tab_ptr = t.base[mem_config];
    mem_read_limit_tab_ptr = t.limit[mem_config];
}

void mem_toggle_watchpoints(int flag, void *context)
{
    (void)context;
    /* The monitor passes 0 (off), 1 (normal accesses) or a larger value
       (dummy accesses too). */
    mem_watch_mode = flag <= 0 ? 0 : (flag == 1 ? 1 : 2);
    mem_pla_config_changed();
}

void mem_set_vbank(int new_vbank)
{
    // Masked because the value is an index into the store tables, which have one set for each of
    // the four banks.
    mem_vbank = new_vbank & 3;
    mem_select_tables();
    vicii_set_vbank(mem_vbank);
}

int mem_get_config(void)
{
    return mem_config;
}

/* ------------------------------------------------------------------------ */
/* Accesses */

uint8_t mem_read(uint16_t addr)
{
    // The handler receives the full address, not the offset within its page.
    return _mem_read_tab_ptr[addr >> 8](addr);
}

void mem_store(uint16_t addr, uint8_t value)
{
    _mem_write_tab_ptr[addr >> 8](addr, value);
}

uint8_t mem_read_without_cart(uint16_t addr)
{
    // The low three bits are the processor port lines; masking off the rest picks the
    // configuration with no cartridge lines in play.
    return mem_config_tables.read[mem_config & 7][addr >> 8](addr);
}

/* A store through a table of the machine without cartridge.  The RAM pages
   at $8000-$BFFF carry the cartridge's RAM-watching stores, which fall back
   to these very operations; here the byte goes to RAM directly (through the
   VIC-II when the page is in its bank), so the fall-back cannot loop. */
static void store_under_cart(mem_store_func_t func, uint16_t addr, uint8_t value)
{
    if (func == cart_roml_ram_store || func == cart_romh_ram_store) {
        // Bits 14-15 of the address give its 16 KiB bank, so the VIC-II is involved just when it
        // fetches from that bank.
        if ((unsigned int)(addr >> 14) == (unsigned int)mem_vbank) {
            unsigned int offset_page = (addr >> 8) & 0x3f;
            // With bank 2 selected, $B900 has offset page 0x39 and $BF00 has 0x3f. These two pages
            // hold $39FF and $3FFF of the bank, which the VIC-II reads in idle state, hence their
            // own handlers.
            if (offset_page == 0x39) {
                vicii_ram_store_sync_39ff(addr, value);
            } else if (offset_page == 0x3f) {
                vicii_ram_store_sync_3fff(addr, value);
            } else {
                vicii_ram_store_sync(addr, value);
            }
        } else {
            mem_ram[addr] = value;
        }
        return;
    }
    func(addr, value);
}

void mem_store_without_cart(uint16_t addr, uint8_t value)
{
    store_under_cart(mem_config_tables.store[mem_vbank][mem_config & 7][addr >> 8], addr, value);
}

void mem_store_all_ram(uint16_t addr, uint8_t value)
{
    // Configuration 0 has RAM in the whole address space, so the store cannot reach I/O, whatever
    // is mapped now.
    store_under_cart(mem_config_tables.store[mem_vbank][0][addr >> 8], addr, value);
}

uint8_t mem_dma_read(uint16_t addr)
{
    if (monitor_memmap_enabled) {
        monitor_memmap_mark(addr, mem_memmap_read_kind[addr >> 12]);
    }
    // The processor port at $00 and $01 is inside the CPU, so DMA must see the RAM there and
    // bypasses the page 0 handler.
    if (addr < 0x100) {
        return mem_zero_ram_read(addr);
    }
    return _mem_read_tab_ptr[addr >> 8](addr);
}

void mem_dma_store(uint16_t addr, uint8_t value)
{
    if (monitor_memmap_enabled) {
        monitor_memmap_mark(addr, (addr >= 0xd000 && addr <= 0xdfff) ? 0x80 : 0x02);
    }
    if (addr < 0x100) {
        mem_zero_ram_store(addr, value);
        return;
    }
    _mem_write_tab_ptr[addr >> 8](addr, value);
}

/* ------------------------------------------------------------------------ */
/* Page handlers */

uint8_t mem_ram_read(uint16_t addr)
{
    return mem_ram[addr];
}

void mem_ram_store(uint16_t addr, uint8_t value)
{
    mem_ram[addr] = value;
}

// Handler for the top page, which needs both the VIC-II check and the REU trigger.
void mem_ram_store_ff(uint16_t addr, uint8_t value)
{
    /* Page $FF lies in the VIC-II's bank 3. */
    if (mem_vbank == 3) {
        vicii_ram_store_sync_3fff(addr, value);
    } else {
        mem_ram[addr] = value;
    }
    // Runs after the store, so the transfer works with the new byte at $FF00.
    if (addr == 0xff00) {
        reu_dma(-1);
    }
}

// Nothing drives the bus at such an address, so the CPU gets the byte the VIC-II fetched last.
uint8_t mem_void_read(uint16_t addr)
{
    (void)addr;
    return vicii_read_phi1();
}

void mem_void_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
}

uint8_t mem_chargen_read(uint16_t addr)
{
    return mem_chargen_rom[addr & 0x0fff];
}

uint8_t mem_colorram_read(uint16_t addr)
{
    // Colour RAM has four data lines; the upper half comes from the open bus. A cell of 0x0e with
    // 0xa5 on the bus reads as 0xae.
    return (uint8_t)((mem_color_ram[addr & 0x3ff] & 0x0f) | (vicii_read_phi1() & 0xf0));
}

void mem_colorram_store(uint16_t addr, uint8_t value)
{
    mem_color_ram[addr & 0x3ff] = value & 0x0f;
}

uint8_t mem_read_watch(uint16_t addr)
{
    monitor_watch_note_load(addr, 1);
    // Goes through the configuration's table and not the current row, which is the watch row
    // itself and would call this function again.
    return mem_config_tables.read[mem_config][addr >> 8](addr);
}

void mem_store_watch(uint16_t addr, uint8_t value)
{
    monitor_watch_note_store(addr, 1);
    mem_config_tables.store[mem_vbank][mem_config][addr >> 8](addr, value);
}

uint8_t mem_zero_read_watch(uint16_t addr)
{
    // Reduces the address to page 0, so $0105 is noted and read as $05, matching the fixed page
    // index below.
    addr &= 0xff;
    monitor_watch_note_load(addr, 1);
    return mem_config_tables.read[mem_config][0](addr);
}

void mem_zero_store_watch(uint16_t addr, uint8_t value)
{
    addr &= 0xff;
    monitor_watch_note_store(addr, 1);
    mem_config_tables.store[mem_vbank][mem_config][0](addr, value);
}

/* ------------------------------------------------------------------------ */
/* Fast fetch window */

void mem_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit)
{
    addr &= 0xffff;
    uint8_t *p = _mem_read_base_tab_ptr[addr >> 8];
    // Addresses 0 and 1 are the processor port and must not be fetched as plain RAM; pages without
    // a base pointer are left to the cartridge code.
    if (p == nullptr || addr < 2) {
        cart_mmu_translate(addr, base, start, limit);
        return;
    }
    // Two addresses are packed in one word: 0xa000bffd would mean a start of $A000 and a limit of
    // $BFFD.
    uint32_t word = mem_read_limit_tab_ptr[addr >> 8];
    *base = p;
    *start = word >> 16;
    *limit = word & 0xffff;
}

int mem_rom_trap_allowed(uint16_t addr)
{
    // Requires the KERNAL to be mapped, since the same addresses can hold a program's own code in
    // RAM.
    return addr >= 0xe000 && mem_config_in(MEM_KERNAL_CONFIGS, (unsigned int)mem_config);
}

/* ------------------------------------------------------------------------ */
/* Power-up and RAM helpers */

void mem_powerup(void)
{
    ram_init(mem_ram, 0x10000);
    vicii_colorram_powerup(mem_color_ram);
}

void mem_colorram_save(uint8_t *buffer)
{
    std::memcpy(buffer, mem_color_ram, sizeof mem_color_ram);
}

void mem_colorram_restore(const uint8_t *buffer)
{
    std::memcpy(mem_color_ram, buffer, sizeof mem_color_ram);
}

/* Words of the KERNAL's and BASIC's zero page, in the expansion's bank
   while one maps page 0. */
static uint16_t zp_word(uint16_t addr)
{
    // Low byte first, as the 6502 stores its pointers.
    return (uint16_t)(mem_zero_ram_read(addr) | (mem_zero_ram_read((uint16_t)(addr + 1)) << 8));
}

static void zp_set_word(uint16_t addr, uint16_t value)
{
    mem_inject(addr, (uint8_t)(value & 0xff));
    mem_inject((uint16_t)(addr + 1), (uint8_t)(value >> 8));
}

// Either pointer may be null when the caller wants just one of the two values.
void mem_get_basic_text(uint16_t *start, uint16_t *end)
{
    if (start != nullptr) {
        *start = zp_word(0x2b);
    }
    if (end != nullptr) {
        *end = zp_word(0x2d);
    }
}

void mem_set_basic_text(uint16_t start, uint16_t end)
{
    // Besides the start of the program, the end is written to the pointers for variables, arrays
    // and the end of arrays, so BASIC finds no variables; $AC and $AE are the KERNAL's load and
    // save pointers.
    zp_set_word(0x2b, start);
    zp_set_word(0xac, start);
    zp_set_word(0x2d, end);
    zp_set_word(0x2f, end);
    zp_set_word(0x31, end);
    zp_set_word(0xae, end);
}

uint8_t mem_screen_peek(uint16_t addr)
{
    return c64_memhack_peek(addr);
}

void mem_inject(uint32_t addr, uint8_t value)
{
    // Wraps to 16 bits: 0x10400 lands at $0400.
    addr &= 0xffff;
    // The expansion reports whether it took the byte; if not, it belongs in the 64's RAM. No page
    // handler runs, so I/O is never touched.
    if (!c64_memhack_store((uint16_t)addr, value)) {
        mem_ram[addr] = value;
    }
}

void mem_inject_key(uint16_t addr, uint8_t value)
{
    mem_inject(addr, value);
}

void mem_get_screen_parameter(uint16_t *base, uint8_t *rows, uint8_t *columns, int *bank)
{
    // The bank lines are inverted. With both port bits set and $D018 at 0x15 the parts are 0 and
    // 0x10 << 6, giving $0400; the final mask drops the bits shifted past 16.
    unsigned int cia_bank = (unsigned int)(~cia2_peek(0xdd00)) << 14;
    unsigned int d018 = (unsigned int)(vicii_peek(0xd018) & 0xf0) << 6;
    *base = (uint16_t)((cia_bank | d018) & 0xffff);
    *rows = 25;
    *columns = 40;
    *bank = 0;
}

int mem_cursor_blinking(void)
{
    // The KERNAL's flag at $CC is zero while the cursor flashes, so the sense is reversed.
    return mem_zero_ram_read(0xcc) ? 0 : 1;
}

void mem_get_cursor_parameter(uint16_t *screen_addr, uint8_t *cursor_column,
                              uint8_t *line_length, int *blinking)
{
    // Dropping the low two bits of the line pointer's high byte gives the 1 KiB screen start: $07
    // becomes $0400, and a row of 3 adds 120.
    unsigned int line = (unsigned int)(mem_zero_ram_read(0xd2) >> 2) * 1024u + mem_zero_ram_read(0xd6) * 40u;
    unsigned int column = mem_zero_ram_read(0xd3);
    while (column >= 40) {
        column -= 40;
        line += 40;
    }
    *screen_addr = (uint16_t)line;
    *cursor_column = (uint8_t)column;
    *line_length = 40;
    *blinking = mem_cursor_blinking();
}
