// RIOT core: life cycle, ports, edge detector, interval timer.
#include "chips/io/riotcore_internal.h"

#include "framework/core/alarm.h"
#include "framework/core/lib.h"

namespace {

// Emulates ports, PA7 edge flag and interval timer against the owner's clock. The address selects
// the function and, for the timer, also the divider and the interrupt enable. Timer value and zero
// clock are computed on demand, and an alarm is needed only while the timer interrupt is enabled.
// Timer and PA7 flags combine into one IRQ level, which goes out through set_irq.
const int32_t dividers[4] = {1, 8, 64, 1024};

void timer_alarm(uint64_t, void *data)
{
    auto *riot = static_cast<riot_context_t *>(data);
    alarm_unset(riot->alarm);
    // The alarm is set only with the timer interrupt enabled, so no enable test is needed here.
    // The line may already be active through PA7, and then set_irq is skipped.
    if (!riot->irq_line) {
        riot->set_irq(riot, 1, riotcore_now(riot));
    }
    riot->int_flags |= RIOT_FLAG_TIMER;
    riot->irq_line = 1;
}

// The timer alarm at the zero clock while the timer interrupt is enabled.
void arm_alarm(riot_context_t *riot)
{
    if (riot->timer_irq_enabled) {
        alarm_set(riot->alarm, riotcore_zero_clk(riot, riotcore_now(riot)));
    } else {
        alarm_unset(riot->alarm);
    }
}

void output_pa(riot_context_t *riot)
{
    // Input bits go out as 1. Example: ORA 0x0f with DDRA 0x3c gives 0x0f | 0xc3 = 0xcf. old_pa
    // changes after the call, so the slot can still compare with the previous value.
    uint8_t value = riot->riot_regs[0] | (uint8_t)~riot->riot_regs[1];
    riot->store_pra(riot, value);
    riot->old_pa = value;
}

void output_pb(riot_context_t *riot)
{
    uint8_t value = riot->riot_regs[2] | (uint8_t)~riot->riot_regs[3];
    riot->store_prb(riot, value);
    riot->old_pb = value;
}

void store_timer(riot_context_t *riot, uint16_t addr, uint8_t byte)
{
    riot->timer_divider = dividers[addr & 3];
    riot->timer_start = riotcore_now(riot);
    riot->timer_irq_enabled = (addr & 8) ? 1 : 0;
    if (byte != 0) {
        // Example: 5 stored at clock 1000 with divider 8 gives base 4, and the count reaches 0 at
        // 1000 + 8 * 4 = 1032. The base is at most 254 here, so it cannot be mistaken for the byte
        // count, which is base 255 with divider 1.
        riot->timer_base = byte - 1;
        riot->int_flags &= (uint8_t)~RIOT_FLAG_TIMER;
    } else {
        // Zero: the count is past 0 at once.
        riot->timer_base = 255;
        riot->timer_divider = 1;
        if (riot->timer_irq_enabled) {
            riot->int_flags |= RIOT_FLAG_TIMER;
        } else {
            riot->int_flags &= (uint8_t)~RIOT_FLAG_TIMER;
        }
    }
    riotcore_update_irq(riot);
    if (riot->timer_irq_enabled && byte != 0) {
        alarm_set(riot->alarm, riot->timer_start + (uint64_t)riot->timer_divider * (byte - 1u));
    } else {
        alarm_unset(riot->alarm);
    }
}

void store(riot_context_t *riot, uint16_t addr, uint8_t byte)
{
    // Example: address 0x1d has bits 2, 3 and 4 set and low bits 1, so it starts the timer with
    // divider 8 and the interrupt enabled.
    if (!(addr & 4)) {
        unsigned int reg = addr & 3;
        riot->riot_regs[reg] = byte;
        if (reg < 2) {
            output_pa(riot);
        } else {
            output_pb(riot);
        }
    } else if (!(addr & 0x10)) {
        // The setting comes from the address, and the byte is ignored. Changing the enable bit can
        // raise or drop the line for a PA7 flag already set.
        riot->edge_ctrl = (uint8_t)(addr & 3);
        riotcore_update_irq(riot);
    } else {
        store_timer(riot, addr, byte);
    }
}

}  // namespace

