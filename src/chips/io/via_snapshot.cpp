// VIA core: the snapshot module, named module_name, version 2.2.
//
// The module is read whole into a local record and checked before anything
// of the chip changes; a short or damaged module leaves the chip as it was.
#include "chips/io/via_internal.h"

#include <initializer_list>

#include "framework/snapshot/snapshot.h"

namespace {

// Saves the chip to a snapshot module and restores it, with the Stored record between the two.
// Writing runs the due alarms, captures the chip and sends the record through items and tail;
// reading fills a record by the same walks, checks it and only then commits it. Clocks are stored
// as counter values or short distances, so commit can rebuild them around whatever the clock is at
// the time of loading.
constexpr uint8_t VERSION_MAJOR = 2;
constexpr uint8_t VERSION_MINOR = 2;

// Item 12.
constexpr uint8_t T1_PENDING = 0x80;
constexpr uint8_t T2_XX00 = 0x40;

// Item 20.
constexpr uint8_t LINE_CA2_OUT = 0x80;
constexpr uint8_t LINE_CB2_OUT = 0x40;
constexpr uint8_t LINE_CB2_IN = 0x20;
constexpr uint8_t LINE_CB1_IN = 0x10;
constexpr uint8_t LINE_CB1_OUT = 0x08;

// Both directions start from a zeroed record, so a field that was not read is 0. The order here is
// free: items and tail fix the order in the module.
struct Stored {
    uint8_t ora, ddra, orb, ddrb;
    uint16_t t1_latch, t1_counter;
    uint8_t t2_low_latch, t2_high;
    uint8_t t2_word_lo, t2_word_hi;
    uint16_t t2_counter;
    uint8_t timer_flags;
    uint8_t sr, acr, pcr, ifr, ier;
    uint8_t t1_pb7;
    uint8_t shift_count;
    uint8_t lines;
    uint8_t line_a, line_b;
    // Optional tail (items 23-25).
    uint8_t t2_irq_armed;
    uint8_t t2_underflow;
    uint8_t t2_shift;
};

// ok latches the first failure and stops later writes, so one test after the walk is enough. The
// methods take a reference only to match reader's signatures.
struct writer {
    snapshot_module_t *m;
    bool ok = true;
    void byte(uint8_t &v) { ok = ok && snapshot_module_write_byte(m, v) >= 0; }
    void word(uint16_t &v) { ok = ok && snapshot_module_write_word(m, v) >= 0; }
};

// After a failed read the remaining fields are left untouched, because ok short-circuits each
// later call.
struct reader {
    snapshot_module_t *m;
    bool ok = true;
    void byte(uint8_t &v) { ok = ok && snapshot_module_read_byte(m, &v) >= 0; }
    void word(uint16_t &v) { ok = ok && snapshot_module_read_word(m, &v) >= 0; }
};

// Items 1-22, the same walk for both directions.
template <class IO>
void items(IO &io, Stored &st)
{
    // The order and width of these calls are the module's format. Moving one changes writing and
    // reading alike, and existing modules would then load into the wrong fields.
    io.byte(st.ora);
    io.byte(st.ddra);
    io.byte(st.orb);
    io.byte(st.ddrb);
    io.word(st.t1_latch);
    io.word(st.t1_counter);
    io.byte(st.t2_low_latch);
    io.byte(st.t2_high);
    io.byte(st.t2_word_lo);
    io.byte(st.t2_word_hi);
    io.word(st.t2_counter);
    io.byte(st.timer_flags);
    io.byte(st.sr);
    io.byte(st.acr);
    io.byte(st.pcr);
    io.byte(st.ifr);
    io.byte(st.ier);
    io.byte(st.t1_pb7);
    io.byte(st.shift_count);
    io.byte(st.lines);
    io.byte(st.line_a);
    io.byte(st.line_b);
}

// Kept apart from items so that a module ending after item 22 can still be loaded.
template <class IO>
void tail(IO &io, Stored &st)
{
    io.byte(st.t2_irq_armed);
    io.byte(st.t2_underflow);
    io.byte(st.t2_shift);
}

// An alarm as its distance from clk plus one (mod 256), 0 when not pending.
uint8_t alarm_item(const alarm_t *alarm, uint64_t clk)
{
    uint64_t at;
    if (!viacore_alarm_clk(alarm, &at)) {
        return 0;
    }
    // An alarm at clk + 1 is stored as 2, and commit turns it back into c + 2 - 1 = c + 1. The
    // plus one keeps an alarm at clk itself apart from 0. The shift and underflow handlers' alarms
    // are set one cycle ahead, so the byte is wide enough.
    return (uint8_t)((at - clk + 1) & 0xff);
}

Stored capture(const via_context_t *via, uint64_t clk)
{
    Stored st{};
    st.ora = via->regs[VIA_PRA];
    st.ddra = via->regs[VIA_DDRA];
    st.orb = via->regs[VIA_PRB];
    st.ddrb = via->regs[VIA_DDRB];
    st.t1_latch = (uint16_t)via->t1_latch;
    st.t1_counter = viacore_t1_value(via, clk);
    st.t2_low_latch = via->regs[VIA_T2CL];
    st.t2_high = via->regs[VIA_T2CH];
    st.t2_word_lo = (uint8_t)(via->t2_word & 0xff);
    st.t2_word_hi = (uint8_t)(via->t2_word >> 8);
    st.t2_counter = viacore_t2_value(via, clk);
    // A t1zero of 0 doubles as "no timer 1 alarm pending".
    st.timer_flags = (uint8_t)((via->t1zero ? T1_PENDING : 0) | (via->t2xx00 ? T2_XX00 : 0));
    st.sr = via->regs[VIA_SR];
    st.acr = via->regs[VIA_ACR];
    st.pcr = via->regs[VIA_PCR];
    st.ifr = (uint8_t)(via->ifr & 0x7f);
    st.ier = (uint8_t)(via->ier & 0x7f);
    st.t1_pb7 = via->t1_pb7 & 0x80;
    st.shift_count = via->shift_count;
    st.lines = (uint8_t)((via->ca2_out ? LINE_CA2_OUT : 0) | (via->cb2_out ? LINE_CB2_OUT : 0)
                         | (via->cb2_in ? LINE_CB2_IN : 0) | (via->cb1_in ? LINE_CB1_IN : 0)
                         | (via->cb1_out ? LINE_CB1_OUT : 0));
    st.line_a = via->line_a;
    st.line_b = via->line_b;
    st.t2_irq_armed = via->t2_irq_armed;
    st.t2_underflow = alarm_item(via->t2_underflow_alarm, clk);
    st.t2_shift = alarm_item(via->t2_shift_alarm, clk);
    return st;
}

// Values no running chip writes.
bool check(const via_context_t *via, const Stored &st)
{
    // 0 to 15 are steps within a byte and 16 is idle, so 16 itself is accepted.
    if (st.shift_count > VIA_SHIFT_IDLE) {
        log_error(via->log, "Snapshot: shift register count %u out of range.", st.shift_count);
        return false;
    }
    return true;
}

void commit(via_context_t *via, const Stored &st, bool have_tail, uint64_t c)
{
    // The chip may be running when it is loaded. An alarm left over from its old state would fire
    // into the restored one, so all five go before any is set again.
    alarm_unset(via->t1_zero_alarm);
    alarm_unset(via->t2_zero_alarm);
    alarm_unset(via->t2_underflow_alarm);
    alarm_unset(via->t2_shift_alarm);
    alarm_unset(via->phi2_sr_alarm);
    via->t1zero = 0;
    via->t2xx00 = 0;

    via->regs[VIA_PRA] = via->regs[VIA_PRA_NHS] = st.ora;
    via->regs[VIA_DDRA] = st.ddra;
    via->regs[VIA_PRB] = st.orb;
    via->regs[VIA_DDRB] = st.ddrb;
    via->regs[VIA_ACR] = st.acr;
    via->regs[VIA_PCR] = st.pcr;
    via->regs[VIA_SR] = st.sr;
    // Bits that are inputs count as 1. With ORA 0x0f and DDRA 0x3c the port value is 0x0f | 0xc3 =
    // 0xcf.
    via->old_pa = st.ora | (uint8_t)~st.ddra;
    via->old_pb = st.orb | (uint8_t)~st.ddrb;
    via->undump_pra(via, via->old_pa);
    via->undump_prb(via, via->old_pb);

    via->t1_latch = st.t1_latch;
    via->regs[VIA_T1LL] = (uint8_t)(st.t1_latch & 0xff);
    via->regs[VIA_T1LH] = (uint8_t)(st.t1_latch >> 8);
    // A pending event at a counter of 0 has just run (the alarms due at c ran
    // before the module was written): the next one is a period on. 0xFFFF is
    // the cycle before a reload (its own count only with a latch of 0xFFFF).
    const bool t1_pending = (st.timer_flags & T1_PENDING) != 0;
    // viacore_t1_value gives t1reload - clk - 2 before the reload, and each branch is chosen to
    // read back the stored count at c. Here t1reload = c + 1 reads 0xFFFF now and the latch a
    // cycle later. In the last branch a count of 5 gives a zero at c + 5 and a reload at c + 7.
    if (st.t1_counter == 0xffff) {
        via->t1zero = c + st.t1_latch + 1;
        via->t1reload = c + 1;
    } else if (st.t1_counter == 0 && t1_pending) {
        via->t1zero = c + st.t1_latch + 2;
        via->t1reload = c + 2;
    } else {
        via->t1zero = c + st.t1_counter;
        via->t1reload = c + st.t1_counter + 2;
    }
    if (t1_pending) {
        alarm_set(via->t1_zero_alarm, via->t1zero);
    } else {
        // Only the alarm is dropped; t1reload stays, since the counter keeps running without it.
        via->t1zero = 0;
    }

    via->regs[VIA_T2CL] = st.t2_low_latch;
    via->regs[VIA_T2CH] = st.t2_high;
    via->t2_word = (uint16_t)(st.t2_word_lo | (st.t2_word_hi << 8));
    // In this mode t2zero covers only the low byte and t2_word supplies the high one. A count of
    // 0x1205 puts the zero at c + 5, with 0x12 coming from t2_word. Otherwise t2zero spans all 16
    // bits.
    if ((st.timer_flags & T2_XX00) || viacore_sr_under_t2(st.acr)) {
        via->t2zero = c + (st.t2_counter & 0xff);
        via->t2xx00 = 1;
        alarm_set(via->t2_zero_alarm, via->t2zero);
    } else {
        via->t2zero = c + st.t2_counter;
    }
    unsigned int mode = (st.acr >> 2) & 7u;
    // Set even if the shift register is idle: the handler then does no step and unsets itself.
    if (mode == 2 || mode == 6) {
        alarm_set(via->phi2_sr_alarm, c + 1);
    }

    via->ifr = st.ifr & 0x7fu;
    via->ier = st.ier & 0x7fu;
    via->restore_int(via, via->int_num, (int)(via->ifr & via->ier & 0x7f));
    via->t1_pb7 = st.t1_pb7 & 0x80;
    via->shift_count = st.shift_count;
    via->ca2_out = (st.lines & LINE_CA2_OUT) ? 1 : 0;
    via->cb2_out = (st.lines & LINE_CB2_OUT) ? 1 : 0;
    via->cb2_in = (st.lines & LINE_CB2_IN) ? 1 : 0;
    via->cb1_in = (st.lines & LINE_CB1_IN) ? 1 : 0;
    via->cb1_out = (st.lines & LINE_CB1_OUT) ? 1 : 0;
    via->line_a = st.line_a;
    via->line_b = st.line_b;
    // Without the tail nothing tells whether timer 2 has already raised its flag, so it is taken
    // as still armed.
    if (!have_tail) {
        via->t2_irq_armed = 1;
    } else {
        via->t2_irq_armed = st.t2_irq_armed ? 1 : 0;
        if (st.t2_underflow) {
            // Saved between a zero step and its underflow step: the low byte
            // reached 0 one cycle before the underflow.
            uint64_t at = c + st.t2_underflow - 1;
            // The zero step has already run, so its alarm set above must go or the high byte would
            // be stepped twice. t2zero goes back to that zero because the underflow handler adds
            // the period to it: with an item of 2, at is c + 1, t2zero is c, and a 256-cycle
            // period puts the next zero at c + 256.
            alarm_unset(via->t2_zero_alarm);
            via->t2zero = at - 1;
            alarm_set(via->t2_underflow_alarm, at);
        }
        if (st.t2_shift) {
            alarm_set(via->t2_shift_alarm, c + st.t2_shift - 1);
        }
    }

    // The owner's callbacks come after the registers and flags are in place. The line directions
    // are not stored, and follow from the ACR and PCR restored above.
    via->undump_pcr(via, st.pcr);
    via->store_sr(via, st.sr);
    via->undump_acr(via, st.acr);
    viacore_update_line_directions(via);
}

snapshot_module_t *open_module(via_context_t *via, snapshot_t *s, uint8_t *major, uint8_t *minor)
{
    // The first name found wins. The alternatives serve reading only; writing uses module_name.
    for (const char *name : {via->module_name, via->module_name_alt1, via->module_name_alt2}) {
        if (name == nullptr) {
            continue;
        }
        snapshot_module_t *m = snapshot_module_open(s, name, major, minor);
        if (m != nullptr) {
            return m;
        }
    }
    return nullptr;
}

}  // namespace

