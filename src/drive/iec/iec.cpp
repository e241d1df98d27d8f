// The IEC bus: the lines are the AND of every participant's line byte. The
// drives run lazily, so every access of the computer first catches them up.
// The common cases (nothing on the bus, one true drive on unit 8 or 9) have
// their own handler pairs.
#include "drive/iec/iec.h"

#include <cstring>

#include "c64/bus/c64bus.h"
#include "drive/cmd/cmdhd.h"
#include "drive/core/drive.h"
#include "drive/cpu/drivecpu.h"
#include "chips/io/cia.h"
#include "chips/io/via.h"
#include "storage/serial/iecdevice.h"

// Keeps the line byte of the computer and of each device, and turns port writes from either side
// into new line states. Computer accesses go through a read and write handler pair that
// choose_handlers picks again when the enable flags change. A write lets the drives run up to its
// clock under the old lines, then changes the computer's byte, signals an ATN change, rebuilds the
// drive line bytes and calls iec_cpu_bus_update. Drive writes enter through iec_drive_output_set.
// The write handlers share last_atn, which must follow cpu_lines or a false ATN edge is signalled.
iec_bus_state_t iec_bus;

namespace {

uint8_t last_atn = 0x10;
// Sum of the flag_of_kind values switched on for each device: 8, 4, 2 and 1 for kinds 0 to 3.
int device_flags[16];
// Derived from device_flags: 0 takes no part, 1 is a true drive, 2 is an IEC device.
int device_mode[16];
uint8_t (*read_handler)(uint64_t) = nullptr;
void (*write_handler)(uint8_t, uint64_t) = nullptr;
void (*eof_callback)(void) = nullptr;
void (*attention_callback)(void) = nullptr;

bool atn_or_rule(unsigned int type)
{
    return type == DRIVE_TYPE_1581 || type == DRIVE_TYPE_2000 || type == DRIVE_TYPE_4000
           || type == DRIVE_TYPE_CMDHD;
}

// DATA is released only if the drive releases it (bit 1) and its ATN logic agrees. With output
// 0xFF and ATN pulled, the OR rule gives 0xC0, but the other types see bit 4 differ from ATN and
// give 0x40, DATA low. With output 0xEF the two results swap.
void drive_line_byte(unsigned int dnr)
{
    drive_unit_context_t *unit = drive_unit_context[dnr];
    uint8_t d = iec_bus.device_output[8 + dnr];
    uint8_t c = iec_bus.cpu_lines;
    unsigned int data;
    if (unit != nullptr && atn_or_rule(unit->type)) {
        data = ((d >> 1) & 1) & (((d >> 4) | (c >> 4)) & 1);
    } else {
        data = ((d >> 1) & 1) & ~(((d >> 4) ^ (c >> 4)) & 1) & 1;
    }
    iec_bus.device_lines[8 + dnr] = (uint8_t)((data << 7) | (((d >> 3) & 1) << 6));
}

// Call after cpu_lines has changed. A unit without via1 is skipped whatever its type.
void deliver_atn(unsigned int dnr)
{
    drive_unit_context_t *unit = drive_unit_context[dnr];
    if (unit == nullptr || unit->via1 == nullptr) {
        return;
    }
    int low = (iec_bus.cpu_lines & 0x10) ? 0 : 1;
    if (unit->type == DRIVE_TYPE_1581) {
        // The 1581's ATN input is wired to its CIA's FLAG pin, which latches
        // the falling edge: ATN pulled low.
        if (low && unit->cia_1581 != nullptr) {
            ciacore_set_flag(unit->cia_1581);
        }
        return;
    }
    if (unit->type == DRIVE_TYPE_CMDHD) {
        // VIA10's CA1 follows the ATN bit itself: 1 while released.
        if (unit->cmdhd != nullptr) {
            viacore_signal(unit->cmdhd->via10, VIA_SIG_CA1, low ? 0 : 1);
        }
        return;
    }
    if (unit->type == DRIVE_TYPE_2000 || unit->type == DRIVE_TYPE_4000) {
        if (unit->via_fd != nullptr) {
            viacore_signal(unit->via_fd, VIA_SIG_CA2, low);
        }
        return;
    }
    // The remaining types get the inverted level: 1 while ATN is pulled.
    viacore_signal(unit->via1, VIA_SIG_CA1, low);
}

// Moves bits 4 and 5 to 6 and 7, and bit 3 to bit 4. Writing 0xDF gives 0x50: CLK and ATN
// released, DATA pulled.
void set_cpu_lines(uint8_t v)
{
    iec_bus.cpu_lines = (uint8_t)(((v << 2) & 0xc0) | ((v << 1) & 0x10));
}

uint8_t loopback_read(uint64_t clock)
{
    (void)clock;
    return (uint8_t)((iec_bus.loopback_port << 2) & 0xc0);
}

void loopback_write(uint8_t data, uint64_t clock)
{
    (void)clock;
    iec_bus.loopback_port = data;
    // Kept up to date even with an empty bus, so that a later switch to another handler pair
    // starts with the right lines and ATN state.
    set_cpu_lines(data);
    last_atn = iec_bus.cpu_lines & 0x10;
}

uint8_t general_read(uint64_t clock)
{
    drive_cpu_execute_all(clock);
    iec_device_run(clock);
    return iec_bus.bus_lines;
}

void general_write(uint8_t data, uint64_t clock)
{
    // The drives must reach this clock before the lines change, or they would see the new state
    // too early.
    drive_cpu_execute_all(clock);
    iec_device_run(clock);
    set_cpu_lines(data);
    // Worked out once before the loop, since last_atn is overwritten and each true drive must
    // still hear of the change.
    bool atn_changed = (iec_bus.cpu_lines & 0x10) != last_atn;
    last_atn = iec_bus.cpu_lines & 0x10;
    for (unsigned int dnr = 0; dnr < 4; ++dnr) {
        if (device_mode[8 + dnr] != 1) {
            continue;
        }
        if (atn_changed) {
            deliver_atn(dnr);
        }
        // Needed on every write, because a drive's DATA depends on the computer's ATN too.
        drive_line_byte(dnr);
    }
    iec_cpu_bus_update();
}

// Leaves out iec_device_run: this pair is chosen only when no unit from 4 to 11 is an IEC device.
template <unsigned int DNR>
uint8_t unit_read(uint64_t clock)
{
    drive_cpu_execute_all(clock);
    return iec_bus.bus_lines;
}

template <unsigned int DNR>
void unit_write(uint8_t data, uint64_t clock)
{
    if (drive_unit_context[DNR] != nullptr) {
        drive_cpu_execute_one(drive_unit_context[DNR], clock);
    }
    set_cpu_lines(data);
    if ((iec_bus.cpu_lines & 0x10) != last_atn) {
        last_atn = iec_bus.cpu_lines & 0x10;
        deliver_atn(DNR);
    }
    drive_line_byte(DNR);
    iec_cpu_bus_update();
}

void choose_handlers(void)
{
    static const unsigned int order[8] = {8, 9, 10, 11, 4, 5, 6, 7};
    static const unsigned int shift[8] = {0, 2, 6, 8, 10, 12, 14, 16};
    // Packs two mode bits per unit. Unit 8 alone as a true drive gives 1 and unit 9 alone gives 1
    // << 2 = 4; both together give 5 and take the general pair, as does any IEC device among units
    // 4 to 11.
    unsigned int selector = 0;
    for (int i = 0; i < 8; ++i) {
        selector |= (unsigned int)device_mode[order[i]] << shift[i];
    }
    if (selector == 0) {
        read_handler = loopback_read;
        write_handler = loopback_write;
    } else if (selector == 1) {
        read_handler = unit_read<0>;
        write_handler = unit_write<0>;
    } else if (selector == 4) {
        read_handler = unit_read<1>;
        write_handler = unit_write<1>;
    } else {
        read_handler = general_read;
        write_handler = general_write;
    }
}

}  // namespace

