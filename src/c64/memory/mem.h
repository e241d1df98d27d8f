/*
 * mem.h - The C64 memory map: RAM, ROM images, colour RAM, the 6510 on-chip
 * port, the 32 PLA configurations and the per-page access tables.
 */

#ifndef OKRA_C64_MEM_H
#define OKRA_C64_MEM_H

#include <cstdint>

/* Page handlers.  Plain function pointers, no context. */
typedef uint8_t (*mem_read_func_t)(uint16_t addr);
typedef void (*mem_store_func_t)(uint16_t addr, uint8_t value);
typedef mem_read_func_t *mem_read_func_ptr_t;
typedef mem_store_func_t *mem_store_func_ptr_t;

#define NUM_CONFIGS 32
#define NUM_VBANKS 4
/* 256 pages plus entry 256, which repeats page 0 (address computed past $FFFF). */
#define MEM_TAB_ENTRIES 257

/* The 6510 on-chip port at $00/$01. */
typedef struct cpu_port_s {
    uint8_t direction;      /* $00, bit set = output */
    uint8_t data;           /* $01 as last written */
    uint8_t direction_read; /* what a read of $00 returns */
    uint8_t data_read;      /* computed pin levels a read of $01 starts from */
    uint8_t data_out;       /* output latch */
    /* Retained levels of the unused bits 3, 4, 5, 6, 7 (index 0..4). */
    uint64_t fade_clock[5];
    uint8_t fade_value[5];
    uint8_t fade_active[5];
} cpu_port_t;

/* Index into the fade arrays for port bit n (3..7). */
#define CPU_PORT_FADE_INDEX(bit) ((bit) - 3)

extern cpu_port_t pport;

/* The monitor's memory-map kind of a read by region ($x000, x = 0-15) as the
   port's LORAM and HIRAM pins stand now: I/O at $Dxxx, ROM at $A000-$BFFF
   with LORAM and at $E000-$FFFF with HIRAM, RAM everywhere else.  Kept with
   pport.data_read.  An opcode fetch's kind is the read kind shifted right
   by two. */
extern uint16_t mem_memmap_read_kind[16];

/* Memories, allocated for the life of the program. */
extern uint8_t mem_ram[0x10000];
/* Bank (0-3) the VIC-II sees; the CPU's zero-page stores look at it. */
extern int mem_vbank;
extern uint8_t mem_chargen_rom[0x1000];
extern uint8_t mem_color_ram[0x400];
/* The ROM loader fills these. */
extern uint8_t c64memrom_kernal64_rom[0x2000];
extern uint8_t c64memrom_kernal64_trap_rom[0x2000];
extern uint8_t c64memrom_basic64_rom[0x2000];

/* Pointers handed to the VIC-II (both colour pointers see the same bytes). */
extern uint8_t *mem_chargen_rom_ptr;
extern uint8_t *mem_color_ram_cpu;
extern uint8_t *mem_color_ram_vicii;

/* Current table selections used by the CPU loop, indexed by address >> 8
   (0..256).  _mem_read_base_tab_ptr[page] + addr is the byte for a direct
   read (null: none); mem_read_limit_tab_ptr[page] is start << 16 | limit. */
extern mem_read_func_ptr_t _mem_read_tab_ptr;
extern mem_store_func_ptr_t _mem_write_tab_ptr;
extern mem_read_func_ptr_t _mem_read_tab_ptr_dummy;
extern mem_store_func_ptr_t _mem_write_tab_ptr_dummy;
extern uint8_t **_mem_read_base_tab_ptr;
extern uint32_t *mem_read_limit_tab_ptr;

/* Current configuration 0-31. */
extern int mem_config;