int viacore_snapshot_write(via_context_t *via, snapshot_t *s)
{
    uint64_t clk = viacore_now(via);
    // As the CPU loop leaves it between instructions: every alarm due at clk
    // has run, so a pending alarm lies after clk.
    alarm_context_dispatch(via->alarm_context, clk);

    snapshot_module_t *m = snapshot_module_create(s, via->module_name, VERSION_MAJOR, VERSION_MINOR);
    if (m == nullptr) {
        return -1;
    }
    Stored st = capture(via, clk);
    writer w{m};
    items(w, st);
    tail(w, st);
    if (!w.ok) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m) < 0 ? -1 : 0;
}

int viacore_snapshot_read(via_context_t *via, snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = open_module(via, s, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    // An older minor version is accepted and a newer one refused: 2.1 loads, 2.3 does not.
    if (major != VERSION_MAJOR || minor > VERSION_MINOR) {
        log_error(via->log, "Snapshot module version (%d.%d) not supported (%d.%d).", major, minor,
                  VERSION_MAJOR, VERSION_MINOR);
        snapshot_set_error(major != VERSION_MAJOR ? SNAPSHOT_MODULE_INCOMPATIBLE : SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    Stored st{};
    reader r{m};
    items(r, st);
    if (!r.ok) {
        snapshot_module_close(m);
        return -1;
    }
    // A fresh reader keeps the tail's result apart from that of items. A failure here is no error:
    // commit then ignores the whole tail, even the part that was read.
    reader t{m};
    tail(t, st);
    bool ok = check(via, st);
    // The close comes first in the condition, so the module is closed even when the check has
    // failed.
    if (snapshot_module_close(m) < 0 || !ok) {
        return -1;
    }
    commit(via, st, t.ok, viacore_now(via));
    return 0;
}
