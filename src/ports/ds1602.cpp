// DS1602 elapsed-time counter (see ds1602.h).
#include "ports/ds1602.h"

#include <ctime>
#include <string>

#include "chips/rtc.h"
#include "framework/lib.h"
#include "framework/snapshot.h"

namespace {

// Models the serial counter at the level of its three lines: the setters record levels, and clock
// edges seen while reset is high move command and data bits through one shift register. The count
// itself is not stored but worked out from the host clock, the base and an offset, so writing or
// clearing it changes only the offset. That offset is loaded at init and saved at destroy, while a
// snapshot carries it together with the serial state.
int64_t system_time(void)
{
    return (int64_t)time(nullptr);
}

// Snapshots store these values as bytes, so their order is part of the format; DONE must stay last
// because the reader refuses anything above it.
enum { IDLE, COMMAND, READ, WRITE, DONE };

constexpr uint8_t VERSION_MAJOR = 0;
constexpr uint8_t VERSION_MINOR = 1;

}  // namespace

int64_t (*ds1602_host_time)(void) = system_time;

struct rtc_ds1602_s {
    std::string device;
    int64_t base = 0;
    int64_t offset = 0;
    int64_t loaded_offset = 0;  // as kept in "okra.rtc": saved only when changed
    // Serial state.
    uint8_t reset = 0, clk = 0, data_in = 0, data_out = 1;
    uint8_t state = IDLE;
    uint8_t bits = 0;
    uint32_t shift = 0;
};

namespace {

// With host time 1000, base 400 and offset 0 this gives 600. The cast makes the count wrap modulo
// 2^32.
uint32_t counter(const rtc_ds1602_t *r)
{
    return (uint32_t)(ds1602_host_time() - r->base + r->offset);
}

// Inverse of counter(): writing 50 when 600 seconds have elapsed gives offset -550, and 600 - 550
// reads back as 50.
void set_counter(rtc_ds1602_t *r, uint32_t value)
{
    r->offset = (int64_t)value - (ds1602_host_time() - r->base);
}

void command_done(rtc_ds1602_t *r)
{
    uint8_t cmd = (uint8_t)r->shift;
    // Both are cleared before the command is chosen, because a write ORs its data into shift and
    // both transfers count bits from 0.
    r->shift = 0;
    r->bits = 0;
    switch (cmd) {
    case 0x81:
        r->state = READ;
        // The count is latched once, so a host second that passes during the transfer cannot mix
        // two values.
        r->shift = counter(r);
        break;
    case 0x80:
        r->state = WRITE;
        break;
    case 0x40:
        set_counter(r, 0);
        r->state = DONE;
        break;
    default:
        r->state = DONE;
        break;
    }
}

void rising(rtc_ds1602_t *r)
{
    if (r->state == COMMAND) {
        r->shift |= (uint32_t)r->data_in << r->bits;
        if (++r->bits == 8) {
            command_done(r);
        }
    } else if (r->state == WRITE) {
        r->shift |= (uint32_t)r->data_in << r->bits;
        if (++r->bits == 32) {
            // The offset changes only at the 32nd bit; a write cut short by a low reset leaves the
            // count as it was.
            set_counter(r, r->shift);
            r->state = DONE;
        }
    }
}

// The fall that follows the eighth command bit already puts out bit 0, since the preceding rise
// switched to READ. Here bits is an index into shift, which stays unchanged.
void falling(rtc_ds1602_t *r)
{
    if (r->state == READ) {
        r->data_out = (uint8_t)((r->shift >> r->bits) & 1);
        if (++r->bits == 32) {
            r->state = DONE;
        }
    }
}

}  // namespace

rtc_ds1602_t *ds1602_init(const char *device, int64_t base)
{
    rtc_ds1602_t *r = new rtc_ds1602_t;
    r->device = device != nullptr ? device : "";
    r->base = base;
    if (rtc_load_context(r->device.c_str(), 0, 0) == 1) {
        r->offset = r->loaded_offset = rtc_get_loaded_offset();
    }
    return r;
}