/* --- Access operations --- */
void mem_pla_config_changed(void);
uint8_t mem_read(uint16_t addr);
void mem_store(uint16_t addr, uint8_t value);
uint8_t mem_read_without_cart(uint16_t addr);
void mem_store_without_cart(uint16_t addr, uint8_t value);
void mem_store_all_ram(uint16_t addr, uint8_t value);
uint8_t mem_dma_read(uint16_t addr);
void mem_dma_store(uint16_t addr, uint8_t value);
uint8_t mem_ram_read(uint16_t addr);
void mem_ram_store(uint16_t addr, uint8_t value);
void mem_ram_store_ff(uint16_t addr, uint8_t value);
int mem_get_config(void);
void mem_set_vbank(int new_vbank);
void mem_set_tape_sense(int value);
void mem_set_tape_write_in(int value);
void mem_set_tape_motor_in(int value);
void mem_toggle_watchpoints(int flag, void *context);
void mem_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit);
void mem_powerup(void);
void mem_get_basic_text(uint16_t *start, uint16_t *end);
void mem_set_basic_text(uint16_t start, uint16_t end);
uint8_t mem_screen_peek(uint16_t addr);
void mem_inject(uint32_t addr, uint8_t value);
void mem_inject_key(uint16_t addr, uint8_t value);
int mem_rom_trap_allowed(uint16_t addr);
void mem_get_screen_parameter(uint16_t *base, uint8_t *rows, uint8_t *columns, int *bank);
// Whether the screen editor flashes its cursor (waits for input).
int mem_cursor_blinking(void);
void mem_get_cursor_parameter(uint16_t *screen_addr, uint8_t *cursor_column,
                              uint8_t *line_length, int *blinking);
void mem_colorram_save(uint8_t *buffer);
void mem_colorram_restore(const uint8_t *buffer);

/* Page handlers placed in the tables. */
uint8_t mem_zero_read(uint16_t addr);
void mem_zero_store(uint16_t addr, uint8_t value);
uint8_t mem_void_read(uint16_t addr);
void mem_void_store(uint16_t addr, uint8_t value);
uint8_t mem_chargen_read(uint16_t addr);
uint8_t mem_colorram_read(uint16_t addr);
void mem_colorram_store(uint16_t addr, uint8_t value);
uint8_t mem_read_watch(uint16_t addr);
void mem_store_watch(uint16_t addr, uint8_t value);
uint8_t mem_zero_read_watch(uint16_t addr);
void mem_zero_store_watch(uint16_t addr, uint8_t value);

/* ROM page handlers and ROM access of the ROM loader. */
uint8_t kernal_rom_read(uint16_t addr);
uint8_t basic_rom_read(uint16_t addr);

/* --- Table construction --- */
void mem_initialize_memory(void);
void mem_read_tab_set(unsigned int config, unsigned int page, mem_read_func_t func);
void mem_store_tab_set(unsigned int config, unsigned int page, mem_store_func_t func);
void mem_read_base_set(unsigned int config, unsigned int page, uint8_t *base);
void mem_read_base_add(unsigned int config, unsigned int page, uint8_t *buffer);
void mem_read_limit_set(unsigned int config, unsigned int page, uint32_t limit);
void mem_limit_init(uint32_t mem_read_limit_tab[NUM_CONFIGS][MEM_TAB_ENTRIES]);
void mem_limit_plus60k_init(uint32_t mem_read_limit_tab[NUM_CONFIGS][MEM_TAB_ENTRIES]);
void mem_limit_256k_init(uint32_t mem_read_limit_tab[NUM_CONFIGS][MEM_TAB_ENTRIES]);
void mem_limit_max_init(uint32_t mem_read_limit_tab[NUM_CONFIGS][MEM_TAB_ENTRIES]);

/* Table access for tests and the monitor: rows of the built tables. */
mem_read_func_t mem_get_read_tab(unsigned int config, unsigned int page);
mem_store_func_t mem_get_store_tab(unsigned int vbank, unsigned int config, unsigned int page);
uint8_t *mem_get_read_base_tab(unsigned int config, unsigned int page);
uint32_t mem_get_read_limit_tab(unsigned int config, unsigned int page);

/* --- Monitor access --- */
struct monitor_ioreg_s;
const char **mem_bank_list(void);
const int *mem_bank_list_nos(void);
int mem_bank_from_name(const char *name);
int mem_bank_index_from_bank(int bank);
int mem_bank_flags_from_bank(int bank);
uint8_t mem_bank_read(int bank, uint16_t addr, void *context);
uint8_t mem_bank_peek(int bank, uint16_t addr, void *context);
uint8_t mem_peek_with_config(int config, uint16_t addr, void *context);
void mem_bank_write(int bank, uint16_t addr, uint8_t byte, void *context);
void mem_bank_poke(int bank, uint16_t addr, uint8_t byte, void *context);
uint8_t mem_io_read(uint16_t addr);
uint8_t mem_io_peek(uint16_t addr);
void mem_io_store(uint16_t addr, uint8_t value);
struct monitor_ioreg_s *mem_ioreg_list_get(void *context);

#endif
