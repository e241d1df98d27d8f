// Three small control-port devices: the battery-backed clock (a DS1602 on
// lines 0, 1 and 3, answering on line 1), the Inception adapter (eight
// joysticks read through one port, stepped by the fire line) and the I/O
// simulation (lines and pots set from the monitor).
#include "framework/settings/cmdline.h"
#include "framework/settings/resources.h"
#include "chips/rtc/ds1602.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/joyport_pads.h"

namespace {

// --- BBRTC ---------------------------------------------------------------------

constexpr int ID_BBRTC = 20;
constexpr int64_t BBRTC_BASE = 220953600;

// A non-null clock means the device is enabled on this port. The entry owns the clock until the
// device is disabled or bbrtc_resources_shutdown runs.
struct bbrtc_port_t {
    rtc_ds1602_t *clock = nullptr;
    // Saved: the levels last passed on.
    uint8_t reset = 0, clk = 0, data = 0;
};
bbrtc_port_t bbrtc[JOYPORT_MAX_PORTS];
// Used only when a clock is destroyed, so the setting at that moment decides, not the one at
// creation.
int bbrtc_save = 0;

bool port_ok(int port)
{
    return port >= 0 && port < JOYPORT_MAX_PORTS;
}

// Port 0 starts with all three levels at 1, the other ports with 0. This only fills in the record;
// the chip's lines are driven by bbrtc_store.
void bbrtc_reset_levels(int port)
{
    uint8_t l = port == 0 ? 1 : 0;
    bbrtc[port].reset = bbrtc[port].clk = bbrtc[port].data = l;
}

int bbrtc_enable(int port, int id)
{
    if (!port_ok(port)) {
        return -1;
    }
    bbrtc_port_t &b = bbrtc[port];
    bool on = id != 0;
    // Enabling twice must not create a second clock and lose the first, and disabling twice must
    // not destroy one that is gone.
    if (on == (b.clock != nullptr)) {
        return 0;
    }
    if (on) {
        b.clock = ds1602_init("BBRTC", BBRTC_BASE);
        bbrtc_reset_levels(port);
    } else {
        ds1602_destroy(b.clock, bbrtc_save);
        b.clock = nullptr;
    }
    return 0;
}

void bbrtc_store(int port, uint8_t value)
{
    if (!port_ok(port) || bbrtc[port].clock == nullptr) {
        return;
    }
    bbrtc_port_t &b = bbrtc[port];
    // Bit 0 is reset, bit 1 data and bit 3 clock: $09 gives reset 1, data 0 and clock 1.
    b.reset = value & 1;
    b.clk = (value >> 3) & 1;
    b.data = (value >> 1) & 1;
    // The chip acts on edges of its own lines only.
    ds1602_set_reset_line(b.clock, b.reset);
    // Data is set before the clock, so that a clock edge in the same write meets the new data bit.
    ds1602_set_data_line(b.clock, b.data);
    ds1602_set_clk_line(b.clock, b.clk);
}

uint8_t bbrtc_read(int port)
{
    if (!port_ok(port) || bbrtc[port].clock == nullptr) {
        return 0xff;
    }
    // Only bit 1 carries the answer: $FD when the chip's data line is low, $FF when it is high.
    // The display gets the inverse, $02 or 0.
    uint8_t v = ds1602_read_data_line(bbrtc[port].clock) ? 0xff : 0xfd;
    joyport_display_joyport(port, ID_BBRTC, (uint8_t)~v);
    return v;
}

int bbrtc_write_snapshot(snapshot_t *s, int port)
{
    if (!port_ok(port) || bbrtc[port].clock == nullptr) {
        return -1;
    }
    bbrtc_port_t &b = bbrtc[port];
    if (joyport_pads_write_bytes(s, "BBRTC", 0, 1, {&b.reset, &b.clk, &b.data}) < 0) {
        return -1;
    }
    // The chip's own state follows the level bytes, and bbrtc_read_snapshot reads the two in the
    // same order.
    return ds1602_snapshot_write(b.clock, s);
}

int bbrtc_read_snapshot(snapshot_t *s, int port)
{
    if (!port_ok(port) || bbrtc[port].clock == nullptr) {
        return -1;
    }
    uint8_t reset = 0, clk = 0, data = 0;
    // The levels go to locals first and are taken over only when both reads succeed, cut to one
    // bit each.
    if (joyport_pads_read_bytes(s, "BBRTC", 0, 1, {&reset, &clk, &data}) < 0
        || ds1602_snapshot_read(bbrtc[port].clock, s) < 0) {
        return -1;
    }
    bbrtc[port].reset = reset & 1;
    bbrtc[port].clk = clk & 1;
    bbrtc[port].data = data & 1;
    return 0;
}

int set_bbrtc_save(int value, void *param)
{
    (void)param;
    bbrtc_save = value != 0;
    return 0;
}

const resource_int_t bbrtc_resources[] = {
    {"BBRTCSave", 0, RES_SHARING_FIXED, 0, &bbrtc_save, set_bbrtc_save, nullptr},
    {nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
};

const cmdline_option_t bbrtc_options[] = {
    {"-bbrtcsave", CMDLINE_SET_SETTING, 0, nullptr, nullptr, "BBRTCSave", (resource_value_t)1,
     nullptr, "Enable saving of the BBRTC data when changed.", nullptr},
    {"+bbrtcsave", CMDLINE_SET_SETTING, 0, nullptr, nullptr, "BBRTCSave", (resource_value_t)0,
     nullptr, "Disable saving of the BBRTC data when changed.", nullptr},
    CMDLINE_LIST_END,
};

// --- Inception -------------------------------------------------------------------

constexpr int ID_INCEPTION = 33;

// States 1 to 16 serve eight joysticks with two steps each; 0 and 17 are the rest positions before
// and after them.
struct inception_state_t {
    int active = 0;
    // Saved.
    uint8_t state = 0;       // 0..17
    // Level of bit 4 at the last write; a step happens when the new level differs.
    uint8_t last_fire = 0;
};
inception_state_t inception;

int inception_enable(int port, int id)
{
    (void)port;
    int on = id != 0;
    if (inception.active == on) {
        return 0;
    }
    if (on) {
        joystick_adapter_activate(7, "Joystick Adapter (Inception)");
        inception.state = 0;
        joystick_adapter_set_ports(8, 1);
    } else {
        joystick_adapter_deactivate();
    }
    inception.active = on;
    return 0;
}

// Both edges of the fire line step the state, but a write with all five lines low resets it. So
// $00 gives state 0, $10 gives 1 and $0F gives 2: the falling edge needs some other line high to
// count as a step. last_fire is updated on a reset too, so the next high level is seen as an edge.
void inception_store(int port, uint8_t value)
{
    (void)port;
    uint8_t fire = (value >> 4) & 1;
    if ((value & 0x1f) == 0) {
        inception.state = 0;
    } else if (fire != inception.last_fire) {
        inception.state = (uint8_t)(inception.state == 17 ? 0 : inception.state + 1);
    }
    inception.last_fire = fire;
}

// Odd states return the fire button in bit 0, even states the four directions, with 1 meaning
// pressed. In state 5 joy is 2 + 4 / 2 = 4; if port 4 reads $ED the result is 1, and in state 6 it
// is $12 & $0F = 2. In states 0 and 17 no joystick is read and the result is $FF.
uint8_t inception_read(int port)
{
    uint8_t s = inception.state;
    uint8_t v = 0xff;
    if (s >= 1 && s <= 16) {
        int joy = 2 + (s - 1) / 2;
        uint8_t lines = joyport_read_digital(joy);
        v = (s & 1) ? (uint8_t)((lines & 0x10) ? 0 : 1) : (uint8_t)(~lines & 0x0f);
    }
    joyport_display_joyport(port, ID_INCEPTION, (uint8_t)~v);
    return v;
}

void inception_powerup(int port)
{
    (void)port;
    inception.state = 0;
}

int inception_write_snapshot(snapshot_t *s, int port)
{
    (void)port;
    return joyport_pads_write_bytes(s, "INCEPTION", 0, 0,
                                    {&inception.state, &inception.last_fire});
}

int inception_read_snapshot(snapshot_t *s, int port)
{
    (void)port;
    uint8_t state = 0, fire = 0;
    if (joyport_pads_read_bytes(s, "INCEPTION", 0, 0, {&state, &fire}) < 0) {
        return -1;
    }
    // inception_store wraps only at exactly 17, so a larger state would keep counting up through
    // values that select no joystick.
    if (state > 17) {
        return joyport_pads_refuse("INCEPTION", "state");
    }
    inception.state = state;
    inception.last_fire = fire & 1;
    return 0;
}

// --- I/O simulation -------------------------------------------------------------

constexpr int ID_IO_SIM = 37;

struct io_sim_port_t {
    uint8_t in = 0, out = 0, potx = 0, poty = 0;  // saved
};
io_sim_port_t io_sim[JOYPORT_MAX_PORTS];

int io_sim_enable(int port, int id)
{
    if (!port_ok(port)) {
        return -1;
    }
    // Plugging in starts from zeros, so values set from outside before this call are lost.
    // Disabling keeps the last values readable.
    if (id != 0) {
        io_sim[port] = io_sim_port_t{};
    }
    return 0;
}

uint8_t io_sim_read(int port)
{
    if (!port_ok(port)) {
        return 0xff;
    }
    // The display gets the input lines as they are, not inverted as for the two devices above.
    joyport_display_joyport(port, ID_IO_SIM, io_sim[port].in);
    return io_sim[port].in;
}

void io_sim_store(int port, uint8_t value)
{
    if (port_ok(port)) {
        io_sim[port].out = value;
    }
}

uint8_t io_sim_read_potx(int port)
{
    return port_ok(port) ? io_sim[port].potx : 0xff;
}

uint8_t io_sim_read_poty(int port)
{
    return port_ok(port) ? io_sim[port].poty : 0xff;
}

int io_sim_write_snapshot(snapshot_t *s, int port)
{
    if (!port_ok(port)) {
        return -1;
    }
    io_sim_port_t &p = io_sim[port];
    return joyport_pads_write_bytes(s, "JPIOSIM", 0, 1, {&p.in, &p.out, &p.potx, &p.poty});
}

int io_sim_read_snapshot(snapshot_t *s, int port)
{
    if (!port_ok(port)) {
        return -1;
    }
    // Read into a temporary so that a failed read leaves the port unchanged.
    io_sim_port_t t;
    if (joyport_pads_read_bytes(s, "JPIOSIM", 0, 1, {&t.in, &t.out, &t.potx, &t.poty}) < 0) {
        return -1;
    }
    // The same limit as in joyport_io_sim_set_in_lines, so bits 5 to 7 stay zero on this path too.
    t.in &= 0x1f;
    io_sim[port] = t;
    return 0;
}

}  // namespace

int bbrtc_resources_init(void)
{
    joyport_device_t d{};
    d.name = "RTC (BBRTC)";
    d.pot_optional = 1;
    d.needs_native_feature = 1;
    d.device_type = JOYPORT_DEVICE_RTC;
    // Bits 0, 1 and 3, the three lines bbrtc_store decodes.
    d.output_bits = 0x0b;
    d.enable = bbrtc_enable;
    d.read_digital = bbrtc_read;
    d.store_digital = bbrtc_store;
    d.snapshot_write = bbrtc_write_snapshot;
    d.snapshot_read = bbrtc_read_snapshot;
    if (joyport_device_register(ID_BBRTC, &d) < 0) {
        return -1;
    }
    return resources_register_int(bbrtc_resources);
}

int bbrtc_cmdline_options_init(void)
{
    return cmdline_register_options(bbrtc_options);
}

// Destroys the clocks still plugged in. Clearing the pointer means that a second call, or a later
// disable, finds nothing left to destroy.
void bbrtc_resources_shutdown(void)
{
    for (int port = 0; port < JOYPORT_MAX_PORTS; ++port) {
        if (bbrtc[port].clock != nullptr) {
            ds1602_destroy(bbrtc[port].clock, bbrtc_save);
            bbrtc[port].clock = nullptr;
        }
    }
}

int inception_resources_init(void)
{
    joyport_device_t d{};
    d.name = "Joystick Adapter (Inception)";
    d.pot_optional = 1;
    d.needs_native_feature = 1;
    // Must equal the id that inception_enable passes to joystick_adapter_activate.
    d.joystick_adapter_id = 7;
    d.device_type = JOYPORT_DEVICE_JOYSTICK_ADAPTER;
    d.output_bits = 0x1f;
    d.enable = inception_enable;
    d.read_digital = inception_read;
    d.store_digital = inception_store;
    d.powerup = inception_powerup;
    d.snapshot_write = inception_write_snapshot;
    d.snapshot_read = inception_read_snapshot;
    return joyport_device_register(ID_INCEPTION, &d);
}

int io_sim_resources_init(void)
{
    joyport_device_t d{};
    d.name = "Joyport I/O simulation";
    d.pot_optional = 1;
    d.device_type = JOYPORT_DEVICE_IO_SIMULATION;
    d.enable = io_sim_enable;
    d.read_digital = io_sim_read;
    d.store_digital = io_sim_store;
    d.read_potx = io_sim_read_potx;
    d.read_poty = io_sim_read_poty;
    d.snapshot_write = io_sim_write_snapshot;
    d.snapshot_read = io_sim_read_snapshot;
    return joyport_device_register(ID_IO_SIM, &d);
}

// Keeps the low five bits, so $FF is stored as $1F. An invalid port is ignored.
void joyport_io_sim_set_in_lines(int value, int port)
{
    if (port_ok(port)) {
        io_sim[port].in = (uint8_t)(value & 0x1f);
    }
}

// The getters answer 0 for an invalid port, whereas the device's read callbacks answer $FF.
uint8_t joyport_io_sim_get_in_lines(int port)
{
    return port_ok(port) ? io_sim[port].in : 0;
}

uint8_t joyport_io_sim_get_out_lines(int port)
{
    return port_ok(port) ? io_sim[port].out : 0;
}

void joyport_io_sim_set_potx(int value, int port)
{
    if (port_ok(port)) {
        // The value is cut to a byte without clamping: 256 becomes 0.
        io_sim[port].potx = (uint8_t)value;
    }
}

void joyport_io_sim_set_poty(int value, int port)
{
    if (port_ok(port)) {
        io_sim[port].poty = (uint8_t)value;
    }
}

uint8_t joyport_io_sim_get_potx(int port)
{
    return port_ok(port) ? io_sim[port].potx : 0;
}

uint8_t joyport_io_sim_get_poty(int port)
{
    return port_ok(port) ? io_sim[port].poty : 0;
}