void ds1602_destroy(rtc_ds1602_t *rtc, int save)
{
    if (save && rtc->offset != rtc->loaded_offset) {
        rtc_save_context(nullptr, 0, nullptr, 0, rtc->device.c_str(), rtc->offset, 0);
    }
    delete rtc;
}

// The reset line is active low: high enables the serial interface.
void ds1602_set_reset_line(rtc_ds1602_t *r, int level)
{
    uint8_t l = level ? 1 : 0;
    // Only a low-to-high change starts a new command; setting the line high again leaves a running
    // transfer alone.
    if (l && !r->reset) {
        r->state = COMMAND;
        r->bits = 0;
        r->shift = 0;
    } else if (!l) {
        r->state = IDLE;
        r->data_out = 1;
    }
    r->reset = l;
}

void ds1602_set_clk_line(rtc_ds1602_t *r, int level)
{
    uint8_t l = level ? 1 : 0;
    if (r->reset) {
        if (l && !r->clk) {
            rising(r);
        } else if (!l && r->clk) {
            falling(r);
        }
    }
    // The level is kept even while reset is low, so enabling the chip with the clock already high
    // does not count as a rising edge.
    r->clk = l;
}

void ds1602_set_data_line(rtc_ds1602_t *r, int level)
{
    r->data_in = level ? 1 : 0;
}

int ds1602_read_data_line(rtc_ds1602_t *r)
{
    // After the last bit the state is DONE with bits at 32, which keeps bit 31 readable. A clear
    // or an unknown command ends with bits at 0 and reads as 1.
    return r->state == READ || (r->state == DONE && r->bits == 32) ? r->data_out : 1;
}

int ds1602_write_snapshot(rtc_ds1602_t *r, struct snapshot_s *s)
{
    snapshot_module_t *m = snapshot_module_create(s, "RTC_DS1602", VERSION_MAJOR, VERSION_MINOR);
    if (m == nullptr) {
        return -1;
    }
    int bad = snapshot_module_write_qword(m, (uint64_t)r->offset) < 0
              || snapshot_module_write_byte(m, r->reset) < 0
              || snapshot_module_write_byte(m, r->clk) < 0
              || snapshot_module_write_byte(m, r->data_in) < 0
              || snapshot_module_write_byte(m, r->data_out) < 0
              || snapshot_module_write_byte(m, r->state) < 0
              || snapshot_module_write_byte(m, r->bits) < 0
              || snapshot_module_write_dword(m, r->shift) < 0;
    return snapshot_module_close(m) < 0 || bad ? -1 : 0;
}

int ds1602_read_snapshot(rtc_ds1602_t *r, struct snapshot_s *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, "RTC_DS1602", &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_version_is_bigger(major, minor, VERSION_MAJOR, VERSION_MINOR)) {
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    // Reading goes into a copy, so a failed or refused snapshot leaves the live state untouched;
    // device, base and loaded_offset keep their current values.
    rtc_ds1602_t t = *r;
    uint64_t offset = 0;
    int bad = snapshot_module_read_qword(m, &offset) < 0
              || snapshot_module_read_byte(m, &t.reset) < 0
              || snapshot_module_read_byte(m, &t.clk) < 0
              || snapshot_module_read_byte(m, &t.data_in) < 0
              || snapshot_module_read_byte(m, &t.data_out) < 0
              || snapshot_module_read_byte(m, &t.state) < 0
              || snapshot_module_read_byte(m, &t.bits) < 0
              || snapshot_module_read_dword(m, &t.shift) < 0;
    snapshot_module_close(m);
    if (bad || t.state > DONE || t.bits > 32) {
        return -1;
    }
    t.offset = (int64_t)offset;
    t.reset &= 1;
    t.clk &= 1;
    t.data_in &= 1;
    t.data_out &= 1;
    *r = t;
    return 0;
}
