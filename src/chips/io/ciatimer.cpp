// CIA timer unit: next-state table, single steps and closed-form catch-up.
#include "chips/io/ciatimer.h"

#include "framework/core/alarm.h"
#include "framework/snapshot/snapshot.h"

// Advances a timer by looking up the next state word in a table indexed by its low 14 bits.
// ciatimer_init_table has to fill the table before any unit is stepped. The table covers what
// follows from the state alone; step adds what depends on the counter: underflow, reload and the
// one-shot stop. ciatimer_update applies this to the unit and jumps over predictable stretches,
// while ciatimer_next_underflow runs the same rules on local copies so that ciatimer_set_alarm can
// arm the alarm.
uint16_t cia_timer_state_table[1u << 14];

namespace {

bool table_built = false;

constexpr uint16_t ONESHOT_BITS = TS_ONESHOT | TS_ONESHOT1 | TS_ONESHOT2;
constexpr uint16_t COUNT_BITS = TS_COUNT0 | TS_COUNT1 | TS_COUNT2;
constexpr uint16_t LOAD_BITS = TS_FORCE_LOAD | TS_LOAD1 | TS_LOAD;
// After an underflow in continuous mode: started, counting, reloaded.
constexpr uint16_t AFTER_UNDERFLOW = TS_START | TS_COUNT0 | TS_PHI2 | TS_LOAD | TS_OUT | TS_COUNT2;
// With latch 0 the underflows come in consecutive cycles. The reload has cleared TS_COUNT1 each
// time, so TS_COUNT2 does not follow.
constexpr uint16_t AFTER_UNDERFLOW_LATCH0 = AFTER_UNDERFLOW & ~TS_COUNT2;

// True when the mode bit and both delayed copies agree, so no change of mode is still moving
// through the pipeline.
bool oneshot_consistent(uint16_t s)
{
    uint16_t o = s & ONESHOT_BITS;
    return o == 0 || o == ONESHOT_BITS;
}

// Every step only decrements the counter.
bool is_steady(uint16_t s)
{
    return oneshot_consistent(s)
           && (s & (0xAF3u | TS_OUT | TS_STEP)) == (TS_START | TS_COUNT0 | TS_PHI2 | TS_COUNT1 | TS_COUNT2);
}

// No count is in the pipeline and none can enter it, so no underflow can come until the state is
// changed from outside. A load may still be on its way.
bool is_idle(uint16_t s)
{
    return oneshot_consistent(s) && !(s & COUNT_BITS)
           && !((s & TS_START) && (s & (TS_PHI2 | TS_STEP)));
}

// Steps change nothing.
bool is_frozen(uint16_t s)
{
    return is_idle(s) && !(s & (LOAD_BITS | TS_OUT));
}

// One cycle from the unit's clock k to k + 1; returns 1 on an underflow.
unsigned int step(uint16_t &s, uint16_t &c, uint16_t latch)
{
    unsigned int underflow = 0;
    // The decrement follows the old state's TS_COUNT1, while the underflow test below needs that
    // bit in the new state.
    if ((s & TS_COUNT1) && c != 0) {
        c--;
    }
    uint16_t n = cia_timer_state_table[s & 0x3fffu];
    if (c == 0 && (n & TS_COUNT1)) {
        n |= TS_OUT | TS_LOAD;
        underflow = 1;
    }
    if (n & TS_LOAD) {
        c = latch;
        // Dropping the count stage holds the reloaded value for one extra cycle, which makes the
        // period latch + 1.
        n &= ~TS_COUNT1;
    }
    // Either delayed bit stops the timer, so a one-shot bit cleared just before the underflow
    // still counts.
    if ((n & TS_OUT) && (n & (TS_ONESHOT1 | TS_ONESHOT2))) {
        n &= ~(TS_START | TS_COUNT0);
    }
    s = n;
    return underflow;
}

}  // namespace

void ciatimer_init_table(void)
{
    if (table_built) {
        return;
    }
    for (unsigned int s = 0; s < (1u << 14); s++) {
        // Only these three bits persist by themselves; strobes such as TS_STEP and TS_FORCE_LOAD
        // last one step. A started timer goes 0x21, 0x23, 0x63, 0x863, and the last of these is
        // the steady state.
        uint16_t n = s & (TS_START | TS_ONESHOT | TS_PHI2);
        if ((s & TS_START) && (s & TS_PHI2)) {
            n |= TS_COUNT0;
        }
        // An outside pulse enters one stage later than the system clock does, and only while the
        // timer is started.
        if ((s & TS_COUNT0) || ((s & TS_START) && (s & TS_STEP))) {
            n |= TS_COUNT1;
        }
        if (s & TS_FORCE_LOAD) {
            n |= TS_LOAD1;
        }
        if (s & TS_LOAD1) {
            n |= TS_LOAD;
        }
        if (s & TS_COUNT1) {
            n |= TS_COUNT2;
        }
        if (s & TS_ONESHOT) {
            n |= TS_ONESHOT1;
        }
        if (s & TS_ONESHOT1) {
            n |= TS_ONESHOT2;
        }
        cia_timer_state_table[s] = n;
    }
    table_built = true;
}

