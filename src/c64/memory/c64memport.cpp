/*
 * c64memport.cpp - The 6510 on-chip port at $00/$01: direction and data
 * registers, the pins it computes, the cassette lines it drives and the
 * retained charge of the unconnected bits, which fades away after a while.
 */

#include <cstdint>
#include <cstring>

#include "c64/bus/c64export.h"
#include "c64/memory/c64mem_deps.h"
#include "c64/memory/c64mem_internal.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "framework/core/lib.h"
#include "framework/machine/machine.h"

cpu_port_t pport;

/* Tape input levels (non-zero: the line pulls the port bit low). */
static int tape_sense;
static int tape_write_in;
static int tape_motor_in;

/* Last levels driven to the tape port; 255 makes the first update report. */
static uint8_t old_port_write_bit = 0xff;
static uint8_t old_port_sense_out = 0xff;
static uint8_t old_port_motor = 0xff;

/* Bits 6 and 7 lose their charge after 350000-420000 cycles, bits 3-5 of a
   board that leaves them floating after 1500000-1800000 cycles. */
static const uint64_t FADE_HIGH_BASE = 350000;
static const unsigned int FADE_HIGH_SPREAD = 70000;
static const uint64_t FADE_LOW_BASE = 1500000;
static const unsigned int FADE_LOW_SPREAD = 300000;

static uint64_t fade_deadline(int bit)
{
    if (bit >= 6) {
        return maincpu_clock + lib_unsigned_rand(0, FADE_HIGH_SPREAD) + FADE_HIGH_BASE;
    }
    return maincpu_clock + lib_unsigned_rand(0, FADE_LOW_SPREAD) + FADE_LOW_BASE;
}

/* The bits that hold a charge on this board. */
static int first_fading_bit(void)
{
    return mem_board_type == 2 ? 3 : 6;
}

static constexpr uint16_t read_kind(unsigned int pins, unsigned int region)
{
    if (region == 0xd) {
        return 0x100;
    }
    if (((region == 0xa || region == 0xb) && (pins & 1)) || ((region == 0xe || region == 0xf) && (pins & 2))) {
        return 0x20;
    }
    return 0x04;
}

/* Read kinds by the pins; an execute is the read kind two bits down. */
static constexpr struct read_kind_table {
    uint16_t read[4][16];
    constexpr read_kind_table() : read()
    {
        for (unsigned int pins = 0; pins < 4; pins++) {
            for (unsigned int region = 0; region < 16; region++) {
                read[pins][region] = read_kind(pins, region);
            }
        }
    }
} read_kinds;

/* For the pins of a cleared port (both low). */
uint16_t mem_memmap_read_kind[16] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0x100, 4, 4};

static void memmap_read_kind_update(void)
{
    std::memcpy(mem_memmap_read_kind, read_kinds.read[pport.data_read & 3], sizeof mem_memmap_read_kind);
}

void mem_port_clear(void)
{
    pport = cpu_port_t{};
    memmap_read_kind_update();
}

static void port_pins(int sense, int write_in, int motor_in, int caps_sense, uint8_t pullup)
{
    pport.data_out = (uint8_t)((pport.data_out & ~pport.direction) | (pport.data & pport.direction));
    uint8_t value = (uint8_t)((pport.data_out | pullup) & (pport.data | ~pport.direction));

    if (!caps_sense && (pullup & 0x40)) {
        value &= (uint8_t)~0x40;
    }
    if (!(pport.direction & 0x20)) {
        value &= (uint8_t)~0x20;
    }
    if (sense && !(pport.direction & 0x10)) {
        value &= (uint8_t)~0x10;
    }
    if (write_in && !(pport.direction & 0x08)) {
        value &= (uint8_t)~0x08;
    }
    if (motor_in && !(pport.direction & 0x20)) {
        value &= (uint8_t)~0x20;
    }
    pport.data_read = value;
    memmap_read_kind_update();

    bool drive_tape = mem_board_type != 2;

    uint8_t motor = pport.data & pport.direction & 0x20;
    if (motor != old_port_motor) {
        old_port_motor = motor;
        if (drive_tape) {
            tapeport_set_motor(0, motor == 0);
        }
    }
    uint8_t write_bit = (uint8_t)((pport.data | ~pport.direction) & 0x08);
    if (write_bit != old_port_write_bit) {
        old_port_write_bit = write_bit;
        if (drive_tape) {
            tapeport_toggle_write_bit(0, write_bit);
        }
    }
    uint8_t sense_out = pport.data & pport.direction & 0x10;
    if (sense_out != old_port_sense_out) {
        old_port_sense_out = sense_out;
        if (drive_tape) {
            tapeport_set_sense_out(0, sense_out ? 0 : 1);
        }
    }
    pport.direction_read = pport.direction;
}

