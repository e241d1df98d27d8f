// The proportional mice: the 1351 (pots from the emulated position, buttons
// on lines 4 and 0), the Micromys (a 1351 with a middle button on line 1 and
// a wheel pulsing lines 2 and 3) and the SmartMouse (a 1351 with a DS1202
// clock chip on lines 1-3).
#include "c64/cpu/maincpu.h"
#include "chips/rtc/ds1202_1302.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/mouse_internal.h"

namespace {

// Serves three mice from one pair of pot handlers and one button byte, and differs only in what
// the digital lines carry. enable_proportional selects the type and creates or frees the clock
// chip; the reads then merge the active-low buttons with the wheel's pulses or the chip's data
// line. The wheel's progress and the chip live in `prop`, which only the emulation thread touches,
// while buttons and fresh notches come in through atomics. The snapshot handlers save the core
// block first and the device's own state after it.
constexpr uint64_t WHEEL_PHASE_CYCLES = 50176;

struct proportional_state_t {
    // Saved.
    int wheel_counter = 0;       // odd: the line of the current notch is low
    // Stands still while wheel_counter is 0; wheel_take_notches sets it anew when the wheel
    // starts.
    uint64_t wheel_clock = 0;    // next phase change
    // Not saved: rebuilt while the SmartMouse is attached.
    rtc_ds1202_1302_t *rtc = nullptr;
    // -1 equals no byte value, so the next read is sure to update the display.
    int smart_displayed = -1;
};
proportional_state_t prop;

uint8_t buttons(void)
{
    return mouse_1351_buttons.load();
}

uint8_t read_1351(int port)
{
    (void)port;
    // Pressed lines read low: left and right together are 0x11 and read as 0xee. The display gets
    // the inverse, with pressed as 1.
    uint8_t v = mouse_core.enabled ? (uint8_t)~buttons() : 0xff;
    joyport_display_joyport(port, 3, (uint8_t)~v);
    return v;
}

uint8_t read_potx(int port)
{
    (void)port;
    // The result stays within 64..191 and repeats every 128 units: position 200 gives 64 + 72 =
    // 136. A negative position works too, -1 giving 191.
    return (uint8_t)(64 + (mouse_core.emu_x & 127));
}

uint8_t read_poty(int port)
{
    (void)port;
    return (uint8_t)(64 + (mouse_core.emu_y & 127));
}

void wheel_take_notches(uint64_t clk)
{
    // Taking and clearing in one atomic step keeps a notch that the UI thread adds at the same
    // moment.
    int notches = micromys_pending_notches.exchange(0);
    if (notches != 0) {
        // Only an idle wheel starts its clock now. While pulses are running, new notches queue
        // behind them and the current phase keeps its length.
        if (prop.wheel_counter == 0) {
            prop.wheel_clock = clk;
        }
        prop.wheel_counter += notches;
    }
}

uint8_t read_micromys(int port)
{
    if (!mouse_core.enabled) {
        return 0xff;
    }
    uint64_t clk = maincpu_clock;
    wheel_take_notches(clk);
    // One notch up sets the counter to 2. This read takes it to 1 at once, pulling the line low,
    // and 50176 cycles later it reaches 0 and the line is released. Phases missed between two
    // reads are caught up here.
    while (prop.wheel_counter != 0 && prop.wheel_clock <= clk) {
        prop.wheel_counter += prop.wheel_counter > 0 ? -1 : 1;
        prop.wheel_clock += WHEEL_PHASE_CYCLES;
    }
    uint8_t mask = 0xff;
    if (prop.wheel_counter & 1) {
        mask = prop.wheel_counter > 0 ? 0xfb : 0xf7;
    }
    uint8_t v = (uint8_t)(mask & ~buttons());
    joyport_display_joyport(port, 9, (uint8_t)~v);
    return v;
}

void store_smart(int port, uint8_t value)
{
    (void)port;
    if (prop.rtc != nullptr) {
        ds1202_1302_set_lines(prop.rtc, !(value & 8), (value >> 1) & 1, (value >> 2) & 1);
    }
}

uint8_t read_smart(int port)
{
    uint8_t v = (uint8_t)~buttons();
    if (prop.rtc != nullptr && ds1202_1302_read_data_line(prop.rtc) == 0) {
        v &= 0xfb;
    }
    if (v != prop.smart_displayed) {
        joyport_display_joyport(port, 8, (uint8_t)~v);
        prop.smart_displayed = v;
    }
    return v;
}

void destroy_rtc(void)
{
    // Clearing the pointer lets this run again without effect, as when mouse_smart_shutdown
    // follows a detach.
    if (prop.rtc != nullptr) {
        ds1202_1302_destroy(prop.rtc, mouse_core.smart_rtc_save);
        prop.rtc = nullptr;
    }
}

int enable_proportional(int port, int id)
{
    (void)port;
    mouse_reset_positions();
    if (id == 0) {
        destroy_rtc();
        mouse_set_type(-1);
        return 0;
    }
    int type = mouse_type_from_device_id(id);
    if (type < 0) {
        return -1;
    }
    // The old type has to be tested before mouse_set_type changes it. A SmartMouse that is enabled
    // again keeps its chip and the chip's state.
    if (type == 6 && mouse_get_type() != 6) {
        destroy_rtc();
        prop.rtc = ds1202_1302_init("SM", 1202);
        prop.smart_displayed = -1;
    }
    mouse_set_type(type);
    return 0;
}

// --- snapshot modules ------------------------------------------------------------

int write_module(snapshot_t *s, const char *name, bool wheel)
{
    snapshot_module_t *m = snapshot_module_create(s, name, 1, 0);
    if (m == nullptr) {
        return -1;
    }
    // read_module takes the fields in this same order, so the two must change together. Only the
    // low 32 bits of the wheel clock are kept.
    if (mouse_snapshot_write_core(m) < 0 || snapshot_module_write_byte(m, buttons()) < 0
        || (wheel && (snapshot_module_write_dword(m, (uint32_t)prop.wheel_counter) < 0
                      || snapshot_module_write_dword(m, (uint32_t)prop.wheel_clock) < 0))) {
        return mouse_module_fail(m);
    }
    return snapshot_module_close(m);
}

int read_module(snapshot_t *s, const char *name, bool wheel)
{
    snapshot_module_t *m = mouse_module_open(s, name, 1, 0);
    if (m == nullptr) {
        return -1;
    }
    // Everything goes into locals and is applied only after the checks, so a module that fails
    // leaves the mouse as it was.
    mouse_core_block_t core{};
    uint8_t b = 0;
    uint32_t counter = 0, clock = 0;
    if (mouse_core_block_read(m, &core) < 0 || snapshot_module_read_byte(m, &b) < 0
        || (wheel && (snapshot_module_read_dword(m, &counter) < 0
                      || snapshot_module_read_dword(m, &clock) < 0))) {
        return mouse_module_fail(m);
    }
    snapshot_module_close(m);
    // A counter far from 0 would step the wheel for hours of loops.
    if (wheel && ((int32_t)counter > 4096 || (int32_t)counter < -4096)) {
        snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
        // The module is closed by now, so mouse_module_fail, which would close it a second time,
        // must not be used here.
        return -1;
    }
    mouse_core_block_commit(core);
    mouse_1351_buttons.store(b);
    if (wheel) {
        prop.wheel_counter = (int32_t)counter;
        prop.wheel_clock = mouse_extend_clock(clock, maincpu_clock);
    }
    return 0;
}

int write_1351(snapshot_t *s, int port)
{
    (void)port;
    return write_module(s, "MOUSE_1351", false);
}

int read_1351_module(snapshot_t *s, int port)
{
    (void)port;
    return read_module(s, "MOUSE_1351", false);
}

int write_micromys(snapshot_t *s, int port)
{
    (void)port;
    return write_module(s, "MOUSE_MICROMYS", true);
}

int read_micromys_module(snapshot_t *s, int port)
{
    (void)port;
    return read_module(s, "MOUSE_MICROMYS", true);
}

int write_smart(snapshot_t *s, int port)
{
    (void)port;
    if (write_module(s, "MOUSE_SMART", false) < 0) {
        return -1;
    }
    // The chip's state follows the mouse module; without a chip the save as a whole counts as
    // failed.
    return prop.rtc != nullptr ? ds1202_1302_snapshot_write(prop.rtc, s) : -1;
}

int read_smart_module(snapshot_t *s, int port)
{
    (void)port;
    if (read_module(s, "MOUSE_SMART", false) < 0) {
        return -1;
    }
    return prop.rtc != nullptr ? ds1202_1302_snapshot_read(prop.rtc, s) : -1;
}

joyport_device_t base_device(const char *name)
{
    // Zeroed first, so a handler that neither this nor the caller sets stays null, such as
    // store_digital for the 1351.
    joyport_device_t dev{};
    dev.name = name;
    dev.resource_id = JOYPORT_RES_ID_MOUSE;
    dev.needs_native_feature = 1;
    dev.device_type = JOYPORT_DEVICE_MOUSE;
    dev.enable = enable_proportional;
    dev.read_potx = read_potx;
    dev.read_poty = read_poty;
    return dev;
}

}  // namespace

int mouse_1351_register(void)
{
    joyport_device_t d1351 = base_device("Mouse (1351)");
    d1351.read_digital = read_1351;
    d1351.snapshot_write = write_1351;
    d1351.snapshot_read = read_1351_module;
    joyport_device_t micromys = base_device("Mouse (Micromys)");
    micromys.read_digital = read_micromys;
    micromys.snapshot_write = write_micromys;
    micromys.snapshot_read = read_micromys_module;
    joyport_device_t smart = base_device("Mouse (SmartMouse)");
    smart.output_bits = 0x0e;
    smart.read_digital = read_smart;
    smart.store_digital = store_smart;
    smart.snapshot_write = write_smart;
    smart.snapshot_read = read_smart_module;
    // The ids must agree with type_ids in mouse.cpp, through which enable_proportional finds the
    // type.
    if (joyport_device_register(3, &d1351) < 0 || joyport_device_register(9, &micromys) < 0
        || joyport_device_register(8, &smart) < 0) {
        return -1;
    }
    return 0;
}

void mouse_smart_shutdown(void)
{
    destroy_rtc();
}
