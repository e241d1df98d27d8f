// The Z80 interpreter's loop: alarms, interrupts, traps, reset and monitor
// hooks between instructions, the interrupt-enable pipeline, HALT, and the
// bus seen from the Z80 (machine address = Z80 address + $1000).
#include "cart/cpm/z80.h"

#include "c64/memory/mem.h"
#include "cart/cpm/cpmcart.h"
#include "cart/cpm/z80_internal.h"
#include "framework/core/alarm.h"
#include "framework/host/archdep.h"
#include "framework/core/interrupt.h"
#include "framework/core/log.h"
#include "monitor/monitor.h"

// Interprets Z80 code in passes that drive the main CPU's clock, alarms and interrupt status. Both
// entry points copy z80_regs into the working state `z80`, repeat pass() while the Z80 owns the
// bus, and copy the registers back. Inside the loop z80_regs is stale, so calls to traps and the
// monitor are wrapped in export_regs and import_regs. Memory is reached through a replaceable pair
// of bus functions, and time is counted in T-states, two to a machine cycle.
z80_cpu_t z80;
uint8_t z80_sz53p[256];
uint8_t z80_daa_a[2048];
uint8_t z80_daa_f[2048];

namespace {

constexpr int MASK_EXEC = 1, MASK_LOAD_STORE = 2, MASK_STEP = 4;

void build_daa(void)
{
    // The index holds A in bits 0 to 7, carry in bit 8, half-carry in bit 9 and subtract in bit
    // 10.
    for (int index = 0; index < 2048; ++index) {
        uint8_t a = (uint8_t)index;
        bool c = index & 0x100, h = index & 0x200, n = index & 0x400;
        uint8_t correction = 0;
        bool new_c = c;
        // Both tests use the uncorrected A. For 0x9a with no flags set, each digit needs
        // correcting, so 0x66 is added: the result is 0x00 with carry and half-carry set.
        if (h || (a & 0x0f) > 9) {
            correction |= 0x06;
        }
        if (c || a > 0x99) {
            correction |= 0x60;
            new_c = true;
        }
        uint8_t result = n ? (uint8_t)(a - correction) : (uint8_t)(a + correction);
        // Taking 6 from the low digit borrows only when the digit is below 6; adding 6 carries
        // only when it is above 9.
        bool new_h = n ? (h && (a & 0x0f) < 6) : (a & 0x0f) > 9;
        z80_daa_a[index] = result;
        z80_daa_f[index] = (uint8_t)(z80_sz53p[result] | (new_c ? Z80_C : 0) | (new_h ? Z80_H : 0)
                                     | (n ? Z80_N : 0));
    }
}

struct tables_t {
    tables_t()
    {
        for (int v = 0; v < 256; ++v) {
            int bits = __builtin_popcount((unsigned)v);
            // PV marks even parity: 0x03 sets it and 0x07 does not. Zero has no bits set, which
            // counts as even, so it gets both Z and PV.
            z80_sz53p[v] = (uint8_t)((v & (Z80_S | Z80_F5 | Z80_F3)) | (v == 0 ? Z80_Z : 0)
                                     | ((bits & 1) == 0 ? Z80_PV : 0));
        }
        // Must follow the loop, since the DAA flags are looked up in z80_sz53p.
        build_daa();
    }
};
const tables_t tables;

void import_regs(void)
{
    const z80_regs_t &r = z80_regs;
    z80.a = (uint8_t)(r.reg_af >> 8), z80.f = (uint8_t)r.reg_af;
    z80.b = (uint8_t)(r.reg_bc >> 8), z80.c = (uint8_t)r.reg_bc;
    z80.d = (uint8_t)(r.reg_de >> 8), z80.e = (uint8_t)r.reg_de;
    z80.h = (uint8_t)(r.reg_hl >> 8), z80.l = (uint8_t)r.reg_hl;
    z80.ixh = (uint8_t)(r.reg_ix >> 8), z80.ixl = (uint8_t)r.reg_ix;
    z80.iyh = (uint8_t)(r.reg_iy >> 8), z80.iyl = (uint8_t)r.reg_iy;
    z80.sp = r.reg_sp;
    z80.pc = r.reg_pc;
    z80.i = r.reg_i;
    z80.r = r.reg_r;
    z80.a2 = (uint8_t)(r.reg_af2 >> 8), z80.f2 = (uint8_t)r.reg_af2;
    z80.b2 = (uint8_t)(r.reg_bc2 >> 8), z80.c2 = (uint8_t)r.reg_bc2;
    z80.d2 = (uint8_t)(r.reg_de2 >> 8), z80.e2 = (uint8_t)r.reg_de2;
    z80.h2 = (uint8_t)(r.reg_hl2 >> 8), z80.l2 = (uint8_t)r.reg_hl2;
}

void export_regs(void)
{
    z80_regs_t &r = z80_regs;
    r.reg_af = z80_pair(z80.a, z80.f);
    r.reg_bc = z80_pair(z80.b, z80.c);
    r.reg_de = z80_pair(z80.d, z80.e);
    r.reg_hl = z80_pair(z80.h, z80.l);
    r.reg_ix = z80_pair(z80.ixh, z80.ixl);
    r.reg_iy = z80_pair(z80.iyh, z80.iyl);
    r.reg_sp = z80.sp;
    r.reg_pc = z80.pc;
    r.reg_i = z80.i;
    r.reg_r = z80.r;
    r.reg_af2 = z80_pair(z80.a2, z80.f2);
    r.reg_bc2 = z80_pair(z80.b2, z80.c2);
    r.reg_de2 = z80_pair(z80.d2, z80.e2);
    r.reg_hl2 = z80_pair(z80.h2, z80.l2);
}

void run_alarms(alarm_context_t *alarms)
{
    if (maincpu_clock >= alarms->earliest_clk) {
        alarm_context_dispatch(alarms, maincpu_clock);
    }
}

void push_pc(void)
{
    // The high byte goes to the higher address: with SP $2000 and PC $1234, $12 lands at $1FFF and
    // $34 at $1FFE. SP wraps from 0 to $FFFF.
    z80.sp = (uint16_t)(z80.sp - 1);
    z80_write(z80.sp, (uint8_t)(z80.pc >> 8));
    z80_tick(3);
    z80.sp = (uint16_t)(z80.sp - 1);
    z80_write(z80.sp, (uint8_t)z80.pc);
}

void accept_irq(interrupt_status_t *st)
{
    if (monitor_mask[MEMSPACE_COMPUTER] & MASK_STEP) {
        monitor_step_count_interrupt();
    }
    // Without this, pass() would go on waiting instead of running the handler.
    z80.halt = 0;
    z80_tick(7);
    push_pc();
    z80.iff1 = z80.iff2 = 0;
    // The stages are cleared as well, because pass() copies stage1 into iff1 right after this and
    // would enable interrupts again inside the handler.
    z80.stage1[0] = z80.stage1[1] = z80.stage2[0] = z80.stage2[1] = 0;
    // With the 7 T-states above and 3 in push_pc, mode 1 takes 13 and the vectored path 19. Modes
    // 0 and 2 share that path.
    if (z80.im == 1) {
        z80_tick(3);
        z80.pc = 0x0038;
    } else {
        // nothing drives the data bus: the vector is the big-endian word at I * 256
        uint16_t table = (uint16_t)(z80.i << 8);
        uint8_t hi = z80_read(table);
        z80_tick(3);
        uint8_t lo = z80_read((uint16_t)(table + 1));
        z80_tick(6);
        z80.pc = z80_pair(hi, lo);
    }
    st->pending_flags &= ~INTERRUPT_FLAG_IRQ_PENDING;
    st->irq_hold_clk = INTERRUPT_CLOCK_NONE;
}

void service_monitor(void)
{
    if (monitor_mask[MEMSPACE_COMPUTER] & MASK_STEP) {
        export_regs();
        monitor_step_check(z80.pc);
        import_regs();
    }
    if (monitor_mask[MEMSPACE_COMPUTER] & MASK_EXEC) {
        export_regs();
        if (monitor_check_breakpoints(MEMSPACE_COMPUTER, z80.pc)) {
            monitor_open(MEMSPACE_COMPUTER);
        }
        // The monitor works on z80_regs, so changes made there, such as a new PC, take effect only
        // through this import.
        import_regs();
    }
    if (monitor_mask[MEMSPACE_COMPUTER] & MASK_LOAD_STORE) {
        export_regs();
        monitor_watch_rebase(MEMSPACE_COMPUTER, Z80_ADDRESS_OFFSET);
        monitor_check_watchpoints(z80.instruction_address, z80.pc);
        import_regs();
    }
}

void service_requests(interrupt_status_t *st, alarm_context_t *alarms)
{
    uint32_t flags = st->pending_flags;
    // With iff1 clear the request is left pending and is looked at again in the next pass.
    if ((flags & INTERRUPT_FLAG_IRQ) && z80.iff1) {
        accept_irq(st);
    }
    if (flags & INTERRUPT_FLAG_TRAP) {
        export_regs();
        interrupt_run_traps(st, z80.pc);
        import_regs();
        // `flags` was read before the traps ran, so a reset requested by a trap has to be merged
        // in to be served in this pass.
        flags |= st->pending_flags & INTERRUPT_FLAG_RESET;
    }
    if (flags & INTERRUPT_FLAG_RESET) {
        maincpu_reset();
        interrupt_ack_reset(st);
    }
    if (st->pending_flags & INTERRUPT_FLAG_MONITOR) {
        service_monitor();
    }
    // Accepting an interrupt advances the clock, so more alarms may be due by now.
    run_alarms(alarms);
}

// One instruction, with the DD/FD prefixes it carries.
void step(void)
{
    // Taken before any prefix is skipped, so watchpoint checks get the start of the whole
    // instruction.
    z80.instruction_address = z80.pc;
    for (;;) {
        uint8_t op = z80_read(z80.pc);
        uint8_t b1 = z80_read((uint16_t)(z80.pc + 1));
        uint8_t b2 = z80_read((uint16_t)(z80.pc + 2));
        uint8_t b3 = z80_read((uint16_t)(z80.pc + 3));
        if (monitor_mask[MEMSPACE_COMPUTER] & MASK_LOAD_STORE) {
            monitor_watch_drop_loads(MEMSPACE_COMPUTER);
        }
        if (op == 0xdd || op == 0xfd) {
            z80_tick(4);
            z80.pc = (uint16_t)(z80.pc + 1);
            if (z80.index_mode != 0) {
                return;  // a second prefix is an instruction of its own
            }
            // 1 stands for DD (IX) and 2 for FD (IY). The loop then fetches again at the byte
            // after the prefix.
            z80.index_mode = op == 0xdd ? 1 : 2;
            continue;
        }
        if (z80.index_mode == 0) {
            z80.last_opcode_info = op;
        }
        z80_execute(op, b1, b2, b3);
        return;
    }
}

void cycle_limit_check(void)
{
    // A limit of 0 means none. The check follows each pass, so the clock may run past the limit by
    // part of an instruction.
    if (maincpu_cycle_limit != 0 && maincpu_clock > maincpu_cycle_limit) {
        log_error(LOG_DEFAULT, "cycle limit reached.");
        archdep_okra_exit(1);
    }
}

}  // namespace

