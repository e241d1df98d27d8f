// DS1202/DS1302 serial clock (see ds1202_1302.h). The clock runs as the host
// time plus an offset; while halted it stands at a latched time. The weekday
// register keeps the value last written and advances with the host's day.
#include "chips/rtc/ds1202_1302.h"

#include <cstring>
#include <string>

#include "chips/rtc/rtc.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"
#include "monitor/monitor.h"

namespace {

constexpr uint8_t VERSION_MAJOR = 0;
constexpr uint8_t VERSION_MINOR = 0;
constexpr const char *MODULE = "RTC_DS1202_1302";

// The order matters: states up to BURST_WRITE take bits in and the two after it put bits out, and
// the edge handlers and the data line compare against BURST_WRITE. The numbers are also stored in
// snapshots.
enum { COMMAND, SINGLE_WRITE, BURST_WRITE, SINGLE_READ, BURST_READ };

}  // namespace

struct rtc_ds1202_1302_s {
    int type = 1202;
    int clock_halt = 0;
    int am_pm = 0;  // 12-hour mode
    int write_protect = 0;
    // Days added, modulo 7, to the calendar weekday to get the weekday shown while running.
    // halted_day_offset does the same for reads from a latched time.
    int day_offset = 0;
    int halted_day_offset = 0;
    time_t clock_halt_latch = 0;
    // Time frozen at the start of a clock burst read, so that its eight bytes all show one moment.
    time_t clock_read_latch = 0;
    int64_t offset = 0;
    // The old_ members hold the state at creation; ds1202_1302_destroy compares against them to
    // decide whether to save.
    int64_t old_offset = 0;
    // Bytes collected by clock burst writes. Single register writes go straight to the time and
    // leave these alone.
    uint8_t clock_regs[8] = {};
    uint8_t old_clock_regs[8] = {};
    uint8_t trickle = 0;
    uint8_t ram[32] = {};
    uint8_t old_ram[32] = {};
    uint8_t state = COMMAND;
    uint8_t reg = 0;
    // Bits done in the current byte. On output it can reach 8, which means the last bit is out but
    // still readable.
    uint8_t bit = 0;
    uint8_t output_bit = 1;
    uint8_t io_byte = 0;
    uint8_t sclk_line = 0;
    uint8_t clock_register = 0;
    uint8_t last_weekday = 0;  // minus one
    std::string device;
};

