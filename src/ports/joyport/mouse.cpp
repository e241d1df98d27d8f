// The mouse core: host motion, the stepped emulated position, the "Mouse"
// setting and the routing of the host buttons to the device of the current
// mouse type.
#include "ports/joyport/mouse.h"

#include <cmath>
#include <iterator>

#include "c64/cpu/maincpu.h"
#include "framework/settings/cmdline.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/mouse_internal.h"
#include "ports/joyport/paddles.h"
#include "ui/window/kbd.h"

// Turns relative host motion into two 16-bit positions and sends the host buttons to the device
// the current type stands for. Motion gathers in mouse_core's accumulators on the UI thread;
// mouse_poll takes the whole units out under motion_lock, moves the host position at once, steps
// the emulated position by the machine clock and plans the pace of the next walk. Buttons and
// wheel notches take a separate path through the atomics below. mouse_init has to run before
// polling, because it sets the tick-to-cycle factor and the shortest step interval.
mouse_core_t mouse_core;
tick_t (*mouse_tick_now)(void) = tick_now;
std::atomic<uint8_t> mouse_1351_buttons{0};
std::atomic<uint8_t> neos_buttons{0};
std::atomic<int> neos_right_button{0};
std::atomic<uint8_t> quadrature_buttons{0};
std::atomic<int> micromys_pending_notches{0};