uint64_t riotcore_zero_clk(const riot_context_t *riot, uint64_t clk)
{
    uint64_t z = riot->timer_start + (uint64_t)riot->timer_divider * (uint64_t)riot->timer_base;
    // Rounds up to the next pass through 0. Example: start 0 gives z = 255; for clk 300, (45 +
    // 255) & ~0xff is 256, so the result is 511.
    if (riotcore_byte_count(riot) && clk > z) {
        z += (clk - z + 255) & ~(uint64_t)0xff;
    }
    return z;
}

uint8_t riotcore_timer_value(const riot_context_t *riot, uint64_t clk)
{
    // Keeps the unsigned subtraction below from wrapping.
    if (clk < riot->timer_start) {
        return (uint8_t)riot->timer_base;
    }
    uint64_t elapsed = clk - riot->timer_start;
    if (riotcore_byte_count(riot)) {
        return (uint8_t)(255 - (elapsed & 0xff));
    }
    // Example with start 1000, base 4, divider 8: clock 1032 gives 4 counts and value 0; clock
    // 1040 gives 5 counts, so it is 8 cycles past the zero clock and the value is 247.
    uint64_t counts = elapsed / (uint64_t)riot->timer_divider;
    if (counts <= (uint64_t)riot->timer_base) {
        return (uint8_t)((uint64_t)riot->timer_base - counts);
    }
    // Past 0: one count per cycle from the zero clock.
    uint64_t past = clk - riot->timer_start - (uint64_t)riot->timer_divider * (uint64_t)riot->timer_base;
    return (uint8_t)(255 - (past & 0xff));
}

void riotcore_rebase(riot_context_t *riot, uint64_t clk)
{
    if (clk < riot->timer_start) {
        return;
    }
    if (!riotcore_byte_count(riot)) {
        uint64_t counts = (clk - riot->timer_start) / (uint64_t)riot->timer_divider;
        if (counts <= (uint64_t)riot->timer_base) {
            return;
        }
        // Must use the old base and divider before they are overwritten. Example: start 1000, base
        // 4, divider 8 and clk 1700 give 1032, then 1544 after two whole periods; the value stays
        // 99.
        riot->timer_start += (uint64_t)riot->timer_divider * (uint64_t)riot->timer_base;
        riot->timer_base = 255;
        riot->timer_divider = 1;
    }
    // Whole periods of 256 leave value and phase as they are.
    riot->timer_start += (clk - riot->timer_start) & ~(uint64_t)0xff;
}

void riotcore_update_irq(riot_context_t *riot)
{
    // The PA7 flag counts only with its enable bit, while the timer flag counts by itself.
    uint8_t level = ((riot->int_flags & RIOT_FLAG_TIMER)
                     || ((riot->int_flags & RIOT_FLAG_PA7) && (riot->edge_ctrl & 2))) ? 1 : 0;
    if (level != riot->irq_line) {
        riot->set_irq(riot, level, riotcore_now(riot));
        riot->irq_line = level;
    }
}

void riotcore_setup_context(riot_context_t *riot)
{
    // The default log serves until riotcore_init opens one. The timer fields are left to
    // riotcore_reset; in a zeroed context the divider is 0 until then, and riotcore_timer_value
    // would divide by it.
    riot->log = LOG_DEFAULT;
    riot->read_clk = 0;
    riot->read_offset = 0;
    riot->last_read = 0;
    riot->edge_ctrl = 0;
    riot->int_flags = 0;
    riot->irq_line = 0;
}

void riotcore_init(riot_context_t *riot, alarm_context_t *alarm_context)
{
    riot->log = log_open(riot->name);
    char *name = lib_msprintf("%sT1", riot->name);
    riot->alarm = alarm_new(alarm_context, name, timer_alarm, riot);
    lib_free(name);
}

