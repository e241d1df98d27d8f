// DS12C887 real-time clock (see ds12c887.h). Reads of the time registers
// compute the field from the clock's time, ORed with the bits the field does
// not use from the value last written; writes set the field through the time
// layer. While SET (register B bit 7) is on, reads show the time frozen at
// the SET write and time writes are only collected; clearing SET applies
// them in order.
#include "chips/rtc/ds12c887.h"

#include <cstring>
#include <ctime>
#include <string>

#include "chips/rtc/rtc.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"
#include "monitor/monitor.h"

namespace {

constexpr int CLOCK_REGS = 11;  // registers 0-9, then the century
constexpr int RAM_SIZE = 128;
constexpr int CENTURY = 10;     // index of the century in the clock bytes

enum : uint8_t {
    REG_A = 10,
    REG_B = 11,
    REG_C = 12,
    REG_D = 13,
    REG_CENTURY = 14,
};

}  // namespace

// Time is kept in one of two forms: an offset to the host time while running, or a fixed latch
// while halted. SET freezes only what reads show and keeps its own latch.
struct rtc_ds12c887_s {
    int clock_halt = 0;
    time_t clock_halt_latch = 0;
    int am_pm = 0;  // 12-hour mode
    int set = 0;
    time_t set_latch = 0;
    int64_t offset = 0;
    int64_t old_offset = 0;
    int bcd = 1;
    int alarm_flag = 0;
    int end_of_update_flag = 0;
    // The bytes as last written, including the alarms at 1, 3 and 5. They also supply the unused
    // bits that reads give back.
    uint8_t clock_regs[CLOCK_REGS] = {};
    uint8_t old_clock_regs[CLOCK_REGS] = {};
    uint8_t clock_regs_changed[CLOCK_REGS] = {};
    // The 0x20 in register A is the divider setting under which write_register_a lets the clock
    // run, matching clock_halt 0.
    uint8_t ctrl_regs[2] = {0x20, 0};  // registers A and B
    uint8_t ram[RAM_SIZE] = {};
    uint8_t old_ram[RAM_SIZE] = {};
    uint8_t reg = 0;
    // The second seen by the last update check; a different one sets the update flag.
    uint8_t prev_second = 0;
    std::string device;
};

