// The life cycle of a drive CPU, the conversion of machine cycles into drive
// cycles and the requests served between two instructions, the same for the
// 6502 and the 65C02.
#include "drive/cpu/drivecpu_internal.h"

#include "c64/cpu/maincpu.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "monitor/monitor.h"
#include "ui/core/ui.h"

namespace {

// A unit that has run this long since its reset skips a long gap instead of
// replaying it.
constexpr uint64_t WAKE_UP_MIN_CLOCK = 934640;

// The row is the CPU kind, 0 for the 6502 and 1 for the 65C02; the column is the unit. A unit set
// up for both kinds in turn has its status in both rows.
interrupt_status_t *int_status_table[2][NUM_DISK_UNITS];

// Called with the unit after the monitor has changed registers, as pc may have moved.
void monitor_after_register_set(void *context)
{
    drivecpu_pc_changed(context);
}

void monitor_after_register_set_65c02(void *context)
{
    drivecpu65c02_pc_changed(context);
}

uint8_t mon_read(int bank, uint16_t addr, void *context)
{
    (void)bank;
    auto *unit = static_cast<drive_unit_context_t *>(context);
    // The high byte picks the handler, so 0x1c01 goes to entry 0x1c. The bank is ignored because
    // this interface offers no bank list.
    return unit->cpu_memory->read_tab_ptr[addr >> 8](unit, addr);
}

uint8_t mon_peek(int bank, uint16_t addr, void *context)
{
    (void)bank;
    auto *unit = static_cast<drive_unit_context_t *>(context);
    // Peeks have a table of their own, separate from the one for real reads.
    return unit->cpu_memory->peek_tab_ptr[addr >> 8](unit, addr);
}

void mon_store(int bank, uint16_t addr, uint8_t value, void *context)
{
    (void)bank;
    auto *unit = static_cast<drive_unit_context_t *>(context);
    unit->cpu_memory->store_tab_ptr[addr >> 8](unit, addr, value);
}

// The monitor switches the watch tables when load or store checkpoints of
// this memspace come or go.
void mon_toggle_watchpoints(int level, void *context)
{
    drive_mem_toggle_watchpoints(level, static_cast<drive_unit_context_t *>(context));
}

// Runs at every setup, not just the first, so a change of kind repoints the registers. The pointer
// for the other kind is set to null.
void fill_monitor_interface(drive_unit_context_t *unit, int kind)
{
    drivecpu_context_t *cpu = unit->cpu;
    monitor_interface_t *mi = cpu->monitor_interface;
    mi->context = unit;
    if (kind == 0) {
        mi->cpu_regs = &cpu->regs;
        mi->cpu_r65c02_regs = nullptr;
        mi->after_register_set = monitor_after_register_set;
    } else {
        mi->cpu_regs = nullptr;
        mi->cpu_r65c02_regs = &cpu->regs_65c02;
        mi->after_register_set = monitor_after_register_set_65c02;
    }
    mi->cpu_65816_regs = nullptr;
    mi->z80_cpu_regs = nullptr;
    mi->dtv_cpu_regs = nullptr;
    mi->h6809_cpu_regs = nullptr;
    mi->int_status = cpu->int_status;
    // A pointer, not a copy, so the monitor sees the clock as it advances.
    mi->clk = unit->clock;
    mi->current_bank = 0;
    mi->current_bank_index = 0;
    mi->mem_bank_list = nullptr;
    mi->mem_bank_list_nos = nullptr;
    mi->mem_bank_from_name = nullptr;
    mi->mem_bank_index_from_bank = nullptr;
    mi->mem_bank_flags_from_bank = nullptr;
    mi->mem_bank_read = mon_read;
    mi->mem_bank_peek = mon_peek;
    mi->mem_peek_config = nullptr;
    mi->mem_bank_write = mon_store;
    mi->mem_bank_poke = mon_store;
    mi->toggle_watchpoints = mon_toggle_watchpoints;
    mi->get_line_cycle = nullptr;
    cpu->monspace = MEMSPACE_DRIVE8 + (int)unit->unit_index;
}

}  // namespace