// Keeps the name pointer, so the string must outlive the unit. The state word is not set here;
// ciatimer_reset clears it.
void ciatimer_init(cia_timer_t *unit, const char *name, uint64_t clk, alarm_t *alarm)
{
    unit->name = const_cast<char *>(name);
    unit->clk = clk;
    unit->alarm = alarm;
    unit->alarm_clk = CIA_TIMER_CLOCK_NONE;
    unit->latch = 0xffff;
    unit->counter = 0xffff;
}

void ciatimer_reset(cia_timer_t *unit, uint64_t clk)
{
    unit->clk = clk;
    unit->alarm_clk = CIA_TIMER_CLOCK_NONE;
    unit->counter = 0xffff;
    unit->latch = 0xffff;
    unit->state = 0;
    if (unit->alarm) {
        alarm_unset(unit->alarm);
    }
}

// Returns the number of underflows after unit->clk up to and including clk. The latch is read
// once, so the unit must be brought up to date before a new latch value is stored.
unsigned int ciatimer_update(cia_timer_t *unit, uint64_t clk)
{
    if (clk <= unit->clk) {
        return 0;
    }
    uint64_t k = unit->clk;
    uint16_t s = unit->state;
    uint16_t c = unit->counter;
    const uint16_t latch = unit->latch;
    unsigned int n = 0;

    while (k < clk) {
        if (is_steady(s) && c > 0) {
            // With k = 100 and c = 5 the underflow falls at 105. A target of 103 just leaves c =
            // 2; a target of 110 jumps to 104 and takes one real step.
            uint64_t e = k + c;
            if (clk < e) {
                c = (uint16_t)(c - (clk - k));
                k = clk;
                break;
            }
            // Count down to 1 at once; the next step is the underflow at e.
            c = 1;
            k = e - 1;
            n += step(s, c, latch);
            k++;
            continue;
        }
        if ((s == AFTER_UNDERFLOW || s == AFTER_UNDERFLOW_LATCH0) && c == latch) {
            // Continuous mode right after an underflow: whole periods of
            // latch + 1 cycles, each ending in an underflow.
            uint64_t period = (uint64_t)latch + 1;
            // Latch 9 with 35 cycles left gives m = 3: k moves on by 30, the counter again equals
            // the latch, and the last 5 cycles take the other branches.
            uint64_t m = (clk - k) / period;
            if (m > 0) {
                n += (unsigned int)m;
                k += m * period;
                s = latch ? AFTER_UNDERFLOW : AFTER_UNDERFLOW_LATCH0;
                continue;
            }
        }
        if (is_frozen(s)) {
            k = clk;
            break;
        }
        n += step(s, c, latch);
        k++;
    }
    unit->clk = k;
    unit->state = s;
    unit->counter = c;
    return n;
}

uint64_t ciatimer_next_underflow(const cia_timer_t *unit)
{
    uint64_t k = unit->clk;
    uint16_t s = unit->state;
    uint16_t c = unit->counter;

    // Any state settles into steady counting or idleness within a few steps.
    for (int i = 0; i < 64; i++) {
        if (is_steady(s) && c > 0) {
            return k + c;
        }
        if (is_idle(s)) {
            return CIA_TIMER_CLOCK_NONE;
        }
        // These rules must stay in line with step, or the alarm would be set for the wrong clock.
        // The one-shot stop is not needed because the search ends at the first underflow.
        if ((s & TS_COUNT1) && c != 0) {
            c--;
        }
        uint16_t n = cia_timer_state_table[s & 0x3fffu];
        if (c == 0 && (n & TS_COUNT1)) {
            return k + 1;
        }
        if (n & TS_LOAD) {
            c = unit->latch;
            n &= ~TS_COUNT1;
        }
        s = n;
        k++;
    }
    return CIA_TIMER_CLOCK_NONE;
}

void ciatimer_set_alarm(cia_timer_t *unit)
{
    // Stored even without an alarm object, so a scratch copy still knows its next underflow.
    unit->alarm_clk = ciatimer_next_underflow(unit);
    if (!unit->alarm) {
        return;
    }
    if (unit->alarm_clk == CIA_TIMER_CLOCK_NONE) {
        alarm_unset(unit->alarm);
    } else {
        alarm_set(unit->alarm, unit->alarm_clk);
    }
}

// Only the state word goes into the module here; counter and latch are handed to
// ciatimer_load_snapshot as arguments.
int ciatimer_save_snapshot(const cia_timer_t *unit, uint64_t clk, snapshot_module_t *m, int version)
{
    if (version >= 0x100) {
        return snapshot_module_write_word(m, unit->state);
    }
    return 0;
}

int ciatimer_load_snapshot(cia_timer_t *unit, uint64_t clk, uint16_t counter, uint16_t latch,
                           uint8_t control, snapshot_module_t *m, int version)
{
    unit->clk = clk;
    unit->counter = counter;
    unit->latch = latch;
    if (version >= 0x101) {
        uint16_t state;
        // On failure clk, counter and latch have already been replaced, so a caller that must keep
        // its unit intact has to load into a copy.
        if (snapshot_module_read_word(m, &state) < 0) {
            return -1;
        }
        unit->state = state;
    }
    ciatimer_set_alarm(unit);
    return 0;
}

void ciatimer_prevent_clock_overflow(cia_timer_t *unit, uint64_t base)
{
    unit->clk -= base;
    // The "none" marker must not be shifted, or it would turn into an ordinary clock value.
    if (unit->alarm_clk != CIA_TIMER_CLOCK_NONE) {
        unit->alarm_clk -= base;
    }
}