namespace {

constexpr uint8_t VERSION_MAJOR = 0;
constexpr uint8_t VERSION_MINOR = 0;
constexpr const char *MODULE = "RTC_DS12C887";

int to_bcd(int v)
{
    // Adds 6 for each ten: 23 + 12 = 35, which is 0x23. Meant for 0 to 99.
    return v + (v / 10) * 6;
}

// The index of a time register in the clock bytes, -1 for the others.
int clock_index(int reg)
{
    // Registers 0 to 9 index the clock bytes directly, while the century at address 14 takes slot
    // 10. Callers use a result of -1 to tell control registers and RAM apart.
    if (reg <= 9) {
        return reg;
    }
    return reg == REG_CENTURY ? CENTURY : -1;
}

// The time reads show: the halt latch, else the SET latch, else the clock.
time_t read_time(const rtc_ds12c887_t *r)
{
    // The halt latch wins over the SET latch, because writes to a halted clock go into it.
    if (r->clock_halt) {
        return r->clock_halt_latch;
    }
    return r->set ? r->set_latch : rtc_get_time(r->offset);
}

// The running time, without the SET latch (update check, SET entry).
time_t clock_time(const rtc_ds12c887_t *r)
{
    return r->clock_halt ? r->clock_halt_latch : rtc_get_time(r->offset);
}

// In 12-hour mode bit 7 marks the afternoon. Hour 0 is shown as 12, hour 12 as 0x92 in BCD or 0x8c
// in binary, and hour 15 as 0x83 in both. Bits the current mode does not use come from the byte
// last written.
uint8_t hours_value(const rtc_ds12c887_t *r, time_t t)
{
    int h = rtc_get_hour(t, 0);
    uint8_t stored = r->clock_regs[4];
    if (!r->am_pm) {
        return r->bcd ? (uint8_t)((stored & 0xc0) | to_bcd(h)) : (uint8_t)((stored & 0xe0) | h);
    }
    int v;
    if (h == 0) {
        v = r->bcd ? 0x12 : 12;
    } else if (h < 12) {
        v = r->bcd ? to_bcd(h) : h;
    } else if (h == 12) {
        v = r->bcd ? 0x92 : 0x8c;
    } else {
        v = (r->bcd ? to_bcd(h - 12) : h - 12) | 0x80;
    }
    return (uint8_t)((stored & (r->bcd ? 0x60 : 0x70)) | v);
}

// A time register as read at time t.
uint8_t read_clock(const rtc_ds12c887_t *r, int reg, time_t t)
{
    int bcd = r->bcd;
    const uint8_t *s = r->clock_regs;
    switch (reg) {
        case 0: return (uint8_t)(rtc_get_second(t, bcd) | (s[0] & (bcd ? 0x80 : 0xc0)));
        case 2: return (uint8_t)(rtc_get_minute(t, bcd) | (s[2] & (bcd ? 0x80 : 0xc0)));
        case 4: return hours_value(r, t);
        case 6: return (uint8_t)((s[6] & 0xf8) | (rtc_get_weekday(t) + 1));
        case 7: return (uint8_t)(rtc_get_day_of_month(t, bcd) | (s[7] & (bcd ? 0xc0 : 0xe0)));
        case 8: return (uint8_t)(rtc_get_month(t, bcd) | (s[8] & (bcd ? 0xe0 : 0xf0)));
        // The stored bit 7 is added in binary mode only, since | binds tighter than the
        // conditional. A BCD year needs all eight bits.
        case 9: return (uint8_t)(bcd ? rtc_get_year(t, 1) : rtc_get_year(t, 0) | (s[9] & 0x80));
        case REG_CENTURY: return bcd ? (uint8_t)(rtc_get_century(t, 1) | (s[CENTURY] & 0xc0)) : 0;
        default: return s[reg];  // the alarms
    }
}

typedef int64_t (*offset_setter_t)(int, int64_t, int);
typedef time_t (*latch_setter_t)(int, time_t, int);

// Changes the time in force: the latch while halted, the offset while running. bcd tells the
// setter how to take v.
void set_field(rtc_ds12c887_t *r, offset_setter_t on_offset, latch_setter_t on_latch, int v, int bcd)
{
    if (r->clock_halt) {
        r->clock_halt_latch = on_latch(v, r->clock_halt_latch, bcd);
    } else {
        r->offset = on_offset(v, r->offset, bcd);
    }
}

// The hour (0-23, or above and so refused by the time layer) a write of the
// hours register sets.
int hour_written(const rtc_ds12c887_t *r, uint8_t value)
{
    if (!r->am_pm) {
        if (!r->bcd) {
            return value & 0x1f;
        }
        int v = value & 0x3f;
        // Turns BCD into binary by taking 6 off for each ten: 0x23 is 35, less 12 gives 23.
        return v - ((v / 16) & 3) * 6;
    }
    if (!r->bcd) {
        // Bit 7 is PM and the low four bits are the hour: 0x83 gives 3 + 12 = 15, 12 gives
        // midnight and 0x8c gives noon. A value of 13 without PM gives 25, which is out of range.
        int d = value & 0x8f;
        if (d < 12) {
            return d;
        }
        if (d == 12) {
            return 0;
        }
        return d >= 0x8c ? 12 : (value & 0x0f) + 12;
    }
    // The same in BCD, where the tens digit needs cases of its own: 0x11 is 17 - 6 = 11, 0x12 is
    // midnight, 0x91 is 1 + 22 = 23, 0x92 is noon and 0x83 is 3 + 12 = 15.
    int d = value & 0x9f;
    if (d < 0x10) {
        return d;
    }
    if (d == 0x10 || d == 0x11) {
        return d - 6;
    }
    if (d == 0x12) {
        return 0;
    }
    if (d == 0x90 || d == 0x91) {
        return d - 0x90 + 22;
    }
    return d >= 0x92 ? 12 : (value & 0x1f) + 12;
}

// Applies a time register's value to the clock under the current modes.
void write_clock(rtc_ds12c887_t *r, int reg, uint8_t value)
{
    int bcd = r->bcd;
    // Drops the bits above the field, which belong to the stored byte and not to the time.
    int mask = bcd ? 0x7f : 0x3f;
    switch (reg) {
        case 0: set_field(r, rtc_set_second, rtc_set_latched_second, value & mask, bcd); break;
        case 2: set_field(r, rtc_set_minute, rtc_set_latched_minute, value & mask, bcd); break;
        // hour_written already returns a binary hour from 0 to 23, so the setter is told 0 for BCD
        // whatever the mode.
        case 4: set_field(r, rtc_set_hour, rtc_set_latched_hour, hour_written(r, value), 0); break;
        case 6: {
            // The register counts weekdays from 1 to 7, the time layer from 0 to 6.
            int day = (value & 7) - 1;
            if (r->clock_halt) {
                r->clock_halt_latch = rtc_set_latched_weekday(day, r->clock_halt_latch);
            } else {
                r->offset = rtc_set_weekday(day, r->offset);
            }
            break;
        }
        case 7:
            set_field(r, rtc_set_day_of_month, rtc_set_latched_day_of_month,
                      value & (bcd ? 0x3f : 0x1f), bcd);
            break;
        case 8:
            set_field(r, rtc_set_month, rtc_set_latched_month, value & (bcd ? 0x1f : 0x0f), bcd);
            break;
        case 9: set_field(r, rtc_set_year, rtc_set_latched_year, value, bcd); break;
        case REG_CENTURY:
            // In binary mode a century write is stored but does not touch the clock, and reads of
            // it give 0.
            if (bcd) {
                set_field(r, rtc_set_century, rtc_set_latched_century, value & 0x3f, 1);
            }
            break;
        default: break;  // the alarms are only stored
    }
}

void write_register_a(rtc_ds12c887_t *r, uint8_t value)
{
    // The clock runs only when bits 4 to 6 hold 2, as in 0x20; other settings halt it.
    bool running = ((value >> 4) & 7) == 2;
    if (running && r->clock_halt) {
        // Continues from the latched time: a latch of 1000 at host time 1600 gives an offset of
        // -600. A write that leaves the clock running does not come here and so keeps the offset.
        r->offset = (int64_t)r->clock_halt_latch - (int64_t)rtc_get_time(0);
        r->clock_halt = 0;
    } else if (!running && !r->clock_halt) {
        r->clock_halt_latch = rtc_get_time(r->offset);
        r->clock_halt = 1;
    }
    r->ctrl_regs[0] = value & 0x7f;
}

void write_register_b(rtc_ds12c887_t *r, uint8_t value)
{
    r->ctrl_regs[1] = value;
    // Only the change from 0 to 1 freezes the time; writing register B again with SET still on
    // keeps the first latch and the collected writes.
    if ((value & 0x80) && !r->set) {
        r->set = 1;
        r->ctrl_regs[1] &= (uint8_t)~0x10;
        // Must be clock_time: set is already 1 here, so read_time would return the stale SET latch
        // of a running clock.
        r->set_latch = clock_time(r);
        // Marks left from an earlier SET period would otherwise be applied again when this one
        // ends.
        memset(r->clock_regs_changed, 0, sizeof r->clock_regs_changed);
    } else if (!(value & 0x80) && r->set) {
        // The offset was left alone during SET, so fields that were not written come back with the
        // elapsed time included.
        r->set = 0;
        // Under the modes in force before this write.
        static const int order[] = {0, 2, 4, 6, 7, 8, 9, REG_CENTURY};
        for (int reg : order) {
            int i = clock_index(reg);
            if (r->clock_regs_changed[i]) {
                write_clock(r, reg, r->clock_regs[i]);
            }
        }
    }
    // Switched last, since the collected bytes above were written for the old modes. Both flags
    // are the inverse of their bits: bit 2 set means binary, bit 1 set means 24-hour.
    r->bcd = (value & 0x04) ? 0 : 1;
    r->am_pm = (value & 0x02) ? 0 : 1;
}

bool alarm_matches(uint8_t alarm, int value)
{
    return alarm > 0x3f || alarm == value;
}

// Sets UF when the second moved since the last check, and AF when the
// alarms match the new time.
void update_flags(rtc_ds12c887_t *r)
{
    // Nothing ticks in the background: the flags move when register C is looked at. The running
    // time is used, so SET does not hold them back.
    time_t t = clock_time(r);
    uint8_t second = (uint8_t)rtc_get_second(t, 0);
    if (second == r->prev_second) {
        return;
    }
    r->end_of_update_flag = 1;
    r->prev_second = second;
    int mask = r->bcd ? 0x7f : 0x3f;
    const uint8_t *s = r->clock_regs;
    int hours = hours_value(r, t);
    bool hour_match;
    if (s[5] > 0x3f) {
        hour_match = true;
    } else if (r->bcd) {
        hour_match = r->am_pm ? (hours & 0x9f) == (s[5] & 0x1f) : (hours & 0x3f) == s[5];
    } else {
        hour_match = r->am_pm ? (hours & 0x8f) == (s[5] & 0x0f) : (hours & 0x1f) == (s[5] & 0x1f);
    }
    // read_clock gives back unused bits of the last written byte, so the mask takes them out
    // before the comparison.
    if (alarm_matches(s[1], read_clock(r, 0, t) & mask) && alarm_matches(s[3], read_clock(r, 2, t) & mask)
        && hour_match) {
        r->alarm_flag = 1;
    }
}

uint8_t register_c(rtc_ds12c887_t *r, bool clear)
{
    update_flags(r);
    uint8_t v = 0;
    if (r->alarm_flag || r->end_of_update_flag) {
        v = (uint8_t)(0x80 | (r->alarm_flag ? 0x20 : 0) | (r->end_of_update_flag ? 0x10 : 0));
    }
    // A real read acknowledges both flags. A peek leaves them set, including one that update_flags
    // has just raised, so the next read still finds them.
    if (clear) {
        r->alarm_flag = 0;
        r->end_of_update_flag = 0;
    }
    return v;
}

uint8_t read_register(rtc_ds12c887_t *r, int reg, bool clear)
{
    if (clock_index(reg) >= 0) {
        return read_clock(r, reg, read_time(r));
    }
    switch (reg) {
        case REG_A: return r->ctrl_regs[0];
        case REG_B: return r->ctrl_regs[1];
        case REG_C: return register_c(r, clear);
        case REG_D: return 0x80;
        // RAM is indexed by the full address, so the array entries under the clock and control
        // registers are not reached from here.
        default: return r->ram[reg];
    }
}

}  // namespace