// The first call allocates the contexts, which drivecpu_common_shutdown frees; later calls keep
// them and only rebind kind, fetch state and monitor interface.
void drivecpu_common_setup(drive_unit_context_t *unit, int first, int kind)
{
    if (first) {
        unit->cpu = static_cast<drivecpu_context_t *>(lib_calloc(1, sizeof(drivecpu_context_t)));
        unit->cpu_memory = static_cast<drivecpu_memory_t *>(lib_calloc(1, sizeof(drivecpu_memory_t)));
        unit->cpu->int_status = interrupt_status_new();
        interrupt_status_init(unit->cpu->int_status, &unit->cpu->last_opcode_info);
    }
    drivecpu_context_t *cpu = unit->cpu;
    int_status_table[kind][unit->unit_index & 3] = cpu->int_status;
    cpu->rmw_flag = 0;
    drivecpu_invalidate_fetch(cpu);
    // While this is null, push and pull go through the page handlers.
    cpu->page_one = nullptr;
    if (first) {
        // Unit 1 gets "DRIVECPU1" and "DRIVE#9".
        cpu->snap_module_name = lib_msprintf("DRIVECPU%u", unit->unit_index);
        cpu->identification_string = lib_msprintf("DRIVE#%u", unit->unit_index + 8);
        cpu->monitor_interface = monitor_interface_new();
    }
    fill_monitor_interface(unit, kind);
    if (first) {
        // Comes after the identification string, which it takes as its name.
        cpu->alarm_context = alarm_context_new(cpu->identification_string);
    }
}

void drivecpu_common_reset_clk(drive_unit_context_t *unit)
{
    drivecpu_context_t *cpu = unit->cpu;
    // Starts counting from the present machine clock, so time before the reset is not converted
    // into drive cycles.
    cpu->last_clk = maincpu_clock;
    cpu->last_exc_cycles = 0;
    cpu->stop_clk = 0;
}

void drivecpu_common_reset(drive_unit_context_t *unit)
{
    drivecpu_context_t *cpu = unit->cpu;
    *unit->clock = 0;
    drivecpu_common_reset_clk(unit);
    // A pending monitor request is remembered and raised again, so that resetting the status does
    // not lose it.
    bool monitor = (cpu->int_status->pending_flags & INTERRUPT_FLAG_MONITOR) != 0;
    interrupt_status_reset(cpu->int_status);
    if (monitor) {
        interrupt_monitor_trap_on(cpu->int_status);
    }
    // This only posts the request, and does so after the status reset; reset_sequence does the
    // work when drivecpu_common_finish_requests finds the flag.
    interrupt_trigger_reset(cpu->int_status, *unit->clock);
}

void drivecpu_common_wake_up(drive_unit_context_t *unit)
{
    drivecpu_context_t *cpu = unit->cpu;
    // The first comparison keeps the unsigned subtraction from wrapping when last_clk is ahead of
    // the machine clock.
    if (maincpu_clock > cpu->last_clk && maincpu_clock - cpu->last_clk >= DRIVECPU_WAKE_UP_GAP
        && *unit->clock >= WAKE_UP_MIN_CLOCK) {
        log_message(unit->log, "Skipping cycles.");
        cpu->last_clk = maincpu_clock;
    }
}

void drivecpu_common_convert(drive_unit_context_t *unit, uint64_t clk_value)
{
    drivecpu_context_t *cpu = unit->cpu;
    drivecpu_common_wake_up(unit);
    // Wake-up may just have moved last_clk past clk_value; returning here keeps n from wrapping to
    // a huge count.
    if (cpu->last_clk >= clk_value) {
        return;
    }
    uint64_t n = clk_value - cpu->last_clk;
    int64_t factor = unit->cpu_memory->sync_factor;
    while (n > 0) {
        // Long spans are split: twice the chunk size plus 5 cycles is converted as two full chunks
        // and one of 5.
        uint64_t k = n < DRIVECPU_CONVERT_CHUNK ? n : DRIVECPU_CONVERT_CHUNK;
        drivecpu_convert_cycles(cpu, k, factor);
        n -= k;
    }
}

namespace {

void reset_sequence(drivecpu_run_t &x, int kind)
{
    drive_unit_context_t *unit = x.unit;
    interrupt_status_t *ist = x.ist;
    // The 65C02 acknowledges the reset before its status is cleared, the 6502 near the end of the
    // device resets.
    if (kind != 0) {
        interrupt_ack_reset(ist);
    }
    log_message(unit->log, "RESET.");
    ui_display_reset((int)unit->unit_index + 8, 0);
    bool monitor = (ist->pending_flags & INTERRUPT_FLAG_MONITOR) != 0;
    interrupt_status_reset(ist);
    // The clock starts again; what was left to run stays to run. (After
    // drivecpu_reset the clock was 0, so stop_clk stays as it was.)
    uint64_t left = x.cpu->stop_clk > *x.clk ? x.cpu->stop_clk - *x.clk : 0;
    // With stop_clk 1000 and the clock at 400, 600 is kept; the clock restarts at 6, so the
    // reset's own cycles count against it. A stop already passed gives 0.
    x.cpu->stop_clk = left;
    *x.clk = 6;
    for (drive_t *d : unit->drives) {
        if (d != nullptr) {
            drive_rotation_reset(d);
        }
    }
    machine_drive_reset(unit);
    if (monitor) {
        interrupt_monitor_trap_on(ist);
    }
    if (kind == 0) {
        interrupt_ack_reset(ist);
    }
    drivecpu_invalidate_fetch(x.cpu);
    x.r->p |= P_INTERRUPT;
    x.cpu->is_jammed = 0;
    // The vector is read after the machine's reset and the fetch invalidation, so it comes from
    // the memory map then in force.
    uint32_t pc = dc_read(x, 0xfffc);
    pc |= (uint32_t)dc_read(x, 0xfffd) << 8;
    x.r->pc = pc;
    drivecpu_refresh_fetch(x.cpu, x.mem, pc);
}

void monitor_and_dma(drivecpu_run_t &x, uint32_t flags)
{
    if (flags & INTERRUPT_FLAG_MONITOR) {
        // The mask selects the checks: 0x04 for stepping, 0x01 for breakpoints, 0x02 for
        // watchpoints. All of them use the pc taken before the monitor could open.
        int mask = monitor_mask[x.cpu->monspace];
        uint32_t pc = x.r->pc;
        if (mask & 0x04) {
            monitor_step_check(pc);
        }
        if ((mask & 0x01) && monitor_check_breakpoints(x.cpu->monspace, (uint16_t)pc)) {
            monitor_open(x.cpu->monspace);
        }
        if (mask & 0x02) {
            monitor_check_watchpoints(x.cpu->last_opcode_addr, pc);
        }
    }
    if (flags & INTERRUPT_FLAG_DMA) {
        interrupt_ack_dma(x.ist);
    }
}

}  // namespace

