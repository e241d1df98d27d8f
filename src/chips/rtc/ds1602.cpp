// DS1602 elapsed-time counter (see ds1602.h): counter = host time + offset
// - base time.
#include "chips/rtc/ds1602.h"

#include <string>

#include "chips/rtc/rtc.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"

namespace {

// Runs a serial protocol on three lines as a small state machine. A rising reset line starts a
// command, rising clock edges collect its eight bits, and the command then picks a 32-bit read, a
// 32-bit write or a clear. The counter itself is not stored: it is worked out from host time,
// offset and base, so a write or clear only changes the offset. shift and bit are shared by all
// transfers and are set anew at the start of each. Snapshots carry the line levels too, so a
// transfer can go on after a load.
constexpr uint8_t VERSION_MAJOR = 0;
constexpr uint8_t VERSION_MINOR = 0;
constexpr const char *MODULE = "RTC_DS1602";

enum { IDLE = 0, COMMAND = 1, READING = 3, WRITING = 4, WRITING_2 = 5 };

}  // namespace

struct rtc_ds1602_s {
    time_t reserved_time = 0;
    time_t base = 0;
    int64_t offset = 0;
    int64_t old_offset = 0;
    uint32_t shift = 0;
    // Apart from a snapshot load, COMMAND is entered only on a rising reset line. Since reset_line
    // starts at 1, a new chip needs the line low and then high before it takes a command.
    uint8_t state = IDLE;
    uint8_t bit = 0;
    uint8_t reserved = 0;
    uint8_t reset_line = 1, clk_line = 1, data_in = 1, data_out = 1;
    std::string device;
};

namespace {

uint32_t counter(const rtc_ds1602_t *r)
{
    // The cast takes the difference modulo 2^32, so one second before the base reads 0xffffffff.
    return (uint32_t)(uint64_t)((int64_t)rtc_get_time(r->offset) - (int64_t)r->base);
}

void command(rtc_ds1602_t *r)
{
    uint8_t c = (uint8_t)r->shift;
    // Only bits 7, 6 and 0 choose the transfer; 0xa0, for example, is a write just like 0x80.
    switch (c & 0xc1) {
    case 0x40:
    case 0x80:
        r->state = (c & 0xc1) == 0x40 ? WRITING_2 : WRITING;
        r->shift = 0;
        r->bit = 0;
        break;
    case 0x81:
        r->state = READING;
        // The count is taken once here, so a second that passes during the 32 clocks cannot mix
        // two values.
        r->shift = counter(r);
        r->bit = 0;
        break;
    case 0x41:
        // The state stays COMMAND with bit at 8, and rising_clock takes no more bits in that
        // condition.
        break;  // ignored until the next reset
    default:
        r->state = IDLE;
        // A clear needs bit 2 set and bits 7 and 6 low, as in 0x04; other bytes that get here just
        // end the command.
        if ((c & 0xc4) == 4) {
            // Clear: the counter starts again from 0.
            r->offset = (int64_t)r->base - (int64_t)rtc_get_time(0);
        }
        break;
    }
}

void rising_clock(rtc_ds1602_t *r)
{
    if (r->state == WRITING || r->state == WRITING_2) {
        r->shift |= (uint32_t)(r->data_in & 1) << r->bit;
        if (++r->bit == 32) {
            // Solves the counter formula for the offset. With base 1000, host time 5000 and 7
            // written, the offset is 7 - 5000 + 1000 = -3993, and counter() gives 5000 - 3993 -
            // 1000 = 7. Until the 32nd bit the old offset stays in force.
            r->offset = (int64_t)r->shift - (int64_t)rtc_get_time(0) + (int64_t)r->base;
            r->state = IDLE;
        }
    } else if (r->state == COMMAND && r->bit < 8) {
        r->shift |= (uint32_t)(r->data_in & 1) << r->bit;
        if (++r->bit == 8) {
            command(r);
        }
    }
}

void falling_clock(rtc_ds1602_t *r)
{
    if (r->state != READING) {
        return;
    }
    r->data_out = (uint8_t)((r->shift >> r->bit) & 1);
    // The last bit stays on the line until the reset line falls.
    if (++r->bit == 32) {
        r->state = IDLE;
    }
}

}  // namespace

rtc_ds1602_t *ds1602_init(const char *device, time_t base)
{
    rtc_ds1602_t *r = new rtc_ds1602_t;
    r->device = device != nullptr ? device : "";
    r->base = base;
    if (rtc_load_context(r->device.c_str(), 0, 0) == 1) {
        r->offset = rtc_get_loaded_offset();
    }
    // Remembers the stored value, so that destroy writes only when the offset has changed.
    r->old_offset = r->offset;
    return r;
}