rtc_ds12c887_t *ds12c887_init(const char *device)
{
    rtc_ds12c887_t *r = new rtc_ds12c887_t;
    r->device = device != nullptr ? device : "";
    if (rtc_load_context(r->device.c_str(), RAM_SIZE, CLOCK_REGS) == 1) {
        uint8_t *ram = rtc_get_loaded_ram();
        uint8_t *regs = rtc_get_loaded_clockregs();
        if (ram != nullptr) {
            memcpy(r->ram, ram, sizeof r->ram);
        }
        if (regs != nullptr) {
            memcpy(r->clock_regs, regs, sizeof r->clock_regs);
        }
        // The loaded buffers belong to the caller, so they are freed once copied.
        lib_free(ram);
        lib_free(regs);
        r->offset = rtc_get_loaded_offset();
    }
    // Reference copies taken after loading; ds12c887_destroy saves only if the offset, RAM or
    // clock bytes differ from them.
    r->old_offset = r->offset;
    memcpy(r->old_ram, r->ram, sizeof r->ram);
    memcpy(r->old_clock_regs, r->clock_regs, sizeof r->clock_regs);
    return r;
}

void ds12c887_destroy(rtc_ds12c887_t *r, int save)
{
    if (r == nullptr) {
        return;
    }
    if (save && (r->offset != r->old_offset || memcmp(r->ram, r->old_ram, sizeof r->ram) != 0
                 || memcmp(r->clock_regs, r->old_clock_regs, sizeof r->clock_regs) != 0)) {
        // The last argument is 0 because this clock keeps no separate day offset: a weekday write
        // changes the time itself.
        rtc_save_context(r->ram, RAM_SIZE, r->clock_regs, CLOCK_REGS, r->device.c_str(), r->offset,
                         0);
    }
    delete r;
}