void mem_port_update(void)
{
    if (mem_board_type == 2) {
        port_pins(1, 1, 1, 1, 0x07);
    } else {
        port_pins(tape_sense, tape_write_in, tape_motor_in, 1, 0x17);
    }
}

void mem_pla_config_changed(void)
{
    mem_config = ((pport.data | ~pport.direction) & 7) | (export_lines.exrom ? 8 : 0)
                 | (export_lines.game ? 16 : 0);
    mem_port_update();
    mem_select_tables();
    maincpu_resync_fetch_window();
}

void mem_set_tape_sense(int value)
{
    tape_sense = value;
    mem_pla_config_changed();
}

void mem_set_tape_write_in(int value)
{
    tape_write_in = value;
    mem_pla_config_changed();
}

void mem_set_tape_motor_in(int value)
{
    tape_motor_in = value;
    mem_pla_config_changed();
}

/* Record an access of the zero-page handlers in the monitor's memory map,
   with the kind the CPU loop has marked for it. */
static void memmap_note_read(uint16_t addr)
{
    if (monitor_memmap_state & 1) {
        if (monitor_memmap_enabled) {
            monitor_memmap_mark(addr, 0x01);
        }
        monitor_memmap_state &= (uint8_t)~1;
    } else if (monitor_memmap_enabled && !(monitor_memmap_state & 2)) {
        monitor_memmap_mark(addr, 0x04);
    }
}

/* Port pins as a read of $01 sees them; with age set, bits whose charge has
   run out lose it for good. */
static uint8_t port_data_value(bool age)
{
    int first = first_fading_bit();
    uint8_t value = pport.data_read;
    for (int bit = first; bit <= 7; bit++) {
        int i = CPU_PORT_FADE_INDEX(bit);
        uint8_t mask = (uint8_t)(1u << bit);
        bool lost = pport.fade_active[i] && pport.fade_clock[i] < maincpu_clock;
        if (lost && age) {
            pport.fade_active[i] = 0;
            pport.fade_value[i] = 0;
        }
        if (!(pport.direction_read & mask)) {
            uint8_t retained = lost ? 0 : (uint8_t)(pport.fade_value[i] & mask);
            value = (uint8_t)((value & ~mask) | retained);
        }
    }
    return value;
}

/* The RAM of page 0: the 64's own, or the bank of an expansion that maps
   its RAM there too (C64 256K, +256K), which its handlers then reach. */
static mem_read_func_t expansion_read;
static mem_store_func_t expansion_store;

uint8_t mem_zero_ram_read(uint16_t addr)
{
    return expansion_read != nullptr ? expansion_read(addr) : mem_ram[addr];
}

void mem_zero_ram_store(uint16_t addr, uint8_t value)
{
    if (expansion_store != nullptr) {
        expansion_store(addr, value);
    } else if (mem_vbank == 0) {
        vicii_ram_store_sync(addr, value);
    } else {
        mem_ram[addr] = value;
    }
}

uint8_t mem_zero_peek(uint16_t addr)
{
    addr &= 0xff;
    switch (addr) {
    case 0:
        return pport.direction_read;
    case 1:
        return port_data_value(false);
    default:
        return mem_zero_ram_read(addr);
    }
}

/* The 64's RAM in page 0, as the bus sees it; the handlers on it are the
   plain machine's and the CPU loop's fast path (zp_read, zp_store). */
