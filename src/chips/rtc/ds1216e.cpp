// DS1216E phantom clock: pattern recognition, the 64-bit transfer, applying
// written registers, the data-file record and the snapshot module.
#include "chips/rtc/ds1216e.h"

#include <cstring>

#include "chips/rtc/rtc.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"

namespace {

const uint8_t pattern[8] = {0xc5, 0x3a, 0xa3, 0x5c, 0xc5, 0x3a, 0xa3, 0x5c};

// Flag bits that share a register with a value: DAY_OSC and DAY_RST sit above the weekday in
// register 4, HOURS_12 above the hours in register 3. DAY_OSC set means the clock is halted.
constexpr uint8_t DAY_OSC = 0x20;
constexpr uint8_t DAY_RST = 0x10;
constexpr uint8_t HOURS_12 = 0x80;

// Bits are taken from byte 0 upwards, lowest bit first: n = 10 is bit 2 of pattern[1].
int pattern_bit(int n)
{
    return (pattern[n / 8] >> (n % 8)) & 1;
}

// Day offsets can be negative: weekday 1 with offset -3 gives -2, which becomes 5.
int weekday_mod(int n)
{
    return ((n % 7) + 7) % 7;
}

// Fills the registers when the pattern completes, so that the 64 bits moved afterwards belong to
// one moment however long the transfer takes.
void latch_registers(rtc_ds1216e_t *c)
{
    time_t t = c->clock_halt ? c->clock_halt_latch : rtc_get_time(c->offset);
    uint8_t *r = c->clock_regs;
    r[0] = (uint8_t)rtc_get_centisecond(1);
    r[1] = (uint8_t)rtc_get_second(t, 1);
    r[2] = (uint8_t)rtc_get_minute(t, 1);
    r[3] = c->am_pm ? (uint8_t)(HOURS_12 | rtc_get_hour_am_pm(t, 1)) : (uint8_t)rtc_get_hour(t, 1);
    int day_offset = c->clock_halt ? c->halted_latch : c->clock_regs_latch;
    r[4] = (uint8_t)((c->clock_halt ? DAY_OSC : 0) | (c->reset ? DAY_RST : 0)
                     | weekday_mod(rtc_get_weekday(t) + day_offset));
    r[5] = (uint8_t)rtc_get_day_of_month(t, 1);
    r[6] = (uint8_t)rtc_get_month(t, 1);
    r[7] = (uint8_t)rtc_get_year(t, 1);
}

// Changes one BCD field of the time in force: the latch while halted, the offset while running.
void apply(rtc_ds1216e_t *c, int64_t (*on_offset)(int, int64_t, int), time_t (*on_latch)(int, time_t, int),
           int value)
{
    if (c->clock_halt) {
        c->clock_halt_latch = on_latch(value, c->clock_halt_latch, 1);
    } else {
        c->offset = on_offset(value, c->offset, 1);
    }
}

// The end of a transfer: the written registers go into the clock.
void end_transfer(rtc_ds1216e_t *c)
{
    c->output = 0;
    c->pattern_pos = 0;
    uint8_t *r = c->clock_regs;
    // The flag bits are saved before the masks below strip them from the registers.
    uint8_t hours = r[3];
    uint8_t day = r[4];
    r[1] &= 0x7f;
    r[2] &= 0x7f;
    r[3] &= 0x3f;
    r[4] &= 0x07;
    r[5] &= 0x3f;
    r[6] &= 0x1f;
    // Only registers that had a bit written are set, so a transfer that merely reads does not put
    // old latched fields back into the clock. Bits not written in such a register keep their
    // latched value.
    const uint8_t *changed = c->clock_regs_changed;
    if (changed[7]) {
        apply(c, rtc_set_year, rtc_set_latched_year, r[7]);
    }
    if (changed[6]) {
        apply(c, rtc_set_month, rtc_set_latched_month, r[6]);
    }
    if (changed[5]) {
        apply(c, rtc_set_day_of_month, rtc_set_latched_day_of_month, r[5]);
    }
    if (changed[3]) {
        if (hours & HOURS_12) {
            apply(c, rtc_set_hour_am_pm, rtc_set_latched_hour_am_pm, r[3]);
        } else {
            apply(c, rtc_set_hour, rtc_set_latched_hour, r[3]);
        }
    }
    if (changed[2]) {
        apply(c, rtc_set_minute, rtc_set_latched_minute, r[2]);
    }
    if (changed[1]) {
        apply(c, rtc_set_second, rtc_set_latched_second, r[1]);
    }
    time_t t = c->clock_halt ? c->clock_halt_latch : rtc_get_time(c->offset);
    // Worked out after the date writes, which may have moved the calendar weekday. A written 7
    // counts as 0: on calendar weekday 3 the offset is -3, and reads then show 0. If register 4
    // was not written it still holds the latched weekday, so that stays on show.
    int day_offset = (r[4] & 7) % 7 - rtc_get_weekday(t);
    if (c->clock_halt) {
        c->halted_latch = day_offset;
        if (!(day & DAY_OSC)) {
            // Restarting makes the clock go on from the latched time, with the weekday offset
            // carried over.
            c->offset = (int64_t)c->clock_halt_latch - (int64_t)rtc_get_time(0);
            c->clock_regs_latch = c->halted_latch;
            c->clock_halt = 0;
        }
    } else {
        c->clock_regs_latch = day_offset;
        // A transfer that leaves register 4 alone still has the latched flag here, so the clock
        // stays halted or running as it was.
        if (day & DAY_OSC) {
            c->clock_halt_latch = rtc_get_time(c->offset);
            c->halted_latch = c->clock_regs_latch;
            c->clock_halt = 1;
        }
    }
    c->reset = (day & DAY_RST) ? 1 : 0;
    c->am_pm = (hours & HOURS_12) ? 1 : 0;
}

// Counts reads and writes alike. It must run after the register bit has been used, because the
// 64th access applies and masks the registers.
void advance(rtc_ds1216e_t *c)
{
    c->output_pos++;
    if (c->output_pos >= 64) {
        end_transfer(c);
    }
}

}  // namespace