// The time, the RAM, SET and the BCD and 12-hour modes survive a reset.
void ds12c887_reset(rtc_ds12c887_t *r)
{
    r->ctrl_regs[1] &= (uint8_t)~0x50;
    r->alarm_flag = 0;
    r->end_of_update_flag = 0;
}

void ds12c887_stop_oscillator(rtc_ds12c887_t *r)
{
    // clock_time returns the existing latch if the clock is already halted, so a second call does
    // not move the time.
    r->clock_halt_latch = clock_time(r);
    r->clock_halt = 1;
    // Keeps register A in step with the halt; writing 2 to its bits 4 to 6 starts the clock again.
    r->ctrl_regs[0] = 0;
}

void ds12c887_set_address(rtc_ds12c887_t *r, uint8_t value)
{
    // Seven bits cover the 128 addresses, so the register number stays within the RAM array.
    r->reg = value & 0x7f;
}

uint8_t ds12c887_read(rtc_ds12c887_t *r)
{
    // Reading register C clears its flags; ds12c887_peek returns the same value without doing so.
    return read_register(r, r->reg, true);
}

uint8_t ds12c887_peek(rtc_ds12c887_t *r)
{
    return read_register(r, r->reg, false);
}

void ds12c887_write(rtc_ds12c887_t *r, uint8_t value)
{
    int reg = r->reg;
    int i = clock_index(reg);
    if (i >= 0) {
        // The raw byte is kept in either case: reads take their unused bits from it, the alarms
        // exist only here, and with SET on it waits to be applied.
        r->clock_regs[i] = value;
        if (r->set) {
            r->clock_regs_changed[i] = 1;
        } else {
            write_clock(r, reg, value);
        }
        return;
    }
    switch (reg) {
        case REG_A: write_register_a(r, value); break;
        case REG_B: write_register_b(r, value); break;
        case REG_C:
        case REG_D: break;
        default: r->ram[reg] = value; break;
    }
}

