// The 6502 of a drive unit: its context and the operations the drive core calls.
#pragma once

#include <cstdint>

#include "c64/mos6510.h"
#include "drive/drive.h"

// Holds the state a drive CPU keeps between calls and declares the operations on it, each of which
// takes the owning drive unit and not this context. The caller advances the CPU by passing
// drivecpu_execute a clock value, so registers, clock marks and the fetch window persist here from
// one call to the next.
struct alarm_context_s;
struct interrupt_status_s;
struct monitor_interface_s;
struct snapshot_s;

typedef struct drivecpu_context_s {
    int rmw_flag;
    uint8_t bus_value;
    struct interrupt_status_s *int_status;
    struct alarm_context_s *alarm_context;
    struct monitor_interface_s *monitor_interface;
    uint64_t last_clk;
    uint64_t last_exc_cycles;
    uint64_t stop_clk;
    uint64_t cycle_accum;
    // Base, start and limit describe one window for direct fetches and have to change together; a
    // program counter moved from outside calls for a refresh.
    uint8_t *fetch_base;
    uint32_t fetch_start;
    uint32_t fetch_limit;
    uint32_t last_opcode_info;
    uint32_t last_opcode_addr;
    int is_jammed;
    uint8_t jam_opcode;
    mos6510_regs_t regs;
    uint8_t *page_one;
    int monspace;
    char *snap_module_name;
    char *identification_string;
} drivecpu_context_t;

void drivecpu_setup_context(drive_unit_context_t *unit, int first);
void drivecpu_init(drive_unit_context_t *unit);
void drivecpu_reset(drive_unit_context_t *unit);
void drivecpu_reset_clk(drive_unit_context_t *unit);
void drivecpu_set_overflow(drive_unit_context_t *unit);
void drive_cpu_wake_up(drive_unit_context_t *unit);
void drivecpu_sleep(drive_unit_context_t *unit);
void drivecpu_shutdown(drive_unit_context_t *unit);
void drivecpu_execute(drive_unit_context_t *unit, uint64_t clk_value);
void drivecpu_pc_changed(drive_unit_context_t *unit);
int drivecpu_snapshot_write_module(drive_unit_context_t *unit, struct snapshot_s *s);
int drivecpu_snapshot_read_module(drive_unit_context_t *unit, struct snapshot_s *s);
