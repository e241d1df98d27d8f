// DS1202/DS1302 serial clock chip (see ds1202_1302.h).
#include "ports/ds1202_1302.h"

#include <cstring>
#include <ctime>
#include <string>

#include "chips/rtc.h"
#include "framework/lib.h"
#include "framework/log.h"
#include "framework/snapshot.h"

namespace {

// Emulates a clock chip that is driven bit by bit over three lines. ds1202_1302_set_lines finds
// the edges: rising ones collect the command and written bytes, falling ones put out read bits,
// lowest bit first. start_transfer decodes the command, and read_reg and write_reg then reach the
// RAM or the clock. No running time is stored, only its offset from host time. Offset and RAM are
// loaded at init and saved on destroy if they changed.
int64_t system_time(void)
{
    return (int64_t)time(nullptr);
}

constexpr uint8_t VERSION_MAJOR = 0;
constexpr uint8_t VERSION_MINOR = 1;
constexpr int RAM_SIZE = 31;

// Snapshots store these numbers and the reader rejects values above READ, so the order must stay
// and READ must remain last.
enum { IDLE, COMMAND, WRITE, READ };

// Takes 0 to 99: 59 becomes 0x59.
uint8_t to_bcd(int v)
{
    return (uint8_t)(((v / 10) << 4) | (v % 10));
}

int from_bcd(uint8_t v)
{
    return (v >> 4) * 10 + (v & 15);
}

}  // namespace

// Both reading and setting the clock ask this pointer, so replacing it changes the host time for
// the whole chip.
int64_t (*ds1202_1302_host_time)(void) = system_time;

struct rtc_ds1202_1302_s {
    std::string device;
    int variant = 1202;
    int64_t offset = 0;      // chip time minus host time, seconds
    // As kept in "okra.rtc": saved only when changed.
    int64_t loaded_offset = 0;
    uint8_t loaded_ram[31] = {};
    uint8_t ram[RAM_SIZE] = {};
    // The top bit set means protected, so a new chip refuses writes until register 7 is cleared.
    uint8_t write_protect = 0x80;
    uint8_t trickle = 0x5c;
    // Serial state.
    int state = IDLE;
    uint8_t ce = 0, sclk = 0, data_out = 1;
    uint8_t command = 0, shift = 0, bits = 0, index = 0;
    uint8_t burst[RAM_SIZE] = {};
};

