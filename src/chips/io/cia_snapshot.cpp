// CIA core: the snapshot module, named after the instance, version 2.6.
//
// Minor 6 adds what a fresh chip needs to go on cycle for cycle like the one
// that was saved: the interrupt pipeline's clock, which timer alarms are
// armed, the idle alarm and the phase of the TOD mains ticks within their
// second (tick index, cycles given, length of the current tick).  Without
// them the restored chip takes its next interrupt pipeline step, timer
// catch-up and TOD tick jitter at other cycles than the saved one would.
#include "chips/io/cia_internal.h"

#include <cstring>
#include <initializer_list>

#include "framework/snapshot/snapshot.h"

namespace {

constexpr uint8_t VERSION_MAJOR = 2;
constexpr uint8_t VERSION_MINOR = 6;

// Item 33: timer alarms armed.
constexpr uint8_t ALARM_TA = 0x01;
constexpr uint8_t ALARM_TB = 0x02;

// The module's items, read completely before any of them is applied.
struct cia_snapshot_items {
    uint8_t ports[4];
    uint16_t ta_counter, tb_counter;
    uint8_t regs8[8];
    uint16_t ta_latch, tb_latch;
    uint8_t irq_flags;
    uint8_t toggles;
    uint8_t sr_bits;
    uint8_t tod_alarm[4];
    uint8_t icr_age;
    uint8_t tod_flags;
    uint8_t tod_latch[4];
    uint64_t tod_delta;
    cia_timer_t ta, tb;
    uint8_t shift_lo, sdr_pending, irq_line, tod_prescaler;
    uint8_t shift_hi, sdr_alarm, lines;
    uint32_t sdr_pipe;
    uint8_t cnt_out;
    uint32_t irq_pipe;
    uint8_t clear_mask, new_flags;
    uint8_t pipe_delta, timer_alarms;
    uint32_t idle_alarm;
    uint32_t tod_tick_index;
    uint64_t tod_elapsed, tod_ticks;
};

struct writer {
    snapshot_module_t *m;
    bool ok = true;
    void byte(uint8_t v) { ok = snapshot_module_write_byte(m, v) >= 0 && ok; }
    void word(uint16_t v) { ok = snapshot_module_write_word(m, v) >= 0 && ok; }
    void dword(uint32_t v) { ok = snapshot_module_write_dword(m, v) >= 0 && ok; }
    void qword(uint64_t v) { ok = snapshot_module_write_qword(m, v) >= 0 && ok; }
    void bytes(const uint8_t *v, unsigned int n) { ok = snapshot_module_write_byte_array(m, v, n) >= 0 && ok; }
};

struct reader {
    snapshot_module_t *m;
    bool ok = true;
    void byte(uint8_t &v) { ok = ok && snapshot_module_read_byte(m, &v) >= 0; }
    void word(uint16_t &v) { ok = ok && snapshot_module_read_word(m, &v) >= 0; }
    void dword(uint32_t &v) { ok = ok && snapshot_module_read_dword(m, &v) >= 0; }
    void qword(uint64_t &v) { ok = ok && snapshot_module_read_qword(m, &v) >= 0; }
    void bytes(uint8_t *v, unsigned int n) { ok = ok && snapshot_module_read_byte_array(m, v, n) >= 0; }
};

void write_items(cia_context_t *cia, writer &w, uint64_t clk)
{
    w.bytes(cia->regs, 4);
    w.word(cia->ta->counter);
    w.word(cia->tb->counter);
    w.bytes(&cia->regs[CIA_TOD_TEN], 8);
    w.word(cia->ta->latch);
    w.word(cia->tb->latch);
    w.byte((uint8_t)(cia->irq_flags & 0xff));
    w.byte((uint8_t)((cia->tb_toggle ? 0x80 : 0) | (cia->ta_toggle ? 0x40 : 0)
                     | ((cia->tb->state & TS_OUT) ? 0x08 : 0) | ((cia->ta->state & TS_OUT) ? 0x04 : 0)));
    w.byte((uint8_t)(cia->sr_bits & 0xff));
    w.bytes(cia->tod_alarm_time, 4);
    uint8_t age = 0;
    if (cia->icr_read_clk != 0 && clk - cia->icr_read_clk < 121) {
        age = (uint8_t)((clk - cia->icr_read_clk + 128) & 0xff);
    }
    w.byte(age);
    w.byte((uint8_t)((cia->tod_stopped ? 2 : 0) | (cia->tod_latched ? 1 : 0)));
    w.bytes(cia->tod_latch, 4);
    w.qword(cia->tod_clk - clk);
    if (w.ok) {
        w.ok = ciatimer_save_snapshot(cia->ta, clk, w.m, VERSION_MAJOR * 256 + VERSION_MINOR) >= 0;
    }
    if (w.ok) {
        w.ok = ciatimer_save_snapshot(cia->tb, clk, w.m, VERSION_MAJOR * 256 + VERSION_MINOR) >= 0;
    }
    w.byte((uint8_t)(cia->shift_reg & 0xff));
    w.byte(cia->sdr_pending);
    w.byte(cia->irq_line);
    w.byte(cia->tod_prescaler);
    w.byte((uint8_t)(cia->shift_reg >> 8));
    uint64_t sdr_clk;
    uint8_t sdr_alarm = 0;
    if (ciacore_alarm_pending_clk(cia->sdr_alarm, &sdr_clk)) {
        sdr_alarm = (uint8_t)((sdr_clk - clk + 1) & 0xff);
    }
    w.byte(sdr_alarm);
    w.byte((uint8_t)((cia->sp_in ? 0x80 : 0) | (cia->cnt_in ? 0x40 : 0) | (cia->sp_irq_on_output ? 0x20 : 0)));
    w.dword(cia->sdr_pipe);
    w.byte((uint8_t)(cia->cnt_out ? 64 : 0));
    w.dword(cia->irq_pipe);
    w.byte((uint8_t)cia->irq_clear_mask);
    w.byte((uint8_t)cia->irq_new_flags);
    w.byte((uint8_t)(cia->pipe_clk > clk ? 1 : 0));
    w.byte((uint8_t)((cia->ta->alarm_clk != CIA_TIMER_CLOCK_NONE ? ALARM_TA : 0)
                     | (cia->tb->alarm_clk != CIA_TIMER_CLOCK_NONE ? ALARM_TB : 0)));
    uint64_t idle_clk;
    uint32_t idle = 0;
    if (ciacore_alarm_pending_clk(cia->idle_alarm, &idle_clk)) {
        // Due now (not yet dispatched) or within the dword's reach.
        uint64_t delta = idle_clk > clk ? idle_clk - clk : 0;
        idle = (uint32_t)(delta < 0xfffffffeu ? delta + 1 : 0xffffffffu);
    }
    w.dword(idle);
    w.dword((uint32_t)cia->tod_tick_index);
    w.qword(cia->tod_elapsed);
    w.qword(cia->tod_ticks);
}

bool read_items(cia_context_t *cia, reader &r, cia_snapshot_items &it, uint8_t minor, uint64_t clk)
{
    r.bytes(it.ports, 4);
    r.word(it.ta_counter);
    r.word(it.tb_counter);
    r.bytes(it.regs8, 8);
    r.word(it.ta_latch);
    r.word(it.tb_latch);
    r.byte(it.irq_flags);
    r.byte(it.toggles);
    r.byte(it.sr_bits);
    r.bytes(it.tod_alarm, 4);
    r.byte(it.icr_age);
    r.byte(it.tod_flags);
    r.bytes(it.tod_latch, 4);
    r.qword(it.tod_delta);
    if (!r.ok) {
        return false;
    }
    // Scratch copies of the units: no alarm is touched until everything is read.
    it.ta = *cia->ta;
    it.tb = *cia->tb;
    it.ta.alarm = nullptr;
    it.tb.alarm = nullptr;
    const int version = VERSION_MAJOR * 256 + minor;
    if (ciatimer_load_snapshot(&it.ta, clk, it.ta_counter, it.ta_latch, it.regs8[6], r.m, version) < 0
        || ciatimer_load_snapshot(&it.tb, clk, it.tb_counter, it.tb_latch, it.regs8[7], r.m, version) < 0) {
        return false;
    }
    if (minor >= 2) {
        r.byte(it.shift_lo);
        r.byte(it.sdr_pending);
        r.byte(it.irq_line);
        r.byte(it.tod_prescaler);
    }
    if (minor >= 3) {
        r.byte(it.shift_hi);
        r.byte(it.sdr_alarm);
        r.byte(it.lines);
    }
    if (minor >= 4) {
        r.dword(it.sdr_pipe);
        r.byte(it.cnt_out);
    }
    if (minor >= 5) {
        r.dword(it.irq_pipe);
        r.byte(it.clear_mask);
        r.byte(it.new_flags);
    }
    if (minor >= 6) {
        r.byte(it.pipe_delta);
        r.byte(it.timer_alarms);
        r.dword(it.idle_alarm);
        r.dword(it.tod_tick_index);
        r.qword(it.tod_elapsed);
        r.qword(it.tod_ticks);
    }
    return r.ok;
}

void restore_unit(cia_timer_t *unit, const cia_timer_t &saved, bool armed)
{
    unit->clk = saved.clk;
    unit->counter = saved.counter;
    unit->latch = saved.latch;
    unit->state = saved.state;
    if (armed) {
        ciatimer_set_alarm(unit);
    } else {
        alarm_unset(unit->alarm);
        unit->alarm_clk = CIA_TIMER_CLOCK_NONE;
    }
}

// Minor 6: the TOD tick phase, the idle alarm and the pipeline clock as saved.
// Values no running chip can have (another mains frequency or clock rate, a
// damaged file) start a new TOD second and keep the idle alarm within its
// period.
void apply_timing(cia_context_t *cia, const cia_snapshot_items &it, uint64_t clk)
{
    if (it.tod_tick_index < (uint32_t)cia->tod_ticks_per_sec && it.tod_elapsed <= cia->tod_cycles_per_sec) {
        cia->tod_tick_index = (int32_t)it.tod_tick_index;
        cia->tod_elapsed = it.tod_elapsed;
    } else {
        cia->tod_tick_index = 0;
        cia->tod_elapsed = 0;
    }
    if (it.tod_ticks != 0 && it.tod_ticks <= cia->tod_cycles_per_sec) {
        cia->tod_ticks = it.tod_ticks;
    }
    if (it.idle_alarm != 0) {
        uint64_t delta = it.idle_alarm - 1;
        alarm_set(cia->idle_alarm, clk + (delta < CIA_IDLE_PERIOD ? delta : CIA_IDLE_PERIOD));
    }
    cia->pipe_clk = clk + (it.pipe_delta ? 1 : 0);
}

void apply_items(cia_context_t *cia, const cia_snapshot_items &it, uint8_t minor, uint64_t clk)
{
    ciacore_reset(cia);
    for (cia_timer_t *unit : {cia->ta, cia->tb}) {
        unit->state = (uint16_t)((unit->state & ~(TS_START | TS_ONESHOT | TS_FORCE_LOAD)) | TS_PHI2);
        ciatimer_set_alarm(unit);
    }
    alarm_unset(cia->tod_alarm);
    alarm_unset(cia->sdr_alarm);

    std::memcpy(cia->regs, it.ports, 4);
    cia->old_pa = cia->regs[CIA_PRA] | (uint8_t)~cia->regs[CIA_DDRA];
    cia->old_pb = cia->regs[CIA_PRB] | (uint8_t)~cia->regs[CIA_DDRB];
    cia->undump_pa(cia, clk, cia->old_pa);
    cia->undump_pb(cia, clk, cia->old_pb);

    std::memcpy(&cia->regs[CIA_TOD_TEN], it.regs8, 8);
    cia->irq_flags = it.irq_flags;
    cia->ta_toggle = (it.toggles & 0x40) ? 1 : 0;
    cia->tb_toggle = (it.toggles & 0x80) ? 1 : 0;
    cia->sr_bits = (int8_t)it.sr_bits;
    std::memcpy(cia->tod_alarm_time, it.tod_alarm, 4);
    cia->icr_read_clk = it.icr_age ? clk + 128 - it.icr_age : 0;
    cia->tod_latched = it.tod_flags & 1;
    cia->tod_stopped = (it.tod_flags >> 1) & 1;
    std::memcpy(cia->tod_latch, it.tod_latch, 4);
    cia->tod_clk = clk + it.tod_delta;
    alarm_set(cia->tod_alarm, cia->tod_clk);
    // Before minor 6 both timers get their alarms; the chip's own rules
    // unset the ones it does not need at their next underflow.
    const bool known = minor >= 6;
    restore_unit(cia->ta, it.ta, !known || (it.timer_alarms & ALARM_TA));
    restore_unit(cia->tb, it.tb, !known || (it.timer_alarms & ALARM_TB));

    if (minor >= 2) {
        cia->shift_reg = it.shift_lo;
        cia->sdr_pending = it.sdr_pending;
        cia->irq_line = it.irq_line;
        cia->restore_int(cia, cia->irq_line != 0);
        cia->tod_prescaler = it.tod_prescaler;
    }
    if (minor >= 3) {
        cia->shift_reg = (uint16_t)((it.shift_hi << 8) | (cia->shift_reg & 0xff));
        if (it.sdr_alarm) {
            alarm_set(cia->sdr_alarm, clk + it.sdr_alarm - 1);
        }
        cia->sp_in = (it.lines >> 7) & 1;
        cia->cnt_in = (it.lines >> 6) & 1;
        cia->sp_irq_on_output = (it.lines >> 5) & 1;
    }
    if (minor >= 4) {
        cia->sdr_pipe = it.sdr_pipe;
        cia->cnt_out = (it.cnt_out >> 6) & 1;
    }
    if (minor >= 5) {
        cia->irq_pipe = it.irq_pipe;
        cia->irq_clear_mask = it.clear_mask;
        cia->irq_new_flags = it.new_flags;
        cia->pipe_clk = clk + 1;
        if (minor >= 6) {
            apply_timing(cia, it, clk);
        }
        ciacore_check_irq_line(cia, clk, 2);
    }
}

}  // namespace

