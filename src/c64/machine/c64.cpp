// The 64's machine layer: video-standard timing and the small machine
// questions (name, raster position, RAM areas, drive types, screenshots).
#include <cstdint>

#include "c64/machine/c64_internal.h"
#include "c64/bus/c64cia.h"
#include "c64/keyboard/keyboard.h"
#include "c64/cpu/maincpu.h"
#include "cart/core/cartridge.h"
#include "drive/core/drive.h"
#include "framework/core/vsync.h"
#include "ports/joyport/mouse.h"
#include "ports/rs232/rsuser.h"
#include "ports/userport/userport.h"
#include "sound/sid.h"
#include "sound/sound.h"
#include "storage/serial/serial.h"
#include "video/vicii/vicii.h"

#include "c64/bus/c64rsuser.h"
#include "c64/bus/c64sid.h"
#include "chips/sound/fmopl.h"
#include "framework/core/debug.h"
#include "framework/events/event.h"
#include "framework/events/network.h"
#include "storage/serial/serial.h"
#include "storage/tape/tape.h"

// Holds the current machine timing, passes it to the chips, drives and sound code that depend on
// it, and answers small questions about the machine. A change of video standard copies a row of
// the standards table into machine_timing, hands that on and then asks for a hard reset. The
// raster position is not stored but worked out from the CPU clock and the same timing, so
// machine_timing has to be current before anything here is asked.
log_t c64_log = LOG_DEFAULT;

// Starts as PAL, the same figures as the first row of video_standards, so the timing is usable
// before any change is made.
machine_timing_t machine_timing = {63, 19656, 985248, 50, 50.124542124542124, 312};

namespace {

// The fields depend on each other: line length times lines gives the frame, and the clock rate
// divided by the frame gives the frame rate. For PAL, 63 * 312 = 19656 and 985248 / 19656 is about
// 50.12. Change them together.
struct video_standard_t {
    uint32_t cycles_per_line;
    uint64_t cycles_per_frame;
    uint64_t cycles_per_second;
    double frames_per_second;
    uint32_t lines_per_frame;
};

// Indexed by "MachineVideoStandard" - 1.
const video_standard_t video_standards[] = {
    {63, 19656, 985248, 50.124542124542124, 312},  // PAL
    {65, 17095, 1022730, 59.82626498976309, 263},  // NTSC
    {64, 16768, 1022730, 60.99296278625955, 262},  // old NTSC
    {65, 20280, 1023440, 50.465483234714, 312},    // PAL-N
};

// The row with a null name and -1 ends the list, since machine_drive_get_type_info_list hands out
// only the pointer and no count. New types go before it.
machine_drive_type_info_t drive_type_info_list[] = {
    {"None", 0},
    {"CBM 1540", 1540},
    {"CBM 1541", 1541},
    {"CBM 1541-II", 1542},
    {"CBM 1570", 1570},
    {"CBM 1571", 1571},
    {"CBM 1581", 1581},
    {"CMD FD-2000", 2000},
    {"CMD FD-4000", 4000},
    {"CMD HD", 4844},
    {"CBM 2031", 2031},
    {"CBM 2040", 2040},
    {"CBM 3040", 3040},
    {"CBM 4040", 4040},
    {"CBM SFD-1001", 1001},
    {"CBM 8050", 8050},
    {"CBM 8250", 8250},
    {"CBM D9090/60", 9000},
    {nullptr, -1},
};

// Only a nonzero level reaches the second CIA; a zero level does nothing. The null test covers the
// time after shutdown, when cia2 has been cleared.
void machine_userport_set_flag(uint8_t level)
{
    if (level != 0 && cia2 != nullptr) {
        ciacore_set_flag(cia2);
    }
}

userport_port_props_t userport_props = {
    1, 1, machine_userport_set_flag, 1, 1, 1,
};

}  // namespace

const char *machine_get_name(void)
{
    return "C64";
}

// A standard out of range is logged and leaves machine_timing as it was, including the power
// frequency. The hand-on and the hard reset follow in both cases, so any call restarts the
// machine.
void machine_change_timing(int timeval, int powerfreq, int border_mode)
{
    if (timeval >= MACHINE_SYNC_PAL && timeval <= MACHINE_SYNC_PALN) {
        const video_standard_t &v = video_standards[timeval - 1];
        machine_timing.cycles_per_line = v.cycles_per_line;
        machine_timing.cycles_per_frame = v.cycles_per_frame;
        machine_timing.cycles_per_second = v.cycles_per_second;
        machine_timing.frames_per_second = v.frames_per_second;
        machine_timing.lines_per_frame = v.lines_per_frame;
        machine_timing.power_freq = powerfreq;
    } else {
        log_error(c64_log, "Unknown machine timing.");
    }
    c64_hand_on_timing(border_mode);
    machine_trigger_reset(MACHINE_RESET_MODE_HARD);
}

