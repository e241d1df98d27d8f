// The processor of a true drive unit: an NMOS 6502 for the Commodore drives,
// a Rockwell R65C02 for the CMD drives. Both share one context record and
// life cycle; the drive core runs them up to the machine's clock.
#pragma once

#include <cstdint>

#include "c64/cpu/mos6510.h"

struct alarm_context_s;
struct drive_unit_context_s;
struct interrupt_status_s;
struct monitor_interface_s;
struct snapshot_s;

typedef mos6510_regs_t r65c02_regs_t;

typedef struct drivecpu_context_s {
    int rmw_flag;                 // never set: the CPUs make the extra access themselves
    uint8_t bus_value;            // last byte on the drive's data bus
    struct interrupt_status_s *int_status;
    struct alarm_context_s *alarm_context;
    struct monitor_interface_s *monitor_interface;
    uint64_t last_clk;            // main clock up to which the CPU has run
    uint64_t last_exc_cycles;
    uint64_t stop_clk;            // unit clock up to which the CPU must run
    uint64_t cycle_accum;         // fraction (16 bits) of the clock conversion
    uint8_t *fetch_base;          // direct opcode fetch while start <= PC < limit
    uint32_t fetch_start;
    uint32_t fetch_limit;
    uint8_t fetch_bus;            // the window is ROM: a fetch leaves its last byte on the bus
    uint32_t last_opcode_info;    // opcode and interrupt-delay bits
    uint32_t last_opcode_addr;
    int is_jammed;
    uint8_t jam_opcode;
    mos6510_regs_t regs;
    r65c02_regs_t regs_65c02;
    uint8_t *page_one;            // the unit's RAM page $01
    int monspace;
    char *snap_module_name;       // "DRIVECPU%u"
    char *identification_string;  // "DRIVE#%u"
} drivecpu_context_t;

// NMOS 6502.
void drivecpu_setup_context(struct drive_unit_context_s *unit, int first);
void drivecpu_init(struct drive_unit_context_s *unit);
void drivecpu_reset(struct drive_unit_context_s *unit);
void drivecpu_reset_clk(struct drive_unit_context_s *unit);
void drivecpu_trigger_reset_by_index(unsigned int dnr);
void drivecpu_set_overflow(struct drive_unit_context_s *unit);
void drive_cpu_wake_up(struct drive_unit_context_s *unit);
void drivecpu_sleep(struct drive_unit_context_s *unit);
void drivecpu_shutdown(struct drive_unit_context_s *unit);
void drivecpu_execute(struct drive_unit_context_s *unit, uint64_t clk_value);
void drivecpu_jam(struct drive_unit_context_s *unit);
void drivecpu_pc_changed(void *context);
int drivecpu_snapshot_write_module(struct drive_unit_context_s *unit, struct snapshot_s *s);
int drivecpu_snapshot_read_module(struct drive_unit_context_s *unit, struct snapshot_s *s);

// Rockwell R65C02.
void drivecpu65c02_setup_context(struct drive_unit_context_s *unit, int first);
void drivecpu65c02_init(struct drive_unit_context_s *unit);
void drivecpu65c02_reset(struct drive_unit_context_s *unit);
void drivecpu65c02_reset_clk(struct drive_unit_context_s *unit);
void drivecpu65c02_trigger_reset_by_index(unsigned int dnr);
void drivecpu65c02_wake_up(struct drive_unit_context_s *unit);
void drivecpu65c02_sleep(struct drive_unit_context_s *unit);
void drivecpu65c02_shutdown(struct drive_unit_context_s *unit);
void drivecpu65c02_execute(struct drive_unit_context_s *unit, uint64_t clk_value);
void drivecpu65c02_pc_changed(void *context);
int drivecpu65c02_snapshot_write_module(struct drive_unit_context_s *unit, struct snapshot_s *s);
int drivecpu65c02_snapshot_read_module(struct drive_unit_context_s *unit, struct snapshot_s *s);