int ciacore_snapshot_write(cia_context_t *cia, snapshot_t *s)
{
    uint64_t clk = ciacore_now(cia);
    // The module stores the serial alarm relative to the clock and cannot
    // hold one that is already due (a shift register write in the cycle
    // before): run it now, as the next alarm dispatch would.
    uint64_t sdr_clk;
    while (ciacore_alarm_pending_clk(cia->sdr_alarm, &sdr_clk) && sdr_clk < clk) {
        ciacore_sdr_alarm_handler(clk - sdr_clk, cia);
    }
    ciacore_sync_for_icr(cia, clk);

    snapshot_module_t *m = snapshot_module_create(s, cia->name, VERSION_MAJOR, VERSION_MINOR);
    if (m == nullptr) {
        return -1;
    }
    writer w{m};
    write_items(cia, w, clk);
    if (snapshot_module_close(m) < 0) {
        return -1;
    }
    return w.ok ? 0 : -1;
}

int ciacore_snapshot_read(cia_context_t *cia, snapshot_t *s)
{
    uint8_t major, minor;
    snapshot_module_t *m = snapshot_module_open(s, cia->name, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    if (major != VERSION_MAJOR) {
        log_error(cia->log, "Snapshot module version (%d.%d) newer than %d.%d.",
                  major, minor, VERSION_MAJOR, VERSION_MINOR);
        snapshot_module_close(m);
        return -1;
    }
    uint64_t clk = ciacore_now(cia);
    cia_snapshot_items items{};
    reader r{m};
    bool ok = read_items(cia, r, items, minor, clk);
    if (snapshot_module_close(m) < 0 || !ok) {
        return -1;
    }
    apply_items(cia, items, minor, clk);
    return 0;
}