void drivecpu_common_finish_requests(drivecpu_run_t &x, uint32_t flags, int kind)
{
    interrupt_status_t *ist = x.ist;
    if (flags & INTERRUPT_FLAG_TRAP) {
        interrupt_run_traps(ist, (uint16_t)x.r->pc);
    }
    // Tests the live flags rather than the flags argument, so a reset requested by a trap just run
    // is served at once.
    if (ist->pending_flags & INTERRUPT_FLAG_RESET) {
        reset_sequence(x, kind);
    }
    monitor_and_dma(x, flags);
    // Drops a pending mark whose IRQ line is no longer active; with both bits set it stays.
    if ((ist->pending_flags & (INTERRUPT_FLAG_IRQ_PENDING | INTERRUPT_FLAG_IRQ))
        == INTERRUPT_FLAG_IRQ_PENDING) {
        ist->pending_flags &= ~INTERRUPT_FLAG_IRQ_PENDING;
    }
    drivecpu_dispatch_alarms(x);
}

// Returns false and changes nothing unless pc is at the trap address. Otherwise it moves pc to the
// target, and idle method 2 also skips time.
bool drivecpu_common_idle_trap(drivecpu_run_t &x)
{
    drive_unit_context_t *unit = x.unit;
    if (x.r->pc != unit->idle_trap_address) {
        return false;
    }
    x.r->pc = unit->idle_trap_target & 0xffff;
    drivecpu_refresh_fetch(x.cpu, x.mem, x.r->pc);
    if (unit->idle_method == 2) {
        uint64_t to = x.cpu->stop_clk;
        uint64_t alarm = alarm_context_next_pending_clk(x.cpu->alarm_context);
        // The skip stops at the nearer of the two: clock 100, stop 500 and an alarm at 300 give
        // 300, so no alarm is jumped over. The clock is not moved backwards.
        if (alarm < to) {
            to = alarm;
        }
        if (to > *x.clk) {
            *x.clk = to;
        }
    }
    return true;
}

void drivecpu_trigger_reset_in_table(int kind, unsigned int dnr)
{
    // A unit out of range, or one not set up for this kind, is ignored. kind itself is not checked
    // and must be 0 or 1.
    if (dnr >= NUM_DISK_UNITS || int_status_table[kind][dnr] == nullptr
        || drive_unit_context[dnr] == nullptr) {
        return;
    }
    interrupt_trigger_reset(int_status_table[kind][dnr], *drive_unit_context[dnr]->clock + 1);
}

void drivecpu_common_shutdown(drive_unit_context_t *unit)
{
    drivecpu_context_t *cpu = unit->cpu;
    if (cpu == nullptr) {
        return;
    }
    // Both rows are cleared, as the unit may have run as either kind, and a stale entry would let
    // a later reset request reach freed memory.
    for (auto &row : int_status_table) {
        if (row[unit->unit_index & 3] == cpu->int_status) {
            row[unit->unit_index & 3] = nullptr;
        }
    }
    if (cpu->alarm_context != nullptr) {
        alarm_context_destroy(cpu->alarm_context);
    }
    monitor_interface_destroy(cpu->monitor_interface);
    interrupt_status_destroy(cpu->int_status);
    lib_free(cpu->snap_module_name);
    lib_free(cpu->identification_string);
    machine_drive_shutdown(unit);
    lib_free(unit->cpu_memory);
    lib_free(cpu);
    // With the pointer null, a second shutdown returns at the check on top.
    unit->cpu = nullptr;
    unit->cpu_memory = nullptr;
}