rtc_ds1216e_t *ds1216e_init(const char *device)
{
    auto *c = static_cast<rtc_ds1216e_t *>(lib_calloc(1, sizeof(rtc_ds1216e_t)));
    c->clock_regs = static_cast<uint8_t *>(lib_calloc(1, 8));
    c->device = lib_strdup(device);
    // The chip has no RAM, hence the size 0. The record's latch slot holds the day offset for a
    // running clock.
    if (rtc_load_context(device, 0, 8)) {
        lib_free(rtc_get_loaded_ram());
        uint8_t *regs = rtc_get_loaded_clockregs();
        if (regs != nullptr) {
            memcpy(c->clock_regs, regs, 8);
            lib_free(regs);
        }
        c->offset = rtc_get_loaded_offset();
        c->clock_regs_latch = rtc_get_loaded_latch();
    }
    // Reference copies for ds1216e_destroy, which saves only if the registers or the offset differ
    // from them.
    memcpy(c->old_clock_regs, c->clock_regs, 8);
    c->old_offset = c->offset;
    return c;
}

void ds1216e_destroy(rtc_ds1216e_t *c, int save)
{
    if (c == nullptr) {
        return;
    }
    if (save && (memcmp(c->clock_regs, c->old_clock_regs, 8) != 0 || c->offset != c->old_offset)) {
        rtc_save_context(nullptr, 0, c->clock_regs, 8, c->device, c->offset, c->clock_regs_latch);
    }
    lib_free(c->clock_regs);
    lib_free(c->device);
    lib_free(c);
}