void ds1602_destroy(rtc_ds1602_t *r, int save)
{
    if (r == nullptr) {
        return;
    }
    if (save && r->offset != r->old_offset) {
        rtc_save_context(nullptr, 0, nullptr, 0, r->device.c_str(), r->offset, 0);
    }
    delete r;
}

void ds1602_set_reset_line(rtc_ds1602_t *r, int level)
{
    uint8_t v = level ? 1 : 0;
    // Repeating a level must do nothing, or a second high would restart a command already under
    // way.
    if (v == r->reset_line) {
        return;
    }
    r->reset_line = v;
    if (v) {
        r->shift = 0;
        r->bit = 0;
        r->state = COMMAND;
    } else {
        // A falling reset drops an unfinished transfer and lets the data line go high.
        r->data_out = 1;
        r->state = IDLE;
    }
}

void ds1602_set_clk_line(rtc_ds1602_t *r, int level)
{
    uint8_t v = level ? 1 : 0;
    // Only a change of level is an edge; a repeated level must not shift another bit.
    if (v == r->clk_line) {
        return;
    }
    r->clk_line = v;
    if (v) {
        rising_clock(r);
    } else {
        falling_clock(r);
    }
}

void ds1602_set_data_line(rtc_ds1602_t *r, int level)
{
    r->data_in = level ? 1 : 0;
}

int ds1602_read_data_line(rtc_ds1602_t *r)
{
    return r->data_out;
}

int ds1602_snapshot_write(rtc_ds1602_t *r, struct snapshot_s *s)
{
    snapshot_module_t *m = snapshot_module_create(s, MODULE, VERSION_MAJOR, VERSION_MINOR);
    if (m == nullptr) {
        return -1;
    }
    const uint8_t bytes[] = {r->state, r->bit, r->reserved, r->reset_line,
                             r->clk_line, r->data_in, r->data_out};
    // The order of the fields, and of the entries in bytes, is the format that
    // ds1602_snapshot_read expects.
    int bad = rtc_write_time(m, (int64_t)r->reserved_time) < 0
              || rtc_write_time(m, (int64_t)r->base) < 0 || rtc_write_time(m, r->offset) < 0
              || rtc_write_time(m, r->old_offset) < 0
              || snapshot_module_write_dword(m, r->shift) < 0
              || snapshot_module_write_byte_array(m, bytes, sizeof bytes) < 0
              || snapshot_module_write_string(m, r->device.c_str()) < 0;
    // The close comes first in the test so that the module is closed even after a failed write.
    return snapshot_module_close(m) < 0 || bad ? -1 : 0;
}

int ds1602_snapshot_read(rtc_ds1602_t *r, struct snapshot_s *s)
{
    snapshot_module_t *m = snapshot_module_open_upto(s, MODULE, VERSION_MAJOR, VERSION_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // Everything is read into a copy, so a failed or refused load leaves the chip unchanged. The
    // copy also keeps the chip's own device name; the stored one is read and freed.
    rtc_ds1602_t t = *r;
    uint8_t bytes[7] = {};
    char *name = nullptr;
    int bad = rtc_read_abs_time(m, &t.reserved_time) < 0 || rtc_read_abs_time(m, &t.base) < 0
              || rtc_read_offset(m, &t.offset) < 0 || rtc_read_offset(m, &t.old_offset) < 0
              || snapshot_module_read_dword(m, &t.shift) < 0
              || snapshot_module_read_byte_array(m, bytes, sizeof bytes) < 0
              || snapshot_module_read_string(m, &name) < 0;
    snapshot_module_close(m);
    lib_free(name);
    uint8_t st = bytes[0];
    bool state_ok = st == IDLE || st == COMMAND || st == READING || st == WRITING || st == WRITING_2;
    // A bit count of 32 must pass, since a finished transfer leaves it there until the next reset.
    if (bad || !state_ok || bytes[1] > 32 || bytes[3] > 1 || bytes[4] > 1 || bytes[5] > 1
        || bytes[6] > 1) {
        return -1;
    }
    t.state = st;
    t.bit = bytes[1];
    t.reset_line = bytes[3];
    t.clk_line = bytes[4];
    t.data_in = bytes[5];
    t.data_out = bytes[6];
    *r = t;
    return 0;
}