namespace {

int ram_size(const rtc_ds1202_1302_t *r)
{
    return r->variant == 1302 ? 31 : 24;
}

void clock_regs(const rtc_ds1202_1302_t *r, uint8_t regs[9])
{
    time_t t = (time_t)(ds1202_1302_host_time() + r->offset);
    struct tm tm{};
    // The chip's time is broken down as UTC, matching timegm in clock_write; a local time on one
    // side only would shift the clock at each write.
    gmtime_r(&t, &tm);
    regs[0] = to_bcd(tm.tm_sec);
    regs[1] = to_bcd(tm.tm_min);
    regs[2] = to_bcd(tm.tm_hour);
    regs[3] = to_bcd(tm.tm_mday);
    regs[4] = to_bcd(tm.tm_mon + 1);
    regs[5] = (uint8_t)(tm.tm_wday + 1);
    // tm_year counts from 1900, so 2024 is 124 and reads as 0x24.
    regs[6] = to_bcd(tm.tm_year % 100);
    regs[7] = r->write_protect;
    regs[8] = r->trickle;
}

// A write to clock register `reg` sets that field of the chip's time.
void clock_write(rtc_ds1202_1302_t *r, int reg, uint8_t v)
{
    // The protect register is handled before the protection test, as it could otherwise not be
    // switched off again.
    if (reg == 7) {
        r->write_protect = v & 0x80;
        return;
    }
    if (r->write_protect) {
        return;
    }
    if (reg == 8) {
        r->trickle = v;
        return;
    }
    // Host time is taken once, so the new offset rests on the same moment as the fields. If the
    // chip shows 45 seconds and 0x10 is written to register 0, the offset drops by 35.
    int64_t now = ds1202_1302_host_time();
    time_t t = (time_t)(now + r->offset);
    struct tm tm{};
    gmtime_r(&t, &tm);
    switch (reg) {
    case 0: tm.tm_sec = from_bcd(v & 0x7f) % 60; break;
    case 1: tm.tm_min = from_bcd(v & 0x7f) % 60; break;
    case 2: tm.tm_hour = from_bcd(v & 0x3f) % 24; break;
    case 3: tm.tm_mday = from_bcd(v & 0x3f); break;
    case 4: tm.tm_mon = from_bcd(v & 0x1f) - 1; break;
    case 6: tm.tm_year = 100 + from_bcd(v); break;
    // The weekday register is ignored, because the weekday is derived from the date.
    default: return;
    }
    r->offset = (int64_t)timegm(&tm) - now;
}

uint8_t read_reg(rtc_ds1202_1302_t *r, int index)
{
    // Bit 6 of the command selects RAM and bits 1 to 5 the register: 0x81 reads clock register 0,
    // 0xff is a RAM burst. The index matters for bursts only; otherwise the same register is read
    // again for each byte.
    bool ram = (r->command & 0x40) != 0;
    int reg = (r->command >> 1) & 0x1f;
    if (reg == 31) {
        return r->burst[index % RAM_SIZE];
    }
    if (ram) {
        return reg < ram_size(r) ? r->ram[reg] : 0;
    }
    uint8_t regs[9];
    clock_regs(r, regs);
    return reg < 9 ? regs[reg] : 0;
}

void write_reg(rtc_ds1202_1302_t *r, int index, uint8_t v)
{
    bool ram = (r->command & 0x40) != 0;
    int reg = (r->command >> 1) & 0x1f;
    // In a burst the byte's position is the register number. Bytes beyond the RAM size, or beyond
    // the eight clock registers, are dropped.
    if (reg == 31) {
        reg = index;
        if (reg >= (ram ? ram_size(r) : 8)) {
            return;
        }
    }
    if (ram) {
        if (reg < ram_size(r) && !r->write_protect) {
            r->ram[reg] = v;
        }
    } else {
        clock_write(r, reg, v);
    }
}

// The command byte is complete: a read latches its first bit at once.
void start_transfer(rtc_ds1202_1302_t *r)
{
    r->command = r->shift;
    r->shift = 0;
    r->bits = 0;
    r->index = 0;
    // Without the top bit the command is ignored, and the chip stays idle until CE goes low and
    // high again.
    if (!(r->command & 0x80)) {
        r->state = IDLE;
        return;
    }
    // A burst reads from a copy taken now, so the time cannot move on between its bytes. Positions
    // behind the eight clock registers read as 0.
    if (((r->command >> 1) & 0x1f) == 31) {
        if (r->command & 0x40) {
            memcpy(r->burst, r->ram, sizeof r->ram);
        } else {
            uint8_t regs[9];
            clock_regs(r, regs);
            memset(r->burst, 0, sizeof r->burst);
            memcpy(r->burst, regs, 8);
        }
    }
    r->state = (r->command & 1) ? READ : WRITE;
    if (r->state == READ) {
        r->shift = read_reg(r, 0);
    }
}

void clock_rising(rtc_ds1202_1302_t *r, unsigned int bit)
{
    if (r->state == COMMAND) {
        // Bits are ORed in from the lowest up, so shift and bits must be 0 at the start of each
        // byte.
        r->shift |= (uint8_t)((bit & 1) << r->bits);
        if (++r->bits == 8) {
            start_transfer(r);
        }
    } else if (r->state == WRITE) {
        r->shift |= (uint8_t)((bit & 1) << r->bits);
        if (++r->bits == 8) {
            write_reg(r, r->index++, r->shift);
            r->shift = 0;
            r->bits = 0;
        }
    }
}

void clock_falling(rtc_ds1202_1302_t *r)
{
    if (r->state != READ) {
        return;
    }
    // The first data bit appears on the falling edge of the same pulse whose rising edge completed
    // the command. After eight bits the next byte is fetched ahead.
    r->data_out = (uint8_t)((r->shift >> r->bits) & 1);
    if (++r->bits == 8) {
        r->bits = 0;
        r->shift = read_reg(r, ++r->index);
    }
}

}  // namespace

rtc_ds1202_1302_t *ds1202_1302_init(const char *device, int variant)
{
    rtc_ds1202_1302_t *r = new rtc_ds1202_1302_t;
    r->device = device != nullptr ? device : "";
    r->variant = variant == 1302 ? 1302 : 1202;
    if (rtc_load_context(r->device.c_str(), ram_size(r), 0) == 1) {
        uint8_t *ram = rtc_get_loaded_ram();
        if (ram != nullptr) {
            memcpy(r->ram, ram, (size_t)ram_size(r));
            // The loaded RAM belongs to the caller and is freed after copying.
            lib_free(ram);
        }
        r->offset = rtc_get_loaded_offset();
    }
    // Remembers the state as loaded, so that ds1202_1302_destroy can tell whether there is
    // anything to save.
    r->loaded_offset = r->offset;
    memcpy(r->loaded_ram, r->ram, sizeof r->ram);
    return r;
}