namespace {

// The C++ remainder of a negative value is negative or zero, so 7 is added before the second
// remainder: -3 gives 4.
int mod7(int v)
{
    return ((v % 7) + 7) % 7;
}

// The time the clock shows now.
time_t now(const rtc_ds1202_1302_t *r)
{
    return r->clock_halt ? r->clock_halt_latch : rtc_get_time(r->offset);
}

// Sets the weekday register back to the value last written, against the
// weekday of the clock's current time.
void reanchor_weekday(rtc_ds1202_1302_t *r)
{
    // With last_weekday 2 and a calendar weekday of 5, the difference -3 becomes 4. A later read
    // then computes (5 + 4) % 7 + 1 = 3, the register value that was written.
    int d = mod7((int)r->last_weekday - rtc_get_weekday(now(r)));
    if (r->clock_halt) {
        r->halted_day_offset = d;
    } else {
        r->day_offset = d;
    }
}

void halt(rtc_ds1202_1302_t *r)
{
    // A second halt must not latch again, or the standing clock would jump to the running time.
    if (!r->clock_halt) {
        r->clock_halt_latch = rtc_get_time(r->offset);
        r->halted_day_offset = r->day_offset;
        r->clock_halt = 1;
    }
}

void resume(rtc_ds1202_1302_t *r)
{
    if (r->clock_halt) {
        // Chooses the offset that lets the clock go on from where it stood: a latch of 1000 at
        // host time 1600 gives -600.
        r->offset = (int64_t)r->clock_halt_latch - (int64_t)rtc_get_time(0);
        r->day_offset = r->halted_day_offset;
        r->clock_halt = 0;
    }
}

typedef int64_t (*offset_setter_t)(int, int64_t, int);
typedef time_t (*latch_setter_t)(int, time_t, int);

// Writes one BCD field into the time in force: the latch while halted, the offset to the host time
// while running. Both setters must stand for the same field.
void set_field(rtc_ds1202_1302_t *r, offset_setter_t on_offset, latch_setter_t on_latch, int v)
{
    if (r->clock_halt) {
        r->clock_halt_latch = on_latch(v, r->clock_halt_latch, 1);
    } else {
        r->offset = on_offset(v, r->offset, 1);
    }
}

void set_hours(rtc_ds1202_1302_t *r, uint8_t v)
{
    // Bit 7 selects 12-hour mode. It is kept in am_pm and stripped here, and
    // ds1202_1302_read_clock puts it back on reads.
    if (v & 0x80) {
        r->am_pm = 1;
        set_field(r, rtc_set_hour_am_pm, rtc_set_latched_hour_am_pm, v & 0x7f);
    } else {
        r->am_pm = 0;
        set_field(r, rtc_set_hour, rtc_set_latched_hour, v);
    }
}

void single_clock_write(rtc_ds1202_1302_t *r, int address, uint8_t v)
{
    // Handled ahead of the write-protect test, since otherwise protection could not be switched
    // off again.
    if (address == 7) {
        r->write_protect = v >> 7;
        return;
    }
    if (address == 8) {
        if (r->type == 1302) {
            r->trickle = v;
        }
        return;
    }
    if (r->write_protect || address > 6) {
        return;
    }
    switch (address) {
    case 0:
        // Bit 7 of the seconds is the halt flag, not part of the time; it is acted on at the end
        // of this function.
        set_field(r, rtc_set_second, rtc_set_latched_second, v & 0x7f);
        break;
    case 1: set_field(r, rtc_set_minute, rtc_set_latched_minute, v); break;
    case 2: set_hours(r, v); break;
    case 3: set_field(r, rtc_set_day_of_month, rtc_set_latched_day_of_month, v); break;
    case 4: set_field(r, rtc_set_month, rtc_set_latched_month, v); break;
    // The weekday changes no calendar field; reanchor_weekday turns it into a day offset.
    case 5: r->last_weekday = (uint8_t)(v - 1); break;
    case 6: set_field(r, rtc_set_year, rtc_set_latched_year, v); break;
    default: break;
    }
    // A new date moves the calendar weekday, so the offset is worked out again after the write.
    // This has to come before halt or resume, which carry the current day offset over to the other
    // mode.
    reanchor_weekday(r);
    if (address == 0) {
        if (v & 0x80) {
            halt(r);
        } else {
            resume(r);
        }
    }
}

// The eighth byte of a clock burst write is in: set the whole clock.
void apply_burst(rtc_ds1202_1302_t *r)
{
    if (r->write_protect) {
        return;
    }
    const uint8_t *b = r->clock_regs;
    // Year and month go in before the day, so that the day is set within the month it was written
    // with.
    set_field(r, rtc_set_year, rtc_set_latched_year, b[6]);
    set_field(r, rtc_set_month, rtc_set_latched_month, b[4]);
    set_field(r, rtc_set_day_of_month, rtc_set_latched_day_of_month, b[3]);
    set_hours(r, b[2]);
    set_field(r, rtc_set_minute, rtc_set_latched_minute, b[1]);
    set_field(r, rtc_set_second, rtc_set_latched_second, b[0] & 0x7f);
    r->last_weekday = (uint8_t)(b[5] - 1);
    reanchor_weekday(r);
    // Halting or resuming comes last: the fields above went into the time in force before the
    // burst, and this step carries that time over.
    if (b[0] & 0x80) {
        halt(r);
    } else {
        resume(r);
    }
}

uint8_t read_register(rtc_ds1202_1302_t *r, int address)
{
    if (!r->clock_register) {
        return r->ram[address & 31];
    }
    if (r->clock_halt) {
        return ds1202_1302_read_clock(r, address, (int64_t)r->clock_halt_latch, 1);
    }
    return ds1202_1302_read_clock(r, address, r->offset, 0);
}

// Bit 7 must be set, bit 6 selects RAM, bits 5 to 1 are the address and bit 0 means read. So 0x81
// reads the seconds, 0xC4 writes RAM byte 2, and 0xBF, with address 31, starts a clock burst read.
void command_byte(rtc_ds1202_1302_t *r, uint8_t c)
{
    // A byte without bit 7 is dropped, and the next eight bits are taken as a new command.
    if (!(c & 0x80)) {
        r->state = COMMAND;
        return;
    }
    r->clock_register = (c & 0x40) == 0;
    r->reg = (c >> 1) & 0x1f;
    bool read = (c & 1) != 0;
    bool burst = r->reg == 31;
    if (burst) {
        r->reg = 0;
    }
    if (!read) {
        r->state = burst ? BURST_WRITE : SINGLE_WRITE;
        return;
    }
    if (!burst) {
        r->state = SINGLE_READ;
        // The byte is fetched now, because the falling edge that follows this command already puts
        // out its bit 0.
        r->io_byte = read_register(r, r->reg);
        return;
    }
    r->state = BURST_READ;
    if (r->clock_register) {
        // Without one frozen time, a burst that crosses a minute could pair old seconds with new
        // minutes.
        if (r->clock_halt) {
            r->clock_read_latch = r->clock_halt_latch;
        } else {
            r->clock_read_latch = rtc_get_time(r->offset);
            // Latched reads take the weekday from halted_day_offset, so the running offset is
            // copied there for the burst.
            r->halted_day_offset = r->day_offset;
        }
        r->io_byte = ds1202_1302_read_clock(r, 0, (int64_t)r->clock_read_latch, 1);
    } else {
        r->io_byte = r->ram[0];
    }
}

void byte_in(rtc_ds1202_1302_t *r, uint8_t v)
{
    switch (r->state) {
    case COMMAND:
        command_byte(r, v);
        break;
    case SINGLE_WRITE:
        if (r->clock_register) {
            single_clock_write(r, r->reg, v);
        } else {
            r->ram[r->reg] = v;
        }
        // The next byte is a command again, even if the chip-enable line stays high.
        r->state = COMMAND;
        break;
    case BURST_WRITE:
        if (r->clock_register) {
            r->clock_regs[r->reg] = v;
            // The clock changes only when the eighth byte arrives. A burst cut short leaves its
            // bytes in clock_regs but the time as it was, whereas RAM bytes below take effect one
            // by one.
            if (r->reg == 7) {
                r->state = COMMAND;
                apply_burst(r);
            }
        } else {
            r->ram[r->reg] = v;
            if (r->reg == 31) {
                r->state = COMMAND;
            }
        }
        // The address moves on only while the burst is still open, so it stops at the last
        // register instead of running past it.
        if (r->state == BURST_WRITE) {
            r->reg++;
        }
        break;
    default:
        break;
    }
}

void rising_edge(rtc_ds1202_1302_t *r, unsigned int input_bit)
{
    if (r->state > BURST_WRITE) {
        return;
    }
    // The first bit lands in bit 0: the sequence 1,0,0,0,0,0,0,1 gives 0x81.
    r->io_byte |= (uint8_t)((input_bit & 1) << r->bit);
    if (++r->bit == 8) {
        uint8_t v = r->io_byte;
        // Both are cleared before byte_in, because a read command loads its first output byte into
        // io_byte, and clearing afterwards would wipe it.
        r->bit = 0;
        r->io_byte = 0;
        byte_in(r, v);
    }
}

// Each falling edge puts the next bit out. A byte ends at the falling edge
// after its eighth bit, so that the eighth bit stays readable while the
// clock is low.
void falling_edge(rtc_ds1202_1302_t *r, unsigned int input_bit)
{
    if (r->state <= BURST_WRITE) {
        r->output_bit = (uint8_t)(input_bit & 1);
        return;
    }
    // Eight falling edges have put out bits 0 to 7. This ninth one either ends the read or loads
    // the next byte of a burst and goes on to put out its bit 0.
    if (r->bit == 8) {
        r->bit = 0;
        int last = r->clock_register ? 7 : 31;
        if (r->state == SINGLE_READ || r->reg >= last) {
            r->state = COMMAND;
            r->io_byte = 0;
            r->output_bit = (uint8_t)(input_bit & 1);
            return;
        }
        r->reg++;
        r->io_byte = r->clock_register
                         ? ds1202_1302_read_clock(r, r->reg, (int64_t)r->clock_read_latch, 1)
                         : r->ram[r->reg];
    }
    r->output_bit = (uint8_t)((r->io_byte >> r->bit) & 1);
    r->bit++;
}

}  // namespace