int ds12c887_dump(rtc_ds12c887_t *r)
{
    monitor_out("Registers contents:\n");
    for (int row = 0; row < RAM_SIZE; row += 16) {
        monitor_out("%02X-%02X:", row, row + 15);
        for (int i = row; i < row + 16; i++) {
            // Passing false keeps the dump from acknowledging the flags of register C.
            monitor_out(" %02X", read_register(r, i, false));
        }
        monitor_out("\n");
    }
    return 0;
}

/* ------------------------------------------------------------------------ */
/* Snapshot "RTC_DS12C887" */

int ds12c887_snapshot_write(rtc_ds12c887_t *r, struct snapshot_s *s)
{
    snapshot_module_t *m = snapshot_module_create(s, MODULE, VERSION_MAJOR, VERSION_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // The order of the fields is the format, and ds12c887_snapshot_read must follow it. The chain
    // stops at the first failed write, but the module is still closed below.
    int bad = snapshot_module_write_byte(m, (uint8_t)r->clock_halt) < 0
              || rtc_write_time(m, (int64_t)r->clock_halt_latch) < 0
              || snapshot_module_write_byte(m, (uint8_t)r->am_pm) < 0
              || snapshot_module_write_byte(m, (uint8_t)r->set) < 0
              || rtc_write_time(m, (int64_t)r->set_latch) < 0 || rtc_write_time(m, r->offset) < 0
              || rtc_write_time(m, r->old_offset) < 0
              || snapshot_module_write_byte(m, (uint8_t)r->bcd) < 0
              || snapshot_module_write_byte(m, (uint8_t)r->alarm_flag) < 0
              || snapshot_module_write_byte(m, (uint8_t)r->end_of_update_flag) < 0
              || snapshot_module_write_byte_array(m, r->clock_regs, CLOCK_REGS) < 0
              || snapshot_module_write_byte_array(m, r->old_clock_regs, CLOCK_REGS) < 0
              || snapshot_module_write_byte_array(m, r->clock_regs_changed, CLOCK_REGS) < 0
              || snapshot_module_write_byte_array(m, r->ctrl_regs, 2) < 0
              || snapshot_module_write_byte_array(m, r->ram, RAM_SIZE) < 0
              || snapshot_module_write_byte_array(m, r->old_ram, RAM_SIZE) < 0
              || snapshot_module_write_byte(m, r->reg) < 0
              || snapshot_module_write_byte(m, r->prev_second) < 0
              || snapshot_module_write_string(m, r->device.c_str()) < 0;
    return snapshot_module_close(m) < 0 || bad ? -1 : 0;
}

int ds12c887_snapshot_read(rtc_ds12c887_t *r, struct snapshot_s *s)
{
    snapshot_module_t *m = snapshot_module_open_upto(s, MODULE, VERSION_MAJOR, VERSION_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // Reading goes into a copy, so a failed or refused snapshot leaves the clock as it was.
    rtc_ds12c887_t t = *r;
    uint8_t flags[6] = {};  // halted, 12-hour, SET, BCD, AF, UF
    char *name = nullptr;
    int bad = snapshot_module_read_byte(m, &flags[0]) < 0
              || rtc_read_abs_time(m, &t.clock_halt_latch) < 0
              || snapshot_module_read_byte(m, &flags[1]) < 0
              || snapshot_module_read_byte(m, &flags[2]) < 0
              || rtc_read_abs_time(m, &t.set_latch) < 0 || rtc_read_offset(m, &t.offset) < 0
              || rtc_read_offset(m, &t.old_offset) < 0
              || snapshot_module_read_byte(m, &flags[3]) < 0
              || snapshot_module_read_byte(m, &flags[4]) < 0
              || snapshot_module_read_byte(m, &flags[5]) < 0
              || snapshot_module_read_byte_array(m, t.clock_regs, CLOCK_REGS) < 0
              || snapshot_module_read_byte_array(m, t.old_clock_regs, CLOCK_REGS) < 0
              || snapshot_module_read_byte_array(m, t.clock_regs_changed, CLOCK_REGS) < 0
              || snapshot_module_read_byte_array(m, t.ctrl_regs, 2) < 0
              || snapshot_module_read_byte_array(m, t.ram, RAM_SIZE) < 0
              || snapshot_module_read_byte_array(m, t.old_ram, RAM_SIZE) < 0
              || snapshot_module_read_byte(m, &t.reg) < 0
              || snapshot_module_read_byte(m, &t.prev_second) < 0
              || snapshot_module_read_string(m, &name) < 0;
    snapshot_module_close(m);
    lib_free(name);  // the clock keeps the name its owner gave it
    if (bad) {
        return -1;
    }
    // The flags are written as 0 or 1, so any other value means the data is not a valid state.
    for (uint8_t f : flags) {
        if (f > 1) {
            return -1;
        }
    }
    t.clock_halt = flags[0];
    t.am_pm = flags[1];
    t.set = flags[2];
    t.bcd = flags[3];
    t.alarm_flag = flags[4];
    t.end_of_update_flag = flags[5];
    t.reg &= 0x7f;  // the address indexes the RAM
    *r = t;
    return 0;
}
