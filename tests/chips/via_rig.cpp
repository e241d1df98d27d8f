/*
 * Runs one VIA core against a fake owner and logs what the core asks of that owner. The
 * constructor points the context's hooks at small callbacks, which find the rig again through the
 * context pointer and append to one shared event list. Time moves only when a test advances the
 * clock, and register accesses happen at whatever clock that left. Tests then filter the list by
 * kind or look up the first interrupt.
 */
#include "via_rig.h"

#include "framework/core/alarm.h"
#include "framework/core/interrupt.h"
#include "framework/core/lib.h"

namespace via_test {

namespace {

Rig *rig_of(via_context_t *via)
{
    return static_cast<Rig *>(via->context);
}

// back moves the stamp into the past: at clock 1005 an offset of 1 records 1004.
void record(via_context_t *via, char kind, int value, uint64_t back = 0)
{
    Rig *rig = rig_of(via);
    rig->events.push_back({kind, rig->clk - back, value});
}

void undump_pra(via_context_t *via, uint8_t v) { record(via, 'a', v); }
void undump_prb(via_context_t *via, uint8_t v) { record(via, 'b', v); }
void undump_pcr(via_context_t *, uint8_t) {}
void undump_acr(via_context_t *, uint8_t) {}
void store_pra(via_context_t *via, uint8_t v, uint8_t, uint16_t) { record(via, 'A', v); }
void store_prb(via_context_t *via, uint8_t v, uint8_t, uint16_t) { record(via, 'B', v); }
void store_pcr(via_context_t *, uint8_t, uint16_t) {}
void store_acr(via_context_t *, uint8_t) {}
void store_sr(via_context_t *via, uint8_t v) { record(via, 'S', v); }
void sr_byte_done(via_context_t *via) { record(via, 'D', 0); }
void store_t2l(via_context_t *, uint8_t) {}
uint8_t read_pra(via_context_t *via, uint16_t) { return rig_of(via)->pa_in; }
uint8_t read_prb(via_context_t *via) { return rig_of(via)->pb_in; }

void set_int(via_context_t *via, unsigned int int_num, int level, uint64_t clk)
{
    // Stamped with the clock the core passes in, not the rig's own, so the event matches what the
    // interrupt status is given.
    rig_of(via)->events.push_back({'I', clk, level});
    interrupt_set_irq(rig_of(via)->status, (int)int_num, level, clk);
}

// Only logged; unlike set_int it leaves the interrupt status alone.
void restore_int(via_context_t *via, unsigned int, int value) { record(via, 'R', value); }
void set_ca2(via_context_t *via, int level) { record(via, 'C', level); }
void set_cb1(via_context_t *via, int level) { record(via, '1', level); }
void set_cb2(via_context_t *via, int level, int offset) { record(via, '2', level, (uint64_t)offset); }

}  // namespace

Rig::Rig(uint64_t start_clk, bool drives_cb1, const char *module) : clk(start_clk)
{
    alarms = alarm_context_new("Test");
    status = interrupt_status_new();
    interrupt_status_init(status, &opcode_info);

    via = static_cast<via_context_t *>(lib_calloc(1, sizeof(via_context_t)));
    via->name = lib_strdup("Drive0Via1");
    via->module_name = lib_strdup(module);
    // The core keeps pointers into this object, so the rig must stay at one address; copying is
    // deleted for that reason.
    via->clk_ptr = &clk;
    via->rmw_flag = &rmw;
    via->irq_type = 2;
    via->context = this;
    viacore_setup_context(via);
    via->undump_pra = undump_pra;
    via->undump_prb = undump_prb;
    via->undump_pcr = undump_pcr;
    via->undump_acr = undump_acr;
    via->store_pra = store_pra;
    via->store_prb = store_prb;
    via->store_pcr = store_pcr;
    via->store_acr = store_acr;
    via->store_sr = store_sr;
    via->sr_byte_done = sr_byte_done;
    via->store_t2l = store_t2l;
    via->read_pra = read_pra;
    via->read_prb = read_prb;
    via->set_int = set_int;
    via->restore_int = restore_int;
    via->set_ca2 = set_ca2;
    via->set_cb2 = set_cb2;
    if (drives_cb1) {
        via->set_cb1 = set_cb1;
    }
    viacore_init(via, alarms, status);
    viacore_reset(via);
    // Drops whatever the hooks logged during init and reset, so a test sees only its own events.
    events.clear();
}

Rig::~Rig()
{
    // The VIA goes first, while the alarm context and interrupt status it was initialised with
    // still exist.
    viacore_shutdown(via);
    alarm_context_destroy(alarms);
    interrupt_status_destroy(status);
}

void Rig::run(uint64_t cycles)
{
    for (uint64_t i = 0; i < cycles; i++) {
        // The alarms of the cycle before: an access at clk sees the chip as
        // a CPU does, whose loop dispatches before an instruction's accesses.
        alarm_context_dispatch(alarms, clk);
        clk++;
    }
}

void Rig::run_to(uint64_t target)
{
    // A target already reached does nothing; without the check the unsigned difference would wrap
    // into a huge cycle count.
    if (target > clk) {
        run(target - clk);
    }
}

void Rig::store(unsigned int reg, uint8_t value)
{
    viacore_store(via, (uint16_t)(0x1800 + reg), value);
}

uint8_t Rig::read(unsigned int reg)
{
    return viacore_read(via, (uint16_t)(0x1800 + reg));
}

uint8_t Rig::peek(unsigned int reg)
{
    return viacore_peek(via, (uint16_t)(0x1800 + reg));
}

void Rig::store_at(uint64_t w, unsigned int reg, uint8_t value)
{
    // From clock 1000, w = 1004 runs five cycles: alarms up to 1004 are dispatched and the store
    // happens at clock 1005. If the clock is already past w + 1, the store happens at the current
    // clock instead.
    run_to(w + 1);
    store(reg, value);
}

uint16_t Rig::peek_word(unsigned int lo_reg)
{
    // Low byte first: 0x34 and then 0x12 give 0x1234.
    return (uint16_t)(peek(lo_reg) | (peek(lo_reg + 1) << 8));
}

void Rig::signal(int line, int level)
{
    viacore_signal(via, line, level);
}

std::vector<Event> Rig::take(char kind) const
{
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
    // Goes by recording order and skips releases, whose level is 0.
    for (const Event &e : events) {
        if (e.kind == 'I' && e.value == 1) {
            return e.clk;
        }
    }
    return 0;
}

}  // namespace via_test