rtc_ds1202_1302_t *ds1202_1302_init(const char *device, int type)
{
    rtc_ds1202_1302_t *r = new rtc_ds1202_1302_t;
    r->device = device != nullptr ? device : "";
    // Any type other than 1302 is treated as a 1202.
    r->type = type == 1302 ? 1302 : 1202;
    if (rtc_load_context(r->device.c_str(), 32, 8) == 1) {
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
        // The latch slot of the record carries the day offset, which ds1202_1302_destroy passes in
        // that place.
        r->day_offset = mod7(rtc_get_loaded_latch());
    }
    r->old_offset = r->offset;
    memcpy(r->old_ram, r->ram, sizeof r->ram);
    memcpy(r->old_clock_regs, r->clock_regs, sizeof r->clock_regs);
    // Starts from the weekday now shown. Otherwise the first write of another field would
    // re-anchor the register to a weekday nobody wrote.
    r->last_weekday = (uint8_t)(ds1202_1302_read_clock(r, 5, r->offset, 0) - 1);
    return r;
}

void ds1202_1302_destroy(rtc_ds1202_1302_t *r, int save)
{
    if (r == nullptr) {
        return;
    }
    if (save && (r->offset != r->old_offset || memcmp(r->ram, r->old_ram, sizeof r->ram) != 0
                 || memcmp(r->clock_regs, r->old_clock_regs, sizeof r->clock_regs) != 0)) {
        rtc_save_context(r->ram, 32, r->clock_regs, 8, r->device.c_str(), r->offset,
                         r->day_offset);
    }
    delete r;
}

