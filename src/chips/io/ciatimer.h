// One 6526 interval timer (timer A or B of a CIA), modelled cycle by cycle as a
// small state machine: the control bits of CRA/CRB, a pipeline of counting,
// loading and one-shot stages, a 16-bit latch and a 16-bit counter.
//
// The unit never runs on its own. The CIA core advances it to a clock
// (ciatimer_update, which reports the underflows on the way) and asks it for
// the clock of its next underflow (ciatimer_set_alarm). Steady counting, frozen
// states and the latch-1 oscillation are passed over in closed form.
#pragma once

#include <cstdint>

struct alarm_s;
struct snapshot_module_s;

// State word bits.
#define TS_START       0x0001u  // timer started (CR bit 0)
#define TS_COUNT0      0x0002u  // counting the system clock, this cycle
#define TS_STEP        0x0004u  // one count pulse from outside
#define TS_ONESHOT     0x0008u  // one-shot mode (CR bit 3)
#define TS_FORCE_LOAD  0x0010u  // force-load strobe (CR bit 4)
#define TS_PHI2        0x0020u  // count the system clock
#define TS_COUNT1      0x0040u  // the counter decrements in the next step
#define TS_LOAD1       0x0080u  // force load, one cycle in
#define TS_ONESHOT1    0x0100u
#define TS_LOAD        0x0200u  // the counter takes the latch in this step
#define TS_OUT         0x0400u  // underflow in this step (PB6/PB7 pulse)
#define TS_COUNT2      0x0800u  // counted in the previous step
#define TS_ONESHOT2    0x1000u

#define CIA_TIMER_CLOCK_NONE (~(uint64_t)0)

typedef struct cia_timer_s {
    char *name;
    uint16_t state;
    uint16_t latch;
    uint16_t counter;
    uint64_t alarm_clk;       // next underflow the alarm is set for, or none
    uint64_t clk;             // the unit has been stepped up to this clock
    struct alarm_s *alarm;    // may be NULL for a scratch copy
} cia_timer_t;

extern uint16_t cia_timer_state_table[1u << 14];

void ciatimer_init_table(void);
void ciatimer_init(cia_timer_t *unit, const char *name, uint64_t clk, struct alarm_s *alarm);
void ciatimer_reset(cia_timer_t *unit, uint64_t clk);
unsigned int ciatimer_update(cia_timer_t *unit, uint64_t clk);
void ciatimer_set_alarm(cia_timer_t *unit);
// Clock of the next underflow, computed without changing the unit.
uint64_t ciatimer_next_underflow(const cia_timer_t *unit);
int ciatimer_save_snapshot(const cia_timer_t *unit, uint64_t clk, struct snapshot_module_s *m,
                           int version);
int ciatimer_load_snapshot(cia_timer_t *unit, uint64_t clk, uint16_t counter, uint16_t latch,
                           uint8_t control, struct snapshot_module_s *m, int version);
void ciatimer_prevent_clock_overflow(cia_timer_t *unit, uint64_t base);