void riotcore_reset(riot_context_t *riot)
{
    uint64_t clk = riotcore_now(riot);
    riot->read_clk = 0;
    for (uint8_t &r : riot->riot_regs) {
        r = 0;
    }
    alarm_unset(riot->alarm);
    // What output_pa would give for cleared registers: 0 | ~0 = 0xff.
    riot->old_pa = 0xff;
    riot->old_pb = 0xff;
    riot->edge_ctrl = 0;
    riot->int_flags = 0;
    riot->irq_line = 0;
    // Called without a change test, so the owner hears of the inactive level even if the line was
    // already low.
    riot->set_irq(riot, 0, clk);
    riot->timer_start = clk;
    riot->timer_base = 255;
    riot->timer_divider = 1;
    riot->timer_irq_enabled = 0;
    riot->reset_hook(riot);
    riot->enabled = 1;
}

void riotcore_disable(riot_context_t *riot)
{
    alarm_unset(riot->alarm);
    riot->enabled = 0;
}

void riotcore_shutdown(riot_context_t *riot)
{
    // The context goes last because the other two pointers are read from it.
    lib_free(riot->prv);
    lib_free(riot->name);
    lib_free(riot);
}

void riotcore_store(riot_context_t *riot, uint16_t addr, uint8_t byte)
{
    if (*riot->rmw_flag) {
        // The dummy write of a read-modify-write instruction, one cycle early.
        (*riot->clk_ptr)--;
        *riot->rmw_flag = 0;
        // last_read holds what the instruction has just read, which is the value its dummy write
        // puts back.
        store(riot, addr, riot->last_read);
        (*riot->clk_ptr)++;
    }
    store(riot, addr, byte);
}

uint8_t riotcore_read(riot_context_t *riot, uint16_t addr)
{
    uint64_t clk = riotcore_now(riot);
    uint64_t r;
    // Example: three reads at clock 100 use 100, 101 and 102. Only the timer value depends on r.
    if (clk > riot->read_clk) {
        riot->read_clk = clk;
        riot->read_offset = 0;
        r = clk;
    } else {
        // Successive reads in one owner cycle see successive clocks.
        r = riot->read_clk + (uint64_t)riot->read_offset + 1;
        riot->read_offset++;
    }

    uint8_t result;
    if (!(addr & 4)) {
        switch (addr & 3) {
            // The slot's byte is returned as it is; the core mixes in neither ORA nor DDRA.
            case 0: result = riot->read_pra(riot); break;
            case 1: result = riot->riot_regs[1]; break;
            case 2: result = riot->read_prb(riot); break;
            default: result = riot->riot_regs[3]; break;
        }
    } else if (!(addr & 1)) {
        riot->int_flags &= (uint8_t)~RIOT_FLAG_TIMER;
        riotcore_update_irq(riot);
        // Done before arm_alarm: once a finished count is rebased, riotcore_zero_clk gives its
        // next pass through 0, not the old one.
        riotcore_rebase(riot, r);
        riot->timer_irq_enabled = (addr & 8) ? 1 : 0;
        arm_alarm(riot);
        result = riotcore_timer_value(riot, r);
    } else {
        // Taken before PA7 is cleared, so the reader still sees that flag. The timer flag stays
        // set.
        result = riot->int_flags;
        if (riot->timer_irq_enabled) {
            alarm_set(riot->alarm, riotcore_zero_clk(riot, riotcore_now(riot)));
        }
        riot->int_flags &= (uint8_t)~RIOT_FLAG_PA7;
        riotcore_update_irq(riot);
    }
    riot->last_read = result;
    return result;
}

uint8_t riotcore_peek(riot_context_t *riot, uint16_t addr)
{
    if (!(addr & 4)) {
        // Ports show the output register, not the pins, since no slot is called.
        return riot->riot_regs[addr & 3];
    }
    if (!(addr & 1)) {
        return riotcore_timer_value(riot, riotcore_now(riot));
    }
    return riot->int_flags;
}

void riotcore_signal(riot_context_t *riot, int, int level)
{
    riot->int_flags &= (uint8_t)~RIOT_FLAG_PA7;
    // No earlier level is kept, so each call counts as an edge; callers should report changes
    // only.
    if ((level == 1 && (riot->edge_ctrl & 1)) || (level == 0 && !(riot->edge_ctrl & 1))) {
        riot->int_flags |= RIOT_FLAG_PA7;
    }
    riotcore_update_irq(riot);
}
