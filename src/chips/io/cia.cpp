// CIA core: life cycle, register writes and reads, ports and timer registers.
#include "chips/io/cia_internal.h"

#include "framework/core/interrupt.h"
#include "framework/core/lib.h"

namespace {

// The name is freed right after alarm_new, so this relies on the alarm not keeping the pointer.
// fmt must hold a single %s, for the chip's name.
alarm_t *new_alarm(cia_context_t *cia, alarm_context_t *ac, const char *fmt,
                   alarm_callback_t callback)
{
    char *name = lib_msprintf(fmt, cia->name);
    alarm_t *alarm = alarm_new(ac, name, callback, cia);
    lib_free(name);
    return alarm;
}

void store_pa(cia_context_t *cia)
{
    // Pins set as inputs read high: with PRA $05 and DDRA $0F the port shows $05 | $F0 = $F5.
    uint8_t value = cia->regs[CIA_PRA] | (uint8_t)~cia->regs[CIA_DDRA];
    // The callback runs only when the pins change. A DDRA write can change them as well as a PRA
    // write, which is why both registers end up here.
    if (value != cia->old_pa) {
        cia->store_pa(cia, ciacore_now(cia), value);
        cia->old_pa = value;
    }
}

// The timer is first brought up to clk, so the cycles already past are counted with the old latch;
// the alarm is set again at the end because the latch or counter may have moved the next
// underflow.
void store_timer(cia_context_t *cia, unsigned int reg, uint8_t byte, uint64_t clk)
{
    bool is_a = reg < CIA_TBL;
    cia_timer_t *unit = is_a ? cia->ta : cia->tb;
    if (is_a) {
        ciacore_update_ta(cia, clk);
    } else {
        ciacore_update_tb(cia, clk);
    }
    ciacore_finish_access(cia, clk);
    if ((reg & 1) == 0) {
        unit->latch = (uint16_t)((unit->latch & 0xff00u) | byte);
        // While a load is in progress the counter is following the latch, so the new low byte must
        // reach both.
        if (unit->state & TS_LOAD) {
            unit->counter = (uint16_t)((unit->counter & 0xff00u) | byte);
        }
    } else {
        unit->latch = (uint16_t)((unit->latch & 0x00ffu) | (byte << 8));
        // A high byte write loads the counter unless the timer is running with no load in
        // progress. Stopped with latch $1234, writing $56 makes both latch and counter $5634; a
        // running timer keeps counting and takes the new latch at its next reload.
        if ((unit->state & (TS_LOAD | TS_START)) != TS_START) {
            unit->counter = unit->latch;
        }
    }
    ciatimer_set_alarm(unit);
}

// Translates a control byte into timer state bits. Bits 5 and 6 mean different things in CRA and
// CRB, so the caller decides phi2. $19 with phi2 true gives start, one-shot, force load and PHI2.
uint16_t control_bits(uint8_t byte, bool phi2)
{
    uint16_t bits = 0;
    if (byte & 0x01) {
        bits |= TS_START;
    }
    if (byte & 0x08) {
        bits |= TS_ONESHOT;
    }
    if (byte & 0x10) {
        bits |= TS_FORCE_LOAD;
    }
    if (phi2) {
        bits |= TS_PHI2;
    }
    return bits;
}

// Only these state bits are replaced by a control write; the others carry on from the timer's
// current state.
constexpr uint16_t CONTROL_MASK = TS_START | TS_ONESHOT | TS_FORCE_LOAD | TS_PHI2;

// The common end of a CRA/CRB write: the timer takes its new control bits, the
// register keeps the byte without the force-load strobe, and the PB6/PB7
// outputs follow.
void store_control(cia_context_t *cia, cia_timer_t *timer, unsigned int reg, uint8_t byte, bool phi2,
                   uint64_t clk)
{
    timer->state = (uint16_t)((timer->state & ~CONTROL_MASK) | control_bits(byte, phi2));
    ciatimer_set_alarm(timer);
    cia->regs[reg] = byte & (uint8_t)~0x10;
    if (!ciacore_update_pb_output(cia, clk)) {
        ciacore_finish_access(cia, clk);
    }
}

void store_cra(cia_context_t *cia, uint8_t byte, uint64_t clk)
{
    ciacore_update_ta(cia, clk);
    // The toggle output goes high only when the start bit rises from 0 to 1; writing 1 to a timer
    // already started leaves it alone.
    if ((byte & 1) && !(cia->regs[CIA_CRA] & 1)) {
        cia->ta_toggle = 1;
    }
    // Compared while the register still holds the old byte, which store_control overwrites below.
    // Bit 6 is the serial port's direction.
    if ((byte ^ cia->regs[CIA_CRA]) & 0x40) {
        ciacore_sdr_mode_change(cia, byte, clk);
    }
    store_control(cia, cia->ta, CIA_CRA, byte, !(byte & 0x20), clk);
}

void store_crb(cia_context_t *cia, uint8_t byte, uint64_t clk)
{
    if ((byte & 1) && !(cia->regs[CIA_CRB] & 1)) {
        cia->tb_toggle = 1;
    }
    // Timer A comes first because timer B may be counting its underflows.
    ciacore_update_ta(cia, clk);
    ciacore_update_tb(cia, clk);
    bool phi2;
    // With bit 6 set timer B counts timer A's underflows, so PHI2 counting is off whatever bit 5
    // says: $41 starts the timer without it. Timer A's alarm is set again since B now depends on
    // it.
    if (byte & 0x40) {
        ciatimer_set_alarm(cia->ta);
        phi2 = false;
    } else {
        phi2 = !(byte & 0x20);
    }
    store_control(cia, cia->tb, CIA_CRB, byte, phi2, clk);
}

void store_register(cia_context_t *cia, uint16_t addr, uint8_t byte)
{
    unsigned int reg = addr & 0x0f;
    // The store takes effect write_offset cycles before the current clock: at clock 1000 with the
    // default offset of 1, clk is 999.
    uint64_t clk = ciacore_now(cia) - (uint64_t)(int64_t)cia->write_offset;
    ciacore_dispatch_before(cia, clk);

    switch (reg) {
        case CIA_PRA:
        case CIA_DDRA:
            cia->regs[reg] = byte;
            store_pa(cia);
            ciacore_finish_access(cia, clk);
            break;
        case CIA_PRB:
        case CIA_DDRB:
            cia->regs[reg] = byte;
            ciacore_update_pb_output(cia, clk);
            // Only the data register pulses the PC handshake line; a DDRB write changes the pins
            // without it.
            if (reg == CIA_PRB) {
                cia->pulse_pc(cia, clk);
            }
            ciacore_finish_access(cia, clk);
            break;
        case CIA_TAL:
        case CIA_TAH:
        case CIA_TBL:
        case CIA_TBH:
            store_timer(cia, reg, byte, clk);
            break;
        case CIA_TOD_TEN:
        case CIA_TOD_SEC:
        case CIA_TOD_MIN:
        case CIA_TOD_HR:
            ciacore_tod_store(cia, reg, byte, clk);
            break;
        case CIA_SDR:
            ciacore_sdr_store(cia, byte, clk);
            ciacore_finish_access(cia, clk);
            break;
        case CIA_ICR:
            ciacore_icr_store(cia, clk, byte);
            break;
        case CIA_CRA:
            store_cra(cia, byte, clk);
            break;
        case CIA_CRB:
            store_crb(cia, byte, clk);
            break;
        default:
            break;
    }
}

// Each call updates the counter to its own clk and returns one half; nothing holds the other half.
// A program reading low then high can see a borrow in between: $00 from $0100, then $00 from a
// counter that has since dropped below it.
uint8_t read_timer(cia_context_t *cia, unsigned int reg, uint64_t clk)
{
    bool is_a = reg < CIA_TBL;
    if (is_a) {
        ciacore_update_ta(cia, clk);
    } else {
        ciacore_update_tb(cia, clk);
    }
    ciacore_finish_access(cia, clk);
    uint16_t counter = is_a ? cia->ta->counter : cia->tb->counter;
    return (reg & 1) ? (uint8_t)(counter >> 8) : (uint8_t)(counter & 0xff);
}

uint8_t read_control(cia_context_t *cia, unsigned int reg, uint64_t clk)
{
    bool is_a = reg == CIA_CRA;
    if (is_a) {
        ciacore_update_ta(cia, clk);
    } else {
        ciacore_update_tb(cia, clk);
    }
    ciacore_finish_access(cia, clk);
    const cia_timer_t *unit = is_a ? cia->ta : cia->tb;
    // Bit 0 comes from the timer, not the stored byte, because a one-shot timer stops by itself: a
    // stored $09 reads back as $08 after that.
    return (uint8_t)((cia->regs[reg] & 0xfe) | ((unit->state & TS_START) ? 1 : 0));
}

uint8_t read_register(cia_context_t *cia, unsigned int reg, uint64_t clk)
{
    uint8_t value;
    switch (reg) {
        case CIA_PRA:
            value = cia->read_pa(cia);
            ciacore_finish_access(cia, clk);
            return value;
        case CIA_PRB:
            value = cia->read_pb(cia);
            cia->pulse_pc(cia, clk);
            // Bit 1 of either control register puts that timer's output on PB6 or PB7, in place of
            // the port's own bit.
            if ((cia->regs[CIA_CRA] & 0x02) || (cia->regs[CIA_CRB] & 0x02)) {
                value = ciacore_pb_timer_bits(cia, value, clk);
            }
            ciacore_finish_access(cia, clk);
            return value;
        case CIA_DDRA:
        case CIA_DDRB:
            ciacore_finish_access(cia, clk);
            return cia->regs[reg];
        case CIA_TAL:
        case CIA_TAH:
        case CIA_TBL:
        case CIA_TBH:
            return read_timer(cia, reg, clk);
        case CIA_TOD_TEN:
        case CIA_TOD_SEC:
        case CIA_TOD_MIN:
        case CIA_TOD_HR:
            value = ciacore_tod_read(cia, reg);
            ciacore_finish_access(cia, clk);
            return value;
        case CIA_SDR:
            // The hook runs before the register is returned, so a byte it puts there is the one
            // the CPU reads.
            if (cia->read_sdr) {
                cia->read_sdr(cia);
            }
            ciacore_finish_access(cia, clk);
            return cia->regs[CIA_SDR];
        case CIA_ICR:
            return ciacore_icr_read(cia, clk);
        // With reg limited to 0-15 by the caller, only CRA and CRB are left.
        default:
            return read_control(cia, reg, clk);
    }
}

}  // namespace