// Abandons the transfer in progress; the time and RAM stay. reg need not be cleared, as a command
// sets it before use.
void ds1202_1302_reset(rtc_ds1202_1302_t *r)
{
    r->state = COMMAND;
    r->bit = 0;
    r->io_byte = 0;
}

void ds1202_1302_set_lines(rtc_ds1202_1302_t *r, unsigned int ce_line, unsigned int sclk_line,
                           unsigned int input_bit)
{
    uint8_t sclk = sclk_line ? 1 : 0;
    if (!ce_line) {
        ds1202_1302_reset(r);
        // The clock level is tracked even while the chip is disabled, so that enabling it with the
        // clock already high is not taken for a rising edge.
        r->sclk_line = sclk;
        return;
    }
    // Only a change of level counts, so repeated calls with the same clock level do nothing.
    if (sclk == r->sclk_line) {
        return;
    }
    r->sclk_line = sclk;
    if (sclk) {
        rising_edge(r, input_bit);
    } else {
        falling_edge(r, input_bit);
    }
}

uint8_t ds1202_1302_read_data_line(rtc_ds1202_1302_t *r)
{
    // The line reads 1 unless a read is under way.
    return r->state <= BURST_WRITE ? 1 : r->output_bit;
}

uint8_t ds1202_1302_read_clock(rtc_ds1202_1302_t *r, int address, int64_t t, int latched)
{
    time_t when = latched ? (time_t)t : rtc_get_time(t);
    switch (address) {
    // Bit 7 tells that the clock is halted.
    case 0: return (uint8_t)(rtc_get_second(when, 1) | (r->clock_halt ? 0x80 : 0));
    case 1: return (uint8_t)rtc_get_minute(when, 1);
    case 2:
        return (uint8_t)(r->am_pm ? 0x80 | rtc_get_hour_am_pm(when, 1) : rtc_get_hour(when, 1));
    case 3: return (uint8_t)rtc_get_day_of_month(when, 1);
    case 4: return (uint8_t)rtc_get_month(when, 1);
    case 5: {
        int d = latched ? r->halted_day_offset : r->day_offset;
        // The sum is brought to 0 to 6 and shifted to the register's range of 1 to 7.
        return (uint8_t)(mod7(rtc_get_weekday(when) + d) + 1);
    }
    case 6: return (uint8_t)rtc_get_year(when, 1);
    case 7: return (uint8_t)(r->write_protect ? 0x80 : 0);
    case 8: return r->type == 1302 ? r->trickle : 0;
    default: return 0;
    }
}

void ds1202_1302_dump(rtc_ds1202_1302_t *r)
{
    monitor_out("Registers contents:\n");
    for (int i = 0; i < 8; i++) {
        uint8_t v = r->clock_halt ? ds1202_1302_read_clock(r, i, (int64_t)r->clock_halt_latch, 1)
                                  : ds1202_1302_read_clock(r, i, r->offset, 0);
        monitor_out(i == 0 ? "%02X" : " %02X", v);
    }
    monitor_out("\n\nRAM contents:\n");
    for (int row = 0; row < 4; row++) {
        monitor_out("%02X-%02X:", row * 8, row * 8 + 7);
        for (int i = 0; i < 8; i++) {
            monitor_out(" %02X", r->ram[row * 8 + i]);
        }
        monitor_out("\n");
    }
}

