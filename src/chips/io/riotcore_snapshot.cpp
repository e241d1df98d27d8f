// RIOT core: the monitor dump and the snapshot module (named after the
// instance, version 0.0).
#include "chips/io/riotcore_internal.h"

#include "framework/core/alarm.h"
#include "framework/snapshot/snapshot.h"
#include "monitor/monitor.h"

namespace {

// Prints the chip's state and saves or restores it as one module of fixed layout. Both directions
// run through the items template on a Stored record, which keeps the field order identical. The
// timer is saved relative to the clock, as value, divider and phase, so it can resume at a
// different clock. Loading reads and checks the whole record before it touches the context.
constexpr uint8_t VERSION_MAJOR = 0;
constexpr uint8_t VERSION_MINOR = 0;

struct Stored {
    uint8_t ora, ddra, orb, ddrb;
    uint8_t edge_ctrl;
    uint8_t int_flags;  // bit 0: IRQ line active
    uint8_t timer_value;
    uint16_t divider;
    uint16_t phase;     // (clock - timer_start) modulo the divider
    uint8_t irq_enabled;
};

struct writer {
    snapshot_module_t *m;
    bool ok = true;
    // After the first failure ok stays false and later items are skipped, so one test at the end
    // is enough. The reference parameter matches reader, so that items can serve both.
    void byte(uint8_t &v) { ok = ok && snapshot_module_write_byte(m, v) >= 0; }
    void word(uint16_t &v) { ok = ok && snapshot_module_write_word(m, v) >= 0; }
};

struct reader {
    snapshot_module_t *m;
    bool ok = true;
    void byte(uint8_t &v) { ok = ok && snapshot_module_read_byte(m, &v) >= 0; }
    void word(uint16_t &v) { ok = ok && snapshot_module_read_word(m, &v) >= 0; }
};

template <class IO>
void items(IO &io, Stored &st)
{
    // This order is the module's layout: changing it makes existing snapshots unreadable under the
    // same version.
    io.byte(st.ora);
    io.byte(st.ddra);
    io.byte(st.orb);
    io.byte(st.ddrb);
    io.byte(st.edge_ctrl);
    io.byte(st.int_flags);
    io.byte(st.timer_value);
    io.word(st.divider);
    io.word(st.phase);
    io.byte(st.irq_enabled);
}

bool check(const riot_context_t *riot, const Stored &st)
{
    // Also keeps out 0, which the timer calculations would divide by.
    if (st.divider != 1 && st.divider != 8 && st.divider != 64 && st.divider != 1024) {
        log_error(riot->log, "Snapshot: timer divider %u not supported.", st.divider);
        return false;
    }
    // A phase is less than one divider step, so with divider 1 only 0 passes.
    if (st.phase >= st.divider) {
        log_error(riot->log, "Snapshot: timer phase %u out of range.", st.phase);
        return false;
    }
    return true;
}

}  // namespace

int riotcore_dump(riot_context_t *riot)
{
    monitor_out("ORA: $%02x DDRA: $%02x\n", riot->riot_regs[0], riot->riot_regs[1]);
    monitor_out("ORB: $%02x DDRB: $%02x\n", riot->riot_regs[2], riot->riot_regs[3]);
    monitor_out("Timer: $%04x\n", riotcore_timer_value(riot, riotcore_now(riot)));
    monitor_out("IRQ Flags: $%02x\n", riot->int_flags);
    return 0;
}