void ciacore_setup_context(cia_context_t *cia)
{
    cia->log = LOG_DEFAULT;
    cia->read_clk = 0;
    cia->read_offset = 0;
    cia->last_read = 0;
    cia->write_offset = 1;
    cia->model = CIA_MODEL_6526;
}

// Needs cia->name and the clock pointer in place already, since the log, alarms, interrupt source
// and timers are all built from them. ciacore_reset must follow to set the registers and start the
// idle alarm.
void ciacore_init(cia_context_t *cia, alarm_context_t *alarm_context, interrupt_status_t *int_status)
{
    cia->ta = static_cast<cia_timer_t *>(lib_calloc(1, sizeof(cia_timer_t)));
    cia->tb = static_cast<cia_timer_t *>(lib_calloc(1, sizeof(cia_timer_t)));
    ciatimer_init_table();
    cia->log = log_open(cia->name);

    cia->idle_alarm = new_alarm(cia, alarm_context, "%s_IDLE", ciacore_idle_alarm_handler);
    cia->ta_alarm = new_alarm(cia, alarm_context, "%s_TA", ciacore_ta_alarm_handler);
    cia->tb_alarm = new_alarm(cia, alarm_context, "%s_TB", ciacore_tb_alarm_handler);
    cia->tod_alarm = new_alarm(cia, alarm_context, "%s_TOD", ciacore_tod_alarm_handler);
    cia->sdr_alarm = new_alarm(cia, alarm_context, "%s_SDR", ciacore_sdr_alarm_handler);

    cia->int_num = (uint32_t)interrupt_source_new(int_status, cia->name);

    uint64_t now = ciacore_now(cia);
    // Unlike the alarm names, these strings stay with the timers and are freed in
    // ciacore_shutdown.
    ciatimer_init(cia->ta, lib_msprintf("%s_TA", cia->name), now, cia->ta_alarm);
    ciatimer_init(cia->tb, lib_msprintf("%s_TB", cia->name), now, cia->tb_alarm);

    // Cleared here, so a machine that wants the serial lines has to install its callbacks after
    // this call.
    cia->set_sp = nullptr;
    cia->set_cnt = nullptr;
    cia->sp_in = 1;
    cia->cnt_in = 1;
}