namespace {

z80_bus_t bus = {mem_dma_read, mem_dma_store};

}  // namespace

void z80_set_bus(const z80_bus_t *b)
{
    // A null pointer restores the default bus.
    bus = b != nullptr ? *b : z80_bus_t{mem_dma_read, mem_dma_store};
}

uint8_t z80_read(uint16_t addr)
{
    // The cast wraps the sum at 64 KiB, so Z80 address $F000 reads machine address $0000.
    return bus.read((uint16_t)(addr + Z80_ADDRESS_OFFSET));
}

void z80_write(uint16_t addr, uint8_t value)
{
    bus.store((uint16_t)(addr + Z80_ADDRESS_OFFSET), value);
}

uint64_t z80_clock_advance(uint64_t clk, int t_states)
{
    // The odd T-state is carried over: from remainder 0, 7 T-states give 3 cycles and leave 1, and
    // 3 more then make 4, giving 2 cycles. Dropping it would let the clock fall behind.
    int sum = z80.remainder + t_states;
    z80.remainder = sum & 1;
    return clk + (uint64_t)(sum >> 1);
}

int z80_remainder(void)
{
    return z80.remainder;
}

namespace {

// One pass of the loop: requests, the interrupt-enable pipeline, one
// instruction or a HALT wait, the end of instruction.
inline void pass(interrupt_status_t *st, alarm_context_t *alarms)
{
    // Runs before the flags are tested, so that a request raised by an alarm is served in the same
    // pass.
    run_alarms(alarms);
    if (st->pending_flags & (INTERRUPT_FLAG_IRQ | INTERRUPT_FLAG_TRAP | INTERRUPT_FLAG_RESET
                             | INTERRUPT_FLAG_MONITOR)) {
        service_requests(st, alarms);
        if (!cpmcart_active_cpu) {
            // a trap or the monitor gave the bus back (a snapshot read, the
            // setting): no instruction of the Z80 runs after that
            return;
        }
    }
    // Moves the enable state on by one stage per pass, after the interrupt test above. A value
    // found only in stage2 needs two passes to reach iff1, and the interrupt test sees it in the
    // one after.
    z80.iff1 = z80.stage1[0];
    z80.iff2 = z80.stage1[1];
    z80.stage1[0] = z80.stage2[0];
    z80.stage1[1] = z80.stage2[1];
    if (z80.halt) {
        // Time has to pass during HALT, or no alarm could fall due and raise the interrupt that
        // ends it.
        z80_tick(4);
    } else {
        step();
    }
    st->steal_count = 0;
    // A prefix lasts for one instruction, and step() relies on finding 0 here when it starts.
    z80.index_mode = 0;
    cycle_limit_check();
}

}  // namespace

