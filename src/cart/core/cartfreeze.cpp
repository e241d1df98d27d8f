// The freeze button and the cartridge NMI. Pressing the button arms the
// freeze alarm a random number of cycles within one frame later (the button
// is not synchronised with the machine); when it fires and a cartridge can
// freeze, the cartridge NMI is asserted and three cycles later the NMI alarm
// runs the freeze hooks, which map the freezer's ROM before the CPU fetches
// the NMI vector. The NMI stays asserted until a cartridge releases it.
#include "c64/cpu/maincpu.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "framework/core/alarm.h"
#include "framework/core/interrupt.h"
#include "framework/core/lib.h"
#include "framework/machine/machine.h"

namespace {

constexpr uint64_t kNmiDelay = 3;

alarm_t *freeze_alarm = nullptr;
alarm_t *nmi_alarm = nullptr;
uint64_t freeze_alarm_clk = ALARM_CLOCK_NEVER;
uint64_t nmi_alarm_clk = ALARM_CLOCK_NEVER;
int cart_int_num = -1;

void set_alarm(alarm_t *alarm, uint64_t *clk_of, uint64_t clk)
{
    *clk_of = clk;
    if (alarm != nullptr) {
        alarm_set(alarm, clk);
    }
}

void unset_alarm(alarm_t *alarm, uint64_t *clk_of)
{
    *clk_of = ALARM_CLOCK_NEVER;
    if (alarm != nullptr) {
        alarm_unset(alarm);
    }
}

// Asserts the NMI now and has the freeze hooks run three cycles later.
void start_nmi(void)
{
    cart_nmi_assert();
    set_alarm(nmi_alarm, &nmi_alarm_clk, maincpu_clock + kNmiDelay);
}

void freeze_alarm_triggered(uint64_t offset, void *data)
{
    (void)offset;
    (void)data;
    unset_alarm(freeze_alarm, &freeze_alarm_clk);
    if (cart_freeze_allowed()) {
        start_nmi();
    }
}

void nmi_alarm_triggered(uint64_t offset, void *data)
{
    (void)offset;
    (void)data;
    unset_alarm(nmi_alarm, &nmi_alarm_clk);
    cart_freeze();
}

}  // namespace

void cart_freeze_init(void)
{
    freeze_alarm_clk = nmi_alarm_clk = ALARM_CLOCK_NEVER;
    freeze_alarm = nmi_alarm = nullptr;
    cart_int_num = -1;
    if (maincpu_alarm_context != nullptr) {
        freeze_alarm = alarm_new(maincpu_alarm_context, "Cartridge", freeze_alarm_triggered, nullptr);
        nmi_alarm = alarm_new(maincpu_alarm_context, "Cartridge", nmi_alarm_triggered, nullptr);
    }
    if (maincpu_int_status != nullptr) {
        cart_int_num = interrupt_source_new(maincpu_int_status, "Cartridge");
    }
}

void cart_freeze_shutdown(void)
{
    // The alarm context and the interrupt status own what init made.
    freeze_alarm = nmi_alarm = nullptr;
    freeze_alarm_clk = nmi_alarm_clk = ALARM_CLOCK_NEVER;
    cart_int_num = -1;
}

void cartridge_trigger_freeze(void)
{
    unsigned int frame = (unsigned int)machine_get_cycles_per_frame();
    unsigned int delay = lib_unsigned_rand(1, frame > 0 ? frame : 1);
    set_alarm(freeze_alarm, &freeze_alarm_clk, maincpu_clock + delay);
}

void cart_trigger_nmi(void)
{
    start_nmi();
}

void cart_nmi_assert(void)
{
    if (maincpu_int_status != nullptr && cart_int_num >= 0) {
        interrupt_set_nmi(maincpu_int_status, cart_int_num, 1, maincpu_clock);
    }
}

void cart_nmi_release(void)
{
    if (maincpu_int_status != nullptr && cart_int_num >= 0) {
        interrupt_set_nmi(maincpu_int_status, cart_int_num, 0, maincpu_clock);
    }
}

int cart_nmi_asserted(void)
{
    return maincpu_int_status != nullptr && cart_int_num >= 0
           && interrupt_get_nmi(maincpu_int_status, cart_int_num) != 0;
}

void cart_freeze_alarms_unset(void)
{
    unset_alarm(freeze_alarm, &freeze_alarm_clk);
    unset_alarm(nmi_alarm, &nmi_alarm_clk);
}

void cart_freeze_alarms_restore(void)
{
    if (freeze_alarm_clk != ALARM_CLOCK_NEVER) {
        set_alarm(freeze_alarm, &freeze_alarm_clk, freeze_alarm_clk);
    }
    if (nmi_alarm_clk != ALARM_CLOCK_NEVER) {
        set_alarm(nmi_alarm, &nmi_alarm_clk, nmi_alarm_clk);
    }
}

namespace {

// The clock an alarm is pending for, read from its context so that a clock
// warp of the context is seen; the kept clock without a context.
uint64_t pending_clk(const alarm_t *alarm, uint64_t kept)
{
    if (alarm == nullptr) {
        return kept;
    }
    return alarm->table_index >= 0 ? alarm->context->pending[alarm->table_index].clk
                                   : ALARM_CLOCK_NEVER;
}

}  // namespace

uint64_t cart_freeze_alarm_clk(void)
{
    return pending_clk(freeze_alarm, freeze_alarm_clk);
}

uint64_t cart_nmi_alarm_clk(void)
{
    return pending_clk(nmi_alarm, nmi_alarm_clk);
}

void cart_freeze_alarms_set_clocks(uint64_t freeze_clk, uint64_t nmi_clk)
{
    cart_freeze_alarms_unset();
    freeze_alarm_clk = freeze_clk;
    nmi_alarm_clk = nmi_clk;
}