void ciacore_reset(cia_context_t *cia)
{
    uint64_t clk = ciacore_now(cia);

    for (uint8_t &reg : cia->regs) {
        reg = 0;
    }
    cia->icr_read_clk = 0;
    cia->sr_bits = 0;
    cia->read_clk = 0;
    ciatimer_reset(cia->ta, clk);
    ciatimer_reset(cia->tb, clk);

    cia->sp_irq_on_output = 0;
    cia->sdr_pending = 0;
    cia->sdr_pipe = CIA_SDR_PIPE_RESET;
    cia->sp_in = 1;
    cia->cnt_in = 1;
    cia->cnt_out = 1;

    ciacore_tod_reset(cia, clk);

    cia->pipe_clk = 0;
    cia->irq_pipe = 0;
    cia->irq_flags = 0;
    cia->irq_clear_mask = 0;
    cia->irq_new_flags = 0;
    cia->set_int(cia, 0, clk);
    cia->irq_line = 0;

    // $FF is what store_pa computes from cleared registers, so the first store that leaves the
    // pins high makes no callback.
    cia->old_pa = 0xff;
    cia->old_pb = 0xff;
    cia->reset_hook(cia);
    cia->enabled = 1;

    // The timer and serial alarms stay off until a register write needs them; the TOD alarm is
    // left to ciacore_tod_reset above.
    alarm_set(cia->idle_alarm, clk + CIA_IDLE_PERIOD);
    alarm_unset(cia->ta_alarm);
    alarm_unset(cia->tb_alarm);
    alarm_unset(cia->sdr_alarm);
}