namespace {

constexpr uint32_t TICKS_PER_SECOND = 1000000;

// Device ids by mouse type.
const int type_ids[] = {3, 4, 5, 2, 6, 7, 8, 9, 10, 38, 42};

uint64_t cycles_per_frame(void)
{
    // A frame length of 0 would make min_interval 0 and leave the steps without a lower limit, so
    // a fixed length stands in.
    uint64_t c = machine_get_cycles_per_frame();
    return c != 0 ? c : 19656;
}

uint64_t cycles_per_second(void)
{
    uint64_t c = machine_get_cycles_per_second();
    return c != 0 ? c : 985248;
}

// At most 63 units per axis per poll, keeping the direction of the motion.
void limit_motion(float *major, float *minor)
{
    if (*major > 63.0f || *major < -63.0f) {
        // What lies beyond 63 is dropped, not kept for the next poll, and the other axis shrinks
        // by the same factor: 126 and 20 become 63 and 10.
        float clamped = *major > 0 ? 63.0f : -63.0f;
        *minor = *minor * (clamped / *major);
        *major = clamped;
    }
}

bool differs(int32_t emu, uint16_t pos)
{
    // Only the low 16 bits of emu count, so -1 equals position 0xffff and a walk can cross the
    // wrap.
    return (uint16_t)emu != pos;
}

// Spreads the distance of one axis over `cycles`, one unit per interval, starting at clk: 10 units
// in 19656 cycles give a step every 1965. The sign is turned around for y because mouse_poll
// subtracts dir_y.
void plan_axis(uint16_t host, int32_t emu, uint64_t cycles, uint64_t clk, bool is_y,
               uint64_t *next, uint64_t *interval, int *dir)
{
    // An axis that is already there gets the minimum interval, so that keep_minimum does not take
    // it for too fast and slow the other axis down.
    if (!differs(emu, host)) {
        *interval = (uint64_t)mouse_core.min_interval;
        *dir = 0;
        return;
    }
    *next = clk;
    // The signed 16-bit difference picks the shorter way round: from 65535 to 2 is 3 steps up, not
    // 65533 down.
    int16_t d = (int16_t)(uint16_t)(host - (uint16_t)emu);
    *dir = is_y ? (d < 0 ? 1 : -1) : (d > 0 ? 1 : -1);
    *interval = cycles / (uint64_t)std::abs((int)d);
}

// Raises a to the shortest interval and stretches b by the same ratio, so the slope of the motion
// survives. With a minimum of 317, intervals of 100 and 400 become 317 and 1268.
void keep_minimum(uint64_t *a, uint64_t *b)
{
    uint64_t min = (uint64_t)mouse_core.min_interval;
    if (*a < min) {
        // A span shorter than the distance divides to interval 0, which gives no ratio to scale
        // by; b is then left alone.
        if (*a != 0) {
            *b = *b * min / *a;
        }
        *a = min;
    }
}

int set_mouse_enabled(int value, void *param)
{
    (void)param;
    int on = value != 0;
    // An unchanged value returns early, so setting it again does not cut off a walk in progress.
    if (on == mouse_core.enabled) {
        return 0;
    }
    mouse_core.enabled = on;
    mouse_reset_positions();
    if (on) {
        mouse_neos_capture_origin();
    }
    // With no mouse attached the type is -1, which has no id and so no lines to clear on the
    // display.
    int id = mouse_device_id_from_type(mouse_core.type);
    if (id >= 0) {
        joyport_display_joyport(-1, id, 0);
    }
    return 0;
}

int set_smart_rtc_save(int value, void *param)
{
    (void)param;
    mouse_core.smart_rtc_save = value != 0;
    return 0;
}

const resource_int_t mouse_resources[] = {
    {"Mouse", 0, RES_SHARING_SHARED, 0, &mouse_core.enabled, set_mouse_enabled, nullptr},
    {nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
};

const resource_int_t smart_resources[] = {
    {"SmartMouseRTCSave", 0, RES_SHARING_SHARED, 0, &mouse_core.smart_rtc_save,
     set_smart_rtc_save, nullptr},
    {nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
};

const cmdline_option_t mouse_options[] = {
    {"-mouse", CMDLINE_SET_SETTING, 0, nullptr, nullptr, "Mouse", (resource_value_t)1, nullptr,
     "Enable mouse grab", nullptr},
    {"+mouse", CMDLINE_SET_SETTING, 0, nullptr, nullptr, "Mouse", (resource_value_t)0, nullptr,
     "Disable mouse grab", nullptr},
    CMDLINE_LIST_END,
};

const cmdline_option_t smart_options[] = {
    {"-smartmousertcsave", CMDLINE_SET_SETTING, 0, nullptr, nullptr, "SmartMouseRTCSave",
     (resource_value_t)1, nullptr, "Enable saving of smart mouse RTC data when changed.", nullptr},
    {"+smartmousertcsave", CMDLINE_SET_SETTING, 0, nullptr, nullptr, "SmartMouseRTCSave",
     (resource_value_t)0, nullptr, "Disable saving of smart mouse RTC data when changed.",
     nullptr},
    CMDLINE_LIST_END,
};

const mouse_func_t button_callbacks = {mouse_button_left, mouse_button_right, mouse_button_middle,
                                       mouse_button_up, mouse_button_down};

}  // namespace

void mouse_set_bit(std::atomic<uint8_t> &byte, uint8_t bit, int pressed)
{
    // Each change is one atomic operation on one bit, so the other buttons in the byte are never
    // overwritten with a stale value.
    if (pressed) {
        byte.fetch_or(bit);
    } else {
        byte.fetch_and((uint8_t)~bit);
    }
}

int mouse_resources_init(void)
{
    if (resources_register_int(mouse_resources) < 0 || paddles_resources_settings_init() < 0
        || resources_register_int(smart_resources) < 0) {
        return -1;
    }
    return mousedrv_resources_init(&button_callbacks);
}

int mouse_cmdline_options_init(void)
{
    if (cmdline_register_options(mouse_options) < 0 || paddles_cmdline_options_init() < 0
        || cmdline_register_options(smart_options) < 0) {
        return -1;
    }
    return mousedrv_cmdline_options_init();
}

void mouse_init(void)
{
    mouse_core.cycles_per_tick = (float)((double)cycles_per_second() / TICKS_PER_SECOND);
    // With the fallback timing this is 19656 / 62 = 317 cycles, and a microsecond tick is about
    // 0.985 cycles.
    mouse_core.min_interval = (int)(cycles_per_frame() / 62);
    mouse_quadrature_init();
    mouse_neos_init((long)cycles_per_second());
    mousedrv_init();
    mouse_reset_positions();
}

void mouse_shutdown(void)
{
    mouse_smart_shutdown();
}

void mouse_set_clock_rate(long clock_rate)
{
    mouse_neos_set_clock_rate(clock_rate);
}

int mouse_is_enabled(void)
{
    return mouse_core.enabled;
}

void mouse_host_moved(float dx, float dy)
{
    {
        std::lock_guard<std::mutex> hold(mouse_core.motion_lock);
        mouse_core.acc_x += dx;
        // Host y grows downward and the position upward, hence the minus; total_y keeps the host's
        // direction.
        mouse_core.acc_y -= dy;
        mouse_core.total_x += dx;
        mouse_core.total_y += dy;
    }
    mouse_core.latest_motion_time.store(mouse_tick_now());
}

void mouse_host_motion(float *dx, float *dy)
{
    std::lock_guard<std::mutex> hold(mouse_core.motion_lock);
    *dx = mouse_core.total_x;
    *dy = mouse_core.total_y;
}

// The order matters: take the new motion, walk the old plan up to now, then plan again. Planning
// measures from the emulated position and overwrites the step clocks, so steps of the old plan
// that are due must be taken first.
void mouse_poll(void)
{
    mouse_core_t &m = mouse_core;
    uint64_t clk = maincpu_clock;
    {
        std::lock_guard<std::mutex> hold(m.motion_lock);
        if (std::fabs(m.acc_x) >= std::fabs(m.acc_y)) {
            limit_motion(&m.acc_x, &m.acc_y);
        } else {
            limit_motion(&m.acc_y, &m.acc_x);
        }
        // Truncation leaves the fraction in the accumulator, so slow motion adds up: 0.4 three
        // times yields one unit and keeps about 0.2.
        int ix = (int)m.acc_x;
        int iy = (int)m.acc_y;
        m.host_x = (uint16_t)(m.host_x + ix);
        m.host_y = (uint16_t)(m.host_y + iy);
        m.acc_x -= (float)ix;
        m.acc_y -= (float)iy;
    }
    // Several steps may be due since the last poll. The step clock advances by whole intervals
    // rather than jumping to clk, so the pace does not depend on how often this runs.
    while (differs(m.emu_x, m.target_x) && m.next_x <= clk) {
        m.next_x += m.interval_x;
        m.emu_x += m.dir_x;
    }
    while (differs(m.emu_y, m.target_y) && m.next_y <= clk) {
        m.next_y += m.interval_y;
        m.emu_y -= m.dir_y;
    }
    uint32_t latest = m.latest_motion_time.load();
    // After a reset the emulated position jumps to the host position without a walk. Until a first
    // motion arrives, latest is 0 as well and this branch is taken again.
    if (m.processed_time == 0) {
        m.target_x = m.host_x;
        m.target_y = m.host_y;
        m.emu_x = (int16_t)m.host_x;
        m.emu_y = (int16_t)m.host_y;
        m.processed_time = latest;
        return;
    }
    // Motion too small for a whole unit is not marked as processed, so the elapsed time later
    // reaches back to the last motion that was planned.
    if (latest == m.processed_time || (m.host_x == m.target_x && m.host_y == m.target_y)) {
        return;
    }
    // The time between the two motions becomes the length of the walk: 20000 ticks make about
    // 19704 cycles. Unsigned subtraction survives a wrap of the tick counter, and the caps keep a
    // long pause from stretching the walk beyond two frames.
    uint32_t elapsed = latest - m.processed_time;
    if (elapsed > TICKS_PER_SECOND) {
        elapsed = TICKS_PER_SECOND;
    }
    uint64_t cycles = (uint64_t)((float)elapsed * m.cycles_per_tick);
    if (cycles > 2 * cycles_per_frame()) {
        cycles = 2 * cycles_per_frame();
    }
    plan_axis(m.host_x, m.emu_x, cycles, clk, false, &m.next_x, &m.interval_x, &m.dir_x);
    plan_axis(m.host_y, m.emu_y, cycles, clk, true, &m.next_y, &m.interval_y, &m.dir_y);
    // Both ways round, since the second interval may still be too short after the first call: 100
    // and 50 become 317 and 158, then 636 and 317.
    keep_minimum(&m.interval_x, &m.interval_y);
    keep_minimum(&m.interval_y, &m.interval_x);

    uint32_t since = mouse_tick_now() - latest;
    if (since > TICKS_PER_SECOND) {
        since = TICKS_PER_SECOND;
    }
    // The motion is already this old, so the steps planned for that many cycles after clk are
    // taken at once below.
    uint64_t catch_up = (uint64_t)((float)since * m.cycles_per_tick);
    if (catch_up > cycles_per_second()) {
        catch_up = cycles_per_second();
    }
    if (differs(m.emu_x, m.host_x)) {
        while (m.next_x < clk + catch_up) {
            m.emu_x += m.dir_x;
            m.next_x += m.interval_x;
            if (!differs(m.emu_x, m.host_x)) {
                break;
            }
        }
    }
    if (differs(m.emu_y, m.host_y)) {
        while (m.next_y <= clk + catch_up) {
            m.emu_y -= m.dir_y;
            m.next_y += m.interval_y;
            if (!differs(m.emu_y, m.host_y)) {
                break;
            }
        }
    }
    m.target_x = m.host_x;
    m.target_y = m.host_y;
    m.processed_time = latest;
}

void mouse_get_host_position(uint16_t *x, uint16_t *y)
{
    *x = mouse_core.host_x;
    *y = mouse_core.host_y;
}

void mouse_get_position(uint16_t *x, uint16_t *y)
{
    *x = (uint16_t)mouse_core.emu_x;
    *y = (uint16_t)mouse_core.emu_y;
}

int mouse_get_step_direction_x(void)
{
    return mouse_core.dir_x;
}

int mouse_get_step_direction_y(void)
{
    return mouse_core.dir_y;
}

int mouse_type_from_device_id(int id)
{
    for (int t = 0; t < (int)std::size(type_ids); ++t) {
        if (type_ids[t] == id) {
            return t;
        }
    }
    return -1;
}

int mouse_device_id_from_type(int type)
{
    // Type -1 is a regular input here, and the range check turns it into id -1 instead of an index
    // before the table.
    return type >= 0 && type < (int)std::size(type_ids) ? type_ids[type] : -1;
}

int mouse_get_type(void)
{
    return mouse_core.type;
}

void mouse_set_type(int type)
{
    mouse_core.type = type;
}

void mouse_reset_positions(void)
{
    mousedrv_mouse_changed();
    // With target and emulated position both equal to the host position no step is due, whatever
    // the old plan left in the step clocks.
    mouse_core.target_x = mouse_core.host_x;
    mouse_core.target_y = mouse_core.host_y;
    mouse_core.emu_x = (int16_t)mouse_core.host_x;
    mouse_core.emu_y = (int16_t)mouse_core.host_y;
    mouse_core.processed_time = 0;
}

// --- buttons (UI thread) -----------------------------------------------------

void mouse_button_left(int pressed)
{
    // Types 0, 6 and 7 share one button byte, as do 2, 4 and 5. Type 9, and -1 for nothing
    // attached, drop the press.
    switch (mouse_core.type) {
    case 0: case 6: case 7: mouse_set_bit(mouse_1351_buttons, 0x10, pressed); break;
    case 1: mouse_set_bit(neos_buttons, 0x10, pressed); break;
    case 2: case 4: case 5: mouse_set_bit(quadrature_buttons, 0x10, pressed); break;
    case 3: case 8: paddles_set_button(0x04, pressed); break;
    case 10: powerpad_set_button(pressed); break;
    default: break;
    }
}

void mouse_button_right(int pressed)
{
    switch (mouse_core.type) {
    case 0: case 6: case 7: mouse_set_bit(mouse_1351_buttons, 0x01, pressed); break;
    case 1: neos_right_button.store(pressed ? 1 : 0); break;
    case 3: case 8: paddles_set_button(0x08, pressed); break;
    default: break;
    }
}

void mouse_button_middle(int pressed)
{
    if (mouse_core.type == 7) {
        mouse_set_bit(mouse_1351_buttons, 0x02, pressed);
    }
}

// The wheel's notches reach the Micromys on its next read, on the
// emulation thread, which owns the wheel's clock.
void mouse_button_up(int pressed)
{
    // A notch counts as two phases, line low and line high again. Opposite notches that have not
    // been read yet cancel out.
    if (mouse_core.type == 7 && pressed) {
        micromys_pending_notches.fetch_add(2);
    }
}

void mouse_button_down(int pressed)
{
    if (mouse_core.type == 7 && pressed) {
        micromys_pending_notches.fetch_sub(2);
    }
}