// Reads everything from machine_timing, which must be filled in first. A module with its own
// clock-dependent rates needs a call here, or it keeps running at the old speed after a change of
// standard.
void c64_hand_on_timing(int border_mode)
{
    const long cps = (long)machine_timing.cycles_per_second;
    vsync_set_machine_parameter(machine_timing.frames_per_second, cps);
    sound_set_machine_parameter(cps, (long)machine_timing.cycles_per_frame);
    debug_set_machine_timing(machine_timing.cycles_per_line, machine_timing.lines_per_frame);
    drive_set_clock_ratio(cps);
    serial_set_clock(cps);
    sid_set_machine_parameter(cps);
    mouse_set_clock_rate(cps);
    vicii_change_timing(&machine_timing, border_mode);
    // Machine shutdown sets both CIA pointers to null, so each is tested before use.
    if (cia1 != nullptr) {
        cia1_set_timing(cia1, (int)cps, machine_timing.power_freq);
    }
    if (cia2 != nullptr) {
        cia2_set_timing(cia2, (int)cps, machine_timing.power_freq);
    }
    fmopl_set_machine_parameter(cps);
    rsuser_change_timing(cps);
}

uint64_t machine_get_cycles_per_second(void)
{
    return machine_timing.cycles_per_second;
}

uint64_t machine_get_cycles_per_frame(void)
{
    return machine_timing.cycles_per_frame;
}

void machine_get_line_cycle(unsigned int *line, unsigned int *cycle, int *half_cycle)
{
    uint64_t clk = maincpu_clock;
    *line = (unsigned int)((clk / machine_timing.cycles_per_line) % machine_timing.lines_per_frame);
    *cycle = (unsigned int)(clk % machine_timing.cycles_per_line);
    *half_cycle = -1;
}

void machine_handle_pending_alarms(int rmw_count)
{
    vicii_catch_up_for_read(rmw_count);
}

void machine_set_restore_key(int pressed)
{
    c64keyboard_restore_key(pressed);
}

int machine_has_restore_key(void)
{
    return 1;
}

// The BASIC and KERNAL ROM ranges and 0x73 to 0x8a count as not RAM in any setup. If
// cart_get_main_id gives something other than -1, 0x8000 to 0x9fff and everything from 0xde00 up
// are excluded too: 0x9000 then gives 0 instead of 1, while 0xc000 gives 1 either way.
int machine_addr_in_ram(unsigned int addr)
{
    if (addr >= 0xe000 || (addr >= 0xa000 && addr <= 0xbfff) || (addr >= 0x73 && addr <= 0x8a)) {
        return 0;
    }
    if (cart_get_main_id() == -1) {
        return 1;
    }
    return (addr < 0xde00 && !(addr >= 0x8000 && addr <= 0x9fff)) ? 1 : 0;
}

int machine_screenshot(struct screenshot_s *screenshot, struct video_canvas_s *canvas)
{
    // The null test comes first because a null canvas would otherwise match if vicii_get_canvas
    // returned null as well.
    if (canvas == nullptr || canvas != vicii_get_canvas()) {
        return -1;
    }
    return vicii_screenshot(screenshot);
}

void machine_update_memory_ptrs(void)
{
    vicii_update_memory_ptrs();
}

int machine_tape_type_default(void)
{
    return 3;
}

int machine_tape_behaviour(void)
{
    return 0;
}

int machine_autodetect_psid(const char *name)
{
    (void)name;
    return -1;
}

machine_drive_type_info_t *machine_drive_get_type_info_list(void)
{
    return drive_type_info_list;
}

int machine_register_userport(void)
{
    userport_port_register(&userport_props);
    return 0;
}

int machine_get_num_keyboard_types(void)
{
    return 1;
}

void *machine_get_keyboard_info_list(void)
{
    return nullptr;
}

const char *machine_get_keyboard_type_name(int type)
{
    (void)type;
    return nullptr;
}