void ciacore_disable(cia_context_t *cia)
{
    alarm_unset(cia->idle_alarm);
    alarm_unset(cia->ta_alarm);
    alarm_unset(cia->tb_alarm);
    alarm_unset(cia->tod_alarm);
    alarm_unset(cia->sdr_alarm);
    // The timers' own record of their alarm time must match the alarms just unset.
    cia->ta->alarm_clk = CIA_TIMER_CLOCK_NONE;
    cia->tb->alarm_clk = CIA_TIMER_CLOCK_NONE;
    cia->enabled = 0;
}

// Frees the context itself along with prv and the names, so no pointer to it may be used
// afterwards. The timer names go before the timers that hold them.
void ciacore_shutdown(cia_context_t *cia)
{
    lib_free(cia->prv);
    if (cia->ta) {
        lib_free(cia->ta->name);
    }
    if (cia->tb) {
        lib_free(cia->tb->name);
    }
    lib_free(cia->ta);
    lib_free(cia->tb);
    lib_free(cia->name);
    lib_free(cia);
}

void ciacore_store(cia_context_t *cia, uint16_t addr, uint8_t byte)
{
    if (cia->pre_store) {
        cia->pre_store(cia, addr, byte);
    }
    if (*cia->rmw_flag) {
        // The dummy write of a read-modify-write instruction, one cycle early.
        (*cia->clk_ptr)--;
        // The CPU writes the unmodified value back first, and that is what the preceding
        // ciacore_read left in last_read. For a final write at clock 1000 this one runs at 999, so
        // a register that reacts to writes sees both.
        store_register(cia, addr, cia->last_read);
        (*cia->clk_ptr)++;
    }
    store_register(cia, addr, byte);
}

uint8_t ciacore_read(cia_context_t *cia, uint16_t addr)
{
    if (cia->pre_read) {
        cia->pre_read();
    }
    uint64_t clk = ciacore_now(cia);
    cia->read_clk = clk;
    cia->read_offset = 0;
    ciacore_dispatch_before(cia, clk);
    cia->last_read = read_register(cia, addr & 0x0f, clk);
    return cia->last_read;
}

uint8_t ciacore_peek(cia_context_t *cia, uint16_t addr)
{
    unsigned int reg = addr & 0x0f;
    switch (reg) {
        case CIA_TOD_TEN:
        case CIA_TOD_SEC:
        case CIA_TOD_MIN:
        case CIA_TOD_HR:
        case CIA_SDR:
            // Returned from the stored bytes, so a peek neither disturbs the clock's read latch
            // nor calls the read_sdr hook.
            return cia->regs[reg];
        case CIA_ICR:
            // The pending flags are shown without the acknowledge that a real ICR read performs.
            return (uint8_t)(cia->irq_flags & 0xff);
        default:
            return ciacore_read(cia, addr);
    }
}