// Releases all lines but keeps the enable flags, modes and handlers.
void iec_bus_lines_reset(void)
{
    memset(iec_bus.device_lines, 0xff, sizeof iec_bus.device_lines);
    memset(iec_bus.device_output, 0xff, sizeof iec_bus.device_output);
    iec_bus.device_view = 0x85;
    iec_bus.cpu_lines = 0xff;
    iec_bus.bus_lines = 0xff;
    iec_bus.loopback_port = 0xff;
    last_atn = 0x10;
}

void iec_bus_init(void)
{
    iec_bus_lines_reset();
    if (read_handler == nullptr) {
        choose_handlers();
    }
}

void iec_update_device_enable(int kind, int unit, int on)
{
    static const int flag_of_kind[4] = {8, 4, 2, 1};
    if (kind < 0 || kind > 3 || unit < 0 || unit > 15) {
        return;
    }
    if (on) {
        device_flags[unit] |= flag_of_kind[kind];
    } else {
        device_flags[unit] &= ~flag_of_kind[kind];
    }
    for (int i = 0; i < 16; ++i) {
        int f = device_flags[i];
        // The IEC device flag wins over the rest. A true drive needs both 8 and 4, and the trap
        // flag is ignored: 13 gives mode 1, 8 alone gives 0 and 14 gives 2.
        device_mode[i] = (f & 2) ? 2 : ((f & ~1) == 12 ? 1 : 0);
    }
    choose_handlers();
}

int iec_device_is_true_drive(int unit)
{
    return unit >= 0 && unit < 16 && device_mode[unit] == 1;
}

void iec_cpu_write(uint8_t data, uint64_t clock)
{
    if (write_handler == nullptr) {
        choose_handlers();
    }
    write_handler(data, clock);
}

uint8_t iec_cpu_read(uint64_t clock)
{
    if (read_handler == nullptr) {
        choose_handlers();
    }
    // Only CLK and DATA come back to the computer.
    return (uint8_t)(read_handler(clock) & 0xc0);
}

void iec_cpu_undump(uint8_t data)
{
    iec_cpu_quiet_set(data);
}

// Sets the computer's lines without running drives, signalling ATN or updating the bus; last_atn
// follows, so the next real write sees no false edge.
void iec_cpu_quiet_set(uint8_t data)
{
    set_cpu_lines(data);
    iec_bus.loopback_port = data;
    last_atn = iec_bus.cpu_lines & 0x10;
}

uint8_t iec_bus_device_view(void)
{
    return iec_bus.device_view;
}

int iec_bus_set_device_lines(unsigned int device, uint8_t lines)
{
    if (device > 15) {
        return 0;
    }
    iec_bus.device_lines[device] = lines;
    iec_cpu_bus_update();
    return 1;
}

void iec_drive_output_set(unsigned int dnr, uint8_t output)
{
    iec_bus.device_output[8 + (dnr & 3)] = output;
    drive_line_byte(dnr & 3);
    iec_cpu_bus_update();
}

void iec_drive_port_default(unsigned int dnr)
{
    // The output is released as well as the line byte, because a later computer write rebuilds a
    // true drive's line byte from it.
    iec_bus.device_output[8 + (dnr & 3)] = 0xff;
    iec_bus.device_lines[8 + (dnr & 3)] = 0xff;
    iec_cpu_bus_update();
}

void iec_eof_callback_set(void (*func)(void))
{
    eof_callback = func;
}

void iec_attention_callback_set(void (*func)(void))
{
    attention_callback = func;
}