uint8_t ds1216e_read(rtc_ds1216e_t *c, uint16_t addr, uint8_t data)
{
    int a0 = addr & 1;
    int a2 = (addr >> 2) & 1;
    if (c->output) {
        // Position 19 is bit 3 of register 2.
        int reg = c->output_pos / 8, bit = c->output_pos % 8;
        uint8_t result = data;
        if (a2) {
            // Only bit 0 is replaced; the other seven bits of the ROM byte pass through. A write
            // access returns the ROM byte unchanged.
            result = (uint8_t)((data & 0xfe) | ((c->clock_regs[reg] >> bit) & 1));
        } else {
            c->clock_regs[reg] = (uint8_t)((c->clock_regs[reg] & ~(1u << bit)) | ((unsigned)a0 << bit));
            c->clock_regs_changed[reg] = 1;
        }
        advance(c);
        return result;
    }
    // While the clock is closed, an access with A2 high restarts the comparison from the first
    // pattern bit.
    if (a2) {
        c->pattern_pos = 0;
        c->pattern_ignore = 0;
        return data;
    }
    if (!c->pattern_ignore) {
        if (a0 == pattern_bit(c->pattern_pos)) {
            c->pattern_pos++;
            // The access that completes the pattern still returns plain ROM data; the next one
            // moves bit 0 of register 0.
            if (c->pattern_pos == 64) {
                c->output = 1;
                c->output_pos = 0;
                memset(c->clock_regs_changed, 0, 8);
                latch_registers(c);
            }
        } else {
            // After a wrong bit, further ones are ignored until an access with A2 high, so a
            // pattern cannot be picked up in the middle.
            c->pattern_ignore = 1;
        }
    }
    return data;
}

int ds1216e_snapshot_write(rtc_ds1216e_t *c, snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, "RTC_DS1216E", 0, 0);
    if (m == nullptr) {
        return -1;
    }
    // The day offsets are stored as signed bytes, -3 as 0xfd, and the reader casts them back
    // through int8_t. It finds all nine values by index.
    const uint8_t bytes[9] = {(uint8_t)c->reset, (uint8_t)c->clock_halt, (uint8_t)c->am_pm,
                              (uint8_t)c->pattern_pos, (uint8_t)c->pattern_ignore, (uint8_t)c->output,
                              (uint8_t)c->output_pos, (uint8_t)(int8_t)c->clock_regs_latch,
                              (uint8_t)(int8_t)c->halted_latch};
    bool ok = snapshot_module_write_byte_array(m, bytes, 9) == 0 && rtc_write_time(m, c->clock_halt_latch) == 0
              && rtc_write_time(m, c->offset) == 0 && rtc_write_time(m, c->old_offset) == 0
              && snapshot_module_write_byte_array(m, c->clock_regs, 8) == 0
              && snapshot_module_write_byte_array(m, c->old_clock_regs, 8) == 0
              && snapshot_module_write_byte_array(m, c->clock_regs_changed, 8) == 0
              && snapshot_module_write_string(m, c->device) == 0;
    return snapshot_module_close(m) < 0 || !ok ? -1 : 0;
}

int ds1216e_snapshot_read(rtc_ds1216e_t *c, snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, "RTC_DS1216E", &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_check_version(major, minor, 0, 0) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    // Everything is read into locals first, so a failed or refused snapshot leaves the clock
    // untouched.
    uint8_t b[9];
    time_t latch = 0;
    int64_t offset = 0, old_offset = 0;
    uint8_t regs[8], old_regs[8], changed[8];
    char *device = nullptr;
    bool ok = snapshot_module_read_byte_array(m, b, 9) == 0 && rtc_read_abs_time(m, &latch) == 0
              && rtc_read_offset(m, &offset) == 0 && rtc_read_offset(m, &old_offset) == 0
              && snapshot_module_read_byte_array(m, regs, 8) == 0
              && snapshot_module_read_byte_array(m, old_regs, 8) == 0
              && snapshot_module_read_byte_array(m, changed, 8) == 0
              && snapshot_module_read_string(m, &device) == 0;
    snapshot_module_close(m);
    lib_free(device);
    // The positions index the pattern and the registers: a whole pattern
    // only while the clock is open, at most 63 bits into a transfer.
    if (!ok || b[3] > 64 || (b[3] == 64 && !b[5]) || b[6] > 64 || (b[5] && b[6] > 63)) {
        return -1;
    }
    c->reset = b[0] != 0;
    c->clock_halt = b[1] != 0;
    c->am_pm = b[2] != 0;
    c->pattern_pos = b[3];
    c->pattern_ignore = b[4] != 0;
    c->output = b[5] != 0;
    c->output_pos = b[6];
    c->clock_regs_latch = (int8_t)b[7];
    c->halted_latch = (int8_t)b[8];
    c->clock_halt_latch = latch;
    c->offset = offset;
    c->old_offset = old_offset;
    memcpy(c->clock_regs, regs, 8);
    memcpy(c->old_clock_regs, old_regs, 8);
    memcpy(c->clock_regs_changed, changed, 8);
    return 0;
}