struct OwnRam {
    static uint8_t read(uint16_t addr)
    {
        return mem_ram[addr];
    }
    static void store(uint16_t addr, uint8_t value)
    {
        if (mem_vbank == 0) {
            vicii_ram_store_sync(addr, value);
        } else {
            mem_ram[addr] = value;
        }
    }
    /* The cell under the port: the VIC-II catches up before the port's
       change can move the memory map. */
    static void store_under_port(uint16_t addr, uint8_t value)
    {
        if (mem_vbank != 0) {
            mem_ram[addr] = value;
            machine_handle_pending_alarms(maincpu_rmw_active + 1);
        } else {
            vicii_ram_store_sync(addr, value);
        }
    }
};

/* An expansion's bank in page 0; the VIC-II fetches from the expansion's
   RAM, so nothing goes through the 64's RAM. */
struct ExpansionRam {
    static uint8_t read(uint16_t addr)
    {
        return expansion_read(addr);
    }
    static void store(uint16_t addr, uint8_t value)
    {
        expansion_store(addr, value);
    }
    static void store_under_port(uint16_t addr, uint8_t value)
    {
        expansion_store(addr, value);
        machine_handle_pending_alarms(maincpu_rmw_active + 1);
    }
};

template <class Ram>
static inline uint8_t zero_read(uint16_t addr)
{
    addr &= 0xff;
    /* Plain RAM above the port registers while nothing is to be noted. */
    if (addr > 1 && !(monitor_memmap_state & 1) && !monitor_memmap_enabled) {
        return Ram::read(addr);
    }
    memmap_note_read(addr);
    switch (addr) {
    case 0:
        return pport.direction_read;
    case 1:
        return port_data_value(true);
    default:
        return Ram::read(addr);
    }
}

uint8_t mem_zero_read(uint16_t addr)
{
    return zero_read<OwnRam>(addr);
}

static uint8_t zero_read_expansion(uint16_t addr)
{
    return zero_read<ExpansionRam>(addr);
}

static void port_store_direction(uint8_t value)
{
    for (int bit = first_fading_bit(); bit <= 7; bit++) {
        uint8_t mask = (uint8_t)(1u << bit);
        if ((pport.direction & mask) && !(value & mask)) {
            int i = CPU_PORT_FADE_INDEX(bit);
            pport.fade_clock[i] = fade_deadline(bit);
            pport.fade_value[i] = pport.data & mask;
            pport.fade_active[i] = 1;
        }
    }
    if (pport.direction != value) {
        pport.direction = value;
        mem_pla_config_changed();
    }
}

static void port_store_data(uint8_t value)
{
    for (int bit = first_fading_bit(); bit <= 7; bit++) {
        uint8_t mask = (uint8_t)(1u << bit);
        if (pport.direction & mask) {
            int i = CPU_PORT_FADE_INDEX(bit);
            pport.fade_value[i] = value & mask;
            pport.fade_clock[i] = fade_deadline(bit);
            pport.fade_active[i] = 1;
        }
    }
    if (pport.data != value) {
        pport.data = value;
        mem_pla_config_changed();
    }
}

template <class Ram>
static inline void zero_store(uint16_t addr, uint8_t value)
{
    addr &= 0xff;
    if (monitor_memmap_enabled) {
        monitor_memmap_mark(addr, 0x02);
    }
    if (addr > 1) {
        Ram::store(addr, value);
        return;
    }
    /* The RAM cell under the port takes what the VIC-II left on the bus. */
    Ram::store_under_port(addr, vicii_phi1_bus_byte());
    if (addr == 0) {
        port_store_direction(value);
    } else {
        port_store_data(value);
    }
}

void mem_zero_store(uint16_t addr, uint8_t value)
{
    zero_store<OwnRam>(addr, value);
}

static void zero_store_expansion(uint16_t addr, uint8_t value)
{
    zero_store<ExpansionRam>(addr, value);
}

void mem_zero_page_expansion(mem_read_func_t read, mem_store_func_t store)
{
    expansion_read = read;
    expansion_store = store;
    if (read == nullptr) {
        return;
    }
    mem_config_tables_t &t = mem_config_tables;
    for (unsigned int config = 0; config < NUM_CONFIGS; config++) {
        for (unsigned int page : {0u, 0x100u}) {
            t.read[config][page] = zero_read_expansion;
            t.base[config][page] = nullptr;
            for (unsigned int bank = 0; bank < NUM_VBANKS; bank++) {
                t.store[bank][config][page] = zero_store_expansion;
            }
        }
    }
}