void ds1202_1302_destroy(rtc_ds1202_1302_t *rtc, int save)
{
    if (save && (rtc->offset != rtc->loaded_offset
                 || memcmp(rtc->ram, rtc->loaded_ram, sizeof rtc->ram) != 0)) {
        rtc_save_context(rtc->ram, ram_size(rtc), nullptr, 0, rtc->device.c_str(), rtc->offset, 0);
    }
    delete rtc;
}

void ds1202_1302_set_lines(rtc_ds1202_1302_t *r, unsigned int ce_line, unsigned int sclk_line,
                           unsigned int input_bit)
{
    uint8_t ce = ce_line ? 1 : 0;
    uint8_t sclk = sclk_line ? 1 : 0;
    // A low CE ends a transfer whatever the clock does. The call that raises CE only starts the
    // command, so a clock edge in the same call is not counted.
    if (!ce) {
        r->state = IDLE;
        r->data_out = 1;
    } else if (!r->ce) {
        r->state = COMMAND;
        r->shift = 0;
        r->bits = 0;
    } else if (sclk && !r->sclk) {
        clock_rising(r, input_bit);
    } else if (!sclk && r->sclk) {
        clock_falling(r);
    }
    r->ce = ce;
    r->sclk = sclk;
}

uint8_t ds1202_1302_read_data_line(rtc_ds1202_1302_t *r)
{
    return r->state == READ ? r->data_out : 1;
}

int ds1202_1302_snapshot_write(rtc_ds1202_1302_t *r, struct snapshot_s *s)
{
    snapshot_module_t *m = snapshot_module_create(s, "RTC_DS1202_1302", VERSION_MAJOR,
                                                  VERSION_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // The fields have no names in the module, so ds1202_1302_snapshot_read must read them in this
    // same order. Writing stops at the first failure, but the module is still closed.
    int bad = snapshot_module_write_qword(m, (uint64_t)r->offset) < 0
              || snapshot_module_write_byte_array(m, r->ram, RAM_SIZE) < 0
              || snapshot_module_write_byte(m, r->write_protect) < 0
              || snapshot_module_write_byte(m, r->trickle) < 0
              || snapshot_module_write_byte(m, (uint8_t)r->state) < 0
              || snapshot_module_write_byte(m, r->ce) < 0 || snapshot_module_write_byte(m, r->sclk) < 0
              || snapshot_module_write_byte(m, r->data_out) < 0
              || snapshot_module_write_byte(m, r->command) < 0
              || snapshot_module_write_byte(m, r->shift) < 0
              || snapshot_module_write_byte(m, r->bits) < 0
              || snapshot_module_write_byte(m, r->index) < 0
              || snapshot_module_write_byte_array(m, r->burst, RAM_SIZE) < 0;
    return snapshot_module_close(m) < 0 || bad ? -1 : 0;
}

int ds1202_1302_snapshot_read(rtc_ds1202_1302_t *r, struct snapshot_s *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, "RTC_DS1202_1302", &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_version_is_bigger(major, minor, VERSION_MAJOR, VERSION_MINOR)) {
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    // Values are read into a copy, so a failed read leaves the chip unchanged. The copy also keeps
    // device, variant and the loaded values, which are not in the snapshot.
    rtc_ds1202_1302_t t = *r;
    uint64_t offset = 0;
    uint8_t state = 0;
    int bad = snapshot_module_read_qword(m, &offset) < 0
              || snapshot_module_read_byte_array(m, t.ram, RAM_SIZE) < 0
              || snapshot_module_read_byte(m, &t.write_protect) < 0
              || snapshot_module_read_byte(m, &t.trickle) < 0
              || snapshot_module_read_byte(m, &state) < 0 || snapshot_module_read_byte(m, &t.ce) < 0
              || snapshot_module_read_byte(m, &t.sclk) < 0
              || snapshot_module_read_byte(m, &t.data_out) < 0
              || snapshot_module_read_byte(m, &t.command) < 0
              || snapshot_module_read_byte(m, &t.shift) < 0
              || snapshot_module_read_byte(m, &t.bits) < 0
              || snapshot_module_read_byte(m, &t.index) < 0
              || snapshot_module_read_byte_array(m, t.burst, RAM_SIZE) < 0;
    snapshot_module_close(m);
    // The bit counter is used as a shift distance and wraps only on reaching exactly 8, so a value
    // above 7 is refused.
    if (bad || state > READ || t.bits > 7) {
        return -1;
    }
    t.offset = (int64_t)offset;
    t.state = state;
    *r = t;
    return 0;
}