int ds1202_1302_snapshot_write(rtc_ds1202_1302_t *r, struct snapshot_s *s)
{
    snapshot_module_t *m = snapshot_module_create(s, MODULE, VERSION_MAJOR, VERSION_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // The reader picks these out by index, so the order here and there must agree.
    const uint8_t bytes[] = {r->state, r->reg, r->bit, r->output_bit, r->io_byte, r->sclk_line,
                             r->clock_register};
    int bad = snapshot_module_write_byte(m, (uint8_t)r->type) < 0
              || snapshot_module_write_byte(m, (uint8_t)r->clock_halt) < 0
              || rtc_write_time(m, (int64_t)r->clock_halt_latch) < 0
              || snapshot_module_write_byte(m, (uint8_t)r->am_pm) < 0
              || snapshot_module_write_byte(m, (uint8_t)r->write_protect) < 0
              || rtc_write_time(m, (int64_t)r->clock_read_latch) < 0
              || rtc_write_time(m, r->offset) < 0 || rtc_write_time(m, r->old_offset) < 0
              || snapshot_module_write_byte_array(m, r->clock_regs, 8) < 0
              || snapshot_module_write_byte_array(m, r->old_clock_regs, 8) < 0
              || snapshot_module_write_byte(m, r->trickle) < 0
              || snapshot_module_write_byte_array(m, r->ram, 32) < 0
              || snapshot_module_write_byte_array(m, r->old_ram, 32) < 0
              || snapshot_module_write_byte_array(m, bytes, sizeof bytes) < 0
              || snapshot_module_write_string(m, r->device.c_str()) < 0;
    // The close comes first in the condition, so the module is closed even after a failed write.
    return snapshot_module_close(m) < 0 || bad ? -1 : 0;
}

int ds1202_1302_snapshot_read(rtc_ds1202_1302_t *r, struct snapshot_s *s)
{
    snapshot_module_t *m = snapshot_module_open_upto(s, MODULE, VERSION_MAJOR, VERSION_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // Reading goes into a copy, so a failed or refused snapshot leaves the instance as it was.
    rtc_ds1202_1302_t t = *r;
    uint8_t type = 0, halt = 0, am_pm = 0, wp = 0;
    uint8_t bytes[7] = {};
    char *name = nullptr;
    int bad = snapshot_module_read_byte(m, &type) < 0 || snapshot_module_read_byte(m, &halt) < 0
              || rtc_read_abs_time(m, &t.clock_halt_latch) < 0
              || snapshot_module_read_byte(m, &am_pm) < 0 || snapshot_module_read_byte(m, &wp) < 0
              || rtc_read_abs_time(m, &t.clock_read_latch) < 0
              || rtc_read_offset(m, &t.offset) < 0 || rtc_read_offset(m, &t.old_offset) < 0
              || snapshot_module_read_byte_array(m, t.clock_regs, 8) < 0
              || snapshot_module_read_byte_array(m, t.old_clock_regs, 8) < 0
              || snapshot_module_read_byte(m, &t.trickle) < 0
              || snapshot_module_read_byte_array(m, t.ram, 32) < 0
              || snapshot_module_read_byte_array(m, t.old_ram, 32) < 0
              || snapshot_module_read_byte_array(m, bytes, sizeof bytes) < 0
              || snapshot_module_read_string(m, &name) < 0;
    snapshot_module_close(m);
    lib_free(name);  // the instance keeps the name its owner gave it
    // The serial state indexes registers and bits: refuse what the chip
    // cannot be in.
    if (bad || halt > 1 || am_pm > 1 || wp > 1 || bytes[0] > BURST_READ || bytes[1] > 31
        || bytes[2] > 8 || bytes[3] > 1 || bytes[5] > 1 || bytes[6] > 1) {
        return -1;
    }
    t.clock_halt = halt;
    t.am_pm = am_pm;
    t.write_protect = wp;
    t.state = bytes[0];
    t.reg = bytes[1];
    t.bit = bytes[2];
    t.output_bit = bytes[3];
    t.io_byte = bytes[4];
    t.sclk_line = bytes[5];
    t.clock_register = bytes[6];
    *r = t;
    return 0;
}