int riotcore_snapshot_write(riot_context_t *riot, snapshot_t *s)
{
    uint64_t clk = riotcore_now(riot);
    // Must come before the fields are copied: a count past 0 is then saved with divider 1, the
    // form the reader continues as a byte count. Example: start 1000, base 4, divider 8 at clock
    // 1045 becomes start 1032 and value 242.
    riotcore_rebase(riot, clk);

    snapshot_module_t *m = snapshot_module_create(s, riot->name, VERSION_MAJOR, VERSION_MINOR);
    if (m == nullptr) {
        return -1;
    }
    Stored st{};
    st.ora = riot->riot_regs[0];
    st.ddra = riot->riot_regs[1];
    st.orb = riot->riot_regs[2];
    st.ddrb = riot->riot_regs[3];
    st.edge_ctrl = riot->edge_ctrl;
    st.int_flags = (uint8_t)((riot->int_flags & 0xc0) | (riot->irq_line ? 1 : 0));
    st.timer_value = riotcore_timer_value(riot, clk);
    st.divider = (uint16_t)riot->timer_divider;
    // Cycles already spent in the current step. Example: start 1000, divider 64 and clock 1200
    // give 200 % 64 = 8. A start still ahead of the clock counts as 0.
    st.phase = clk >= riot->timer_start
                   ? (uint16_t)((clk - riot->timer_start) % (uint64_t)riot->timer_divider) : 0;
    st.irq_enabled = riot->timer_irq_enabled ? 1 : 0;
    writer w{m};
    items(w, st);
    if (!w.ok) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m) < 0 ? -1 : 0;
}

int riotcore_snapshot_read(riot_context_t *riot, snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, riot->name, &major, &minor);
    if (m == nullptr) {
        log_message(riot->log, "Could not find snapshot module %s", riot->name);
        return -1;
    }
    // With version 0.0 here, a module of higher major or minor number is refused.
    if (major > VERSION_MAJOR || (major == VERSION_MAJOR && minor > VERSION_MINOR)) {
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    Stored st{};
    reader r{m};
    items(r, st);
    bool ok = r.ok && check(riot, st);
    // The close comes first in the test so that the module is closed even when reading or checking
    // failed.
    if (snapshot_module_close(m) < 0 || !ok) {
        return -1;
    }

    uint64_t clk = riotcore_now(riot);
    // Drops an alarm left from the previous state; a new one is set below only if the restored
    // timer needs it.
    alarm_unset(riot->alarm);
    riot->riot_regs[0] = st.ora;
    riot->riot_regs[1] = st.ddra;
    riot->riot_regs[2] = st.orb;
    riot->riot_regs[3] = st.ddrb;
    riot->edge_ctrl = st.edge_ctrl & 3;
    // Same formula as in output_pa, but the value goes to the undump slots instead of the store
    // slots.
    riot->old_pa = st.ora | (uint8_t)~st.ddra;
    riot->old_pb = st.orb | (uint8_t)~st.ddrb;
    riot->undump_pra(riot, riot->old_pa);
    riot->undump_prb(riot, riot->old_pb);
    if (st.divider == 1) {
        // Divider 1 is what a count past 0 was rebased to: carry on with the
        // byte count, so that it wraps from 0 to 255 as the saved chip does.
        riot->timer_base = 255;
        riot->timer_divider = 1;
        riot->timer_start = clk - (255u - st.timer_value);
    } else {
        // Example: value 197 with phase 8 and divider 64, loaded at clock 5000, gives start 4992,
        // so the next count comes at 5056, 56 cycles on as in the saved chip.
        riot->timer_base = st.timer_value;
        riot->timer_divider = st.divider;
        riot->timer_start = clk - st.phase;
    }
    // The line level is taken from the snapshot, not worked out from the flags. restore_irq is
    // called only for an active line, and set_irq not at all.
    riot->irq_line = (st.int_flags & 1) ? 1 : 0;
    if (riot->irq_line) {
        riot->restore_irq(riot, 1);
    }
    riot->int_flags = st.int_flags & 0xc0;
    riot->timer_irq_enabled = st.irq_enabled ? 1 : 0;
    if (riot->timer_irq_enabled) {
        // Needs start, base and divider already restored, since the zero clock is computed from
        // them.
        alarm_set(riot->alarm, riotcore_zero_clk(riot, clk));
    }
    // Forgets the clock of the last read, which may lie ahead of the restored clock and would make
    // riotcore_read use stale times.
    riot->read_clk = 0;
    return 0;
}
