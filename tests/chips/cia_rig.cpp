/*
 * Drives a CIA core without a machine around it: the hooks given to the core write its outputs
 * into an event list and answer port reads from two plain variables. The core finds its way back
 * through the context pointer, which the constructor sets to the rig. Time moves only in run(),
 * which steps the clock and dispatches the alarms; register accesses happen at the clock as it
 * stands. Tests therefore alternate accesses and runs, then look at the recorded events.
 */
#include "cia_rig.h"

#include "framework/core/alarm.h"
#include "framework/core/interrupt.h"
#include "framework/core/lib.h"

namespace cia_test {

namespace {

Rig *rig_of(cia_context_t *cia)
{
    return static_cast<Rig *>(cia->context);
}

void undump_pa(cia_context_t *, uint64_t, uint8_t) {}
void undump_pb(cia_context_t *, uint64_t, uint8_t) {}

void store_pa(cia_context_t *cia, uint64_t clk, uint8_t v)
{
    rig_of(cia)->events.push_back({'A', clk, v});
}

void store_pb(cia_context_t *cia, uint64_t clk, uint8_t v)
{
    rig_of(cia)->events.push_back({'B', clk, v});
}

void store_sdr(cia_context_t *cia, uint8_t v)
{
    // This hook is given no clock, so the event is stamped with the rig's current one.
    rig_of(cia)->events.push_back({'S', rig_of(cia)->clk, v});
}

void set_sp(cia_context_t *cia, uint64_t clk, uint8_t v)
{
    rig_of(cia)->events.push_back({'P', clk, v});
}

void set_cnt(cia_context_t *cia, uint64_t clk, uint8_t v)
{
    rig_of(cia)->events.push_back({'C', clk, v});
}

uint8_t read_pa(cia_context_t *cia)
{
    return rig_of(cia)->pa_in;
}

uint8_t read_pb(cia_context_t *cia)
{
    return rig_of(cia)->pb_in;
}

void read_icr_hook(cia_context_t *) {}

void set_int(cia_context_t *cia, int level, uint64_t clk)
{
    rig_of(cia)->events.push_back({'I', clk, level});
    // Besides being recorded, the level goes to the interrupt status, as an owner would pass it
    // on.
    interrupt_set_irq(rig_of(cia)->status, (int)cia->int_num, level, clk);
}

void restore_int(cia_context_t *cia, int level)
{
    // No clock is passed here either; 0 stands in its place.
    rig_of(cia)->events.push_back({'R', 0, level});
}

void reset_hook(cia_context_t *) {}
void pulse_pc(cia_context_t *, uint64_t) {}

}  // namespace

Rig::Rig(int model, uint64_t start_clk, bool serial_lines) : clk(start_clk)
{
    alarms = alarm_context_new("Test");
    status = interrupt_status_new();
    interrupt_status_init(status, &opcode_info);

    cia = static_cast<cia_context_t *>(lib_calloc(1, sizeof(cia_context_t)));
    cia->name = lib_strdup("CIA1");
    cia->clk_ptr = &clk;
    cia->rmw_flag = &rmw;
    cia->tod_ticks_per_sec = 50;
    cia->tod_cycles_per_sec = 5000;  // 100 cycles per mains tick
    cia->tod_ticks = 100;
    cia->irq_type = 2;
    cia->context = this;
    cia->undump_pa = undump_pa;
    cia->undump_pb = undump_pb;
    cia->store_pa = store_pa;
    cia->store_pb = store_pb;
    cia->store_sdr = store_sdr;
    cia->read_pa = read_pa;
    cia->read_pb = read_pb;
    cia->read_icr_hook = read_icr_hook;
    cia->set_int = set_int;
    cia->restore_int = restore_int;
    cia->reset_hook = reset_hook;
    cia->pulse_pc = pulse_pc;
    ciacore_setup_context(cia);
    cia->model = model;
    ciacore_init(cia, alarms, status);
    if (serial_lines) {
        // Without these two hooks no 'P' or 'C' events are recorded, so tests of the serial lines
        // must ask for them.
        cia->set_sp = set_sp;
        cia->set_cnt = set_cnt;
    }
    ciacore_reset(cia);
    // Drops what the reset recorded, so a test starts with an empty list.
    events.clear();
}

Rig::~Rig()
{
    // The core goes first, while the alarm context and interrupt status it was set up with still
    // exist.
    ciacore_shutdown(cia);
    alarm_context_destroy(alarms);
    interrupt_status_destroy(status);
}

void Rig::run(uint64_t cycles)
{
    for (uint64_t i = 0; i < cycles; i++) {
        // The clock moves before the dispatch, so an alarm due at cycle n runs with clk equal to
        // n.
        clk++;
        alarm_context_dispatch(alarms, clk);
    }
}

void Rig::run_to(uint64_t target)
{
    // The clock never goes back; without this test the unsigned difference would wrap to a huge
    // count.
    if (target > clk) {
        run(target - clk);
    }
}

void Rig::store(unsigned int reg, uint8_t value)
{
    ciacore_store(cia, (uint16_t)(0xdc00 + reg), value);
}

uint8_t Rig::read(unsigned int reg)
{
    return ciacore_read(cia, (uint16_t)(0xdc00 + reg));
}

uint8_t Rig::peek(unsigned int reg)
{
    return ciacore_peek(cia, (uint16_t)(0xdc00 + reg));
}

void Rig::store_at(uint64_t w, unsigned int reg, uint8_t value)
{
    // For w = 1010 the store happens at clock 1011. If the clock is already past that, it happens
    // at once.
    run_to(w + 1);
    store(reg, value);
}

void Rig::set_timer(unsigned int lo_reg, uint16_t value)
{
    store(lo_reg, (uint8_t)(value & 0xff));
    store(lo_reg + 1, (uint8_t)(value >> 8));
}

std::vector<Event> Rig::take(char kind)
{
    // Copies the matching events and leaves the list as it is; tests clear it themselves.
    std::vector<Event> out;
    for (const Event &e : events) {
        if (e.kind == kind) {
            out.push_back(e);
        }
    }
    return out;
}

uint64_t Rig::first_irq_clk() const
{
    for (const Event &e : events) {
        if (e.kind == 'I' && e.value == 1) {
            return e.clk;
        }
    }
    return 0;
}

}  // namespace cia_test