void z80_mainloop(interrupt_status_t *st, alarm_context_t *alarms)
{
    import_regs();
    // The first pass runs without a test of the flag, which cpmcart_check_run has already made.
    do {
        pass(st, alarms);
    } while (cpmcart_active_cpu);
    export_regs();
}

void z80_run_passes(interrupt_status_t *st, alarm_context_t *alarms, int count)
{
    import_regs();
    for (int i = 0; i < count && cpmcart_active_cpu; ++i) {
        pass(st, alarms);
    }
    export_regs();
}

void z80_reset(void)
{
    z80.pc = 0;
    // Both copies of the PC are cleared, since the next entry to the loop imports z80_regs and
    // would bring the old address back.
    z80_regs.reg_pc = 0;
    z80.iff1 = z80.iff2 = z80.im = 0;
    z80.stage1[0] = z80.stage1[1] = z80.stage2[0] = z80.stage2[1] = 0;
    z80.halt = 0;
}

void z80_get_snapshot_state(z80_snapshot_state_t *s)
{
    *s = {z80.iff1, z80.iff2, z80.im, z80.halt, {z80.stage1[0], z80.stage1[1]},
          {z80.stage2[0], z80.stage2[1]}, z80.last_opcode_info, z80.instruction_address,
          (uint8_t)z80.remainder};
}

void z80_set_snapshot_state(const z80_snapshot_state_t *s)
{
    // Loads the registers that the caller has put in z80_regs. The fields set below are not part
    // of that image and have to be set one by one.
    import_regs();
    z80.iff1 = s->iff1;
    z80.iff2 = s->iff2;
    z80.im = s->im;
    z80.halt = s->halt;
    z80.stage1[0] = s->stage1[0];
    z80.stage1[1] = s->stage1[1];
    z80.stage2[0] = s->stage2[0];
    z80.stage2[1] = s->stage2[1];
    z80.last_opcode_info = s->last_opcode_info;
    z80.instruction_address = s->instruction_address;
    z80.remainder = s->remainder;
}
