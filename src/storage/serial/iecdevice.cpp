// Serial-bus devices on the IEC lines. Each enabled device runs a state
// machine over the line levels the computer and the other participants
// leave on the bus; it advances whenever the bus layer runs it before a
// computer access to the lines, so every wait is a main-CPU clock value.
//
// Line bytes written (1 = released): 0xC0 both free, 0x40 DATA pulled,
// 0x80 CLK pulled. The view read: bit 7 ATN (0 = asserted), bit 2 CLK,
// bit 0 DATA (1 = high).
#include "storage/serial/iecdevice.h"

#include <cmath>
#include <cstring>

#include "drive/iec/iec.h"
#include "framework/settings/cmdline.h"
#include "framework/settings/resources.h"
#include "storage/serial/serialbus.h"

namespace {

// The flags can be set together: a talker or listener keeps its role while ATN is low, until the
// command bytes decide.
constexpr uint8_t FLAG_ATN = 0x80;
constexpr uint8_t FLAG_LISTENER = 0x40;
constexpr uint8_t FLAG_TALKER = 0x20;

// The value 0x00, used while sending a 0 bit, pulls both lines.
constexpr uint8_t LINES_FREE = 0xc0;
constexpr uint8_t LINES_DATA_LOW = 0x40;
constexpr uint8_t LINES_CLK_LOW = 0x80;

// Idle only in receive_step. send_step uses 22 as an ordinary state after the last bit; the two do
// not mix because each new ATN sets the state back to 0.
constexpr int STATE_IDLE = 22;
// Transitions per device and call: the lines do not change within a call,
// so a handful of steps reaches a state that waits.
constexpr int MAX_STEPS = 32;

// One device's place in the protocol. The meaning of `state` depends on the role in `flags`;
// `timer` is an absolute clock value; `status` is kept per channel, 0 meaning good and 0x40 the
// last byte.
struct device_state_t {
    uint8_t enabled;
    uint8_t byte;
    uint8_t state;
    uint8_t flags;
    uint8_t primary;
    uint8_t secondary;
    uint8_t secondary_prev;
    uint8_t status[16];
    uint64_t timer;
};

device_state_t devices[16];
// Until iec_device_init sets this, iec_device_enable leaves the device records alone, and the init
// picks up the stored settings.
bool started = false;
double cycles_per_us = 985248.0 / 1000000.0;
// The status callback carries no device argument, so results pass through this variable. It is set
// before a bus call whose result is kept, because the call may return without reporting anything.
int last_status = 0;
serial_bus_device_listener_t listeners[2] = {nullptr, nullptr};
int bus_device_setting[16];

void record_status(int status)
{
    last_status = status;
}

void set_lines(unsigned int d, uint8_t lines)
{
    iec_bus_set_device_lines(d, lines);
}

void wait_us(device_state_t &dev, uint64_t clock, int us)
{
    // At the initial rate 200 microseconds become 197 cycles, rounded to the nearest.
    dev.timer = clock + (uint64_t)std::llround(us * cycles_per_us);
}

bool expired(const device_state_t &dev, uint64_t clock)
{
    // Equality counts as expired, so setting the timer to the current clock means no wait at all.
    return clock >= dev.timer;
}

// Without flags the device does nothing until ATN goes low. The lines are not touched here;
// callers free them where needed.
void idle(device_state_t &dev)
{
    dev.flags = 0;
    dev.timer = 0;
    std::memset(dev.status, 0, sizeof dev.status);
}

bool atn_low(uint8_t view)
{
    return (view & 0x80) == 0;
}

bool clk_high(uint8_t view)
{
    return (view & 0x04) != 0;
}

bool data_high(uint8_t view)
{
    return (view & 0x01) != 0;
}

// The command bytes of an ATN sequence, acted on when ATN goes away.
void atn_end(unsigned int d, device_state_t &dev)
{
    dev.flags &= (uint8_t)~FLAG_ATN;
    const unsigned int sa = dev.secondary & 0x0f;
    // For device 8, 0x28 makes it listen and 0x48 makes it talk. The high half of the secondary
    // then selects close (0xe0), open (0xf0) or data (0x60).
    if (dev.primary == 0x20 + d || dev.primary == 0x40 + d) {
        const bool listen = dev.primary == 0x20 + d;
        if ((dev.secondary & 0xf0) == 0xe0) {
            last_status = 0;
            serial_bus_close(d, dev.secondary, record_status);
            dev.status[sa] = (uint8_t)last_status;
        } else if ((dev.secondary & 0xf0) == 0xf0) {
            last_status = 0;
            serial_bus_open(d, dev.secondary);
            dev.status[sa] = (uint8_t)last_status;
        } else if ((dev.secondary & 0xf0) == 0x60) {
            if (listen) {
                serial_bus_listen(d, dev.secondary, record_status);
            } else {
                serial_bus_talk(d, dev.secondary, record_status);
            }
        }
        if (listen) {
            dev.flags &= (uint8_t)~FLAG_TALKER;
            // The device becomes a listener only if the channel has no error. Holding DATA low
            // shows that it is there, and state 1 waits for the computer to pull CLK.
            if (dev.status[sa] == 0) {
                dev.flags |= FLAG_LISTENER;
                dev.state = 1;
                set_lines(d, LINES_DATA_LOW);
            }
        } else {
            // State 0 of send_step waits for the computer to let go of CLK before the device takes
            // it over.
            dev.flags = (uint8_t)((dev.flags | FLAG_TALKER) & ~FLAG_LISTENER);
            dev.state = 0;
        }
    } else if ((dev.flags & FLAG_LISTENER) && dev.primary == 0x3f) {
        // This ATN sequence has already moved the old secondary to secondary_prev, so that one
        // names the channel being ended. An open collected under 0xf0 is carried out by this call,
        // and its status decides whether the channel can be used next.
        dev.flags &= (uint8_t)~FLAG_LISTENER;
        const unsigned int prev = dev.secondary_prev & 0x0f;
        last_status = dev.status[prev];
        serial_bus_unlisten(d, dev.secondary_prev, record_status);
        dev.status[prev] = (uint8_t)last_status;
    } else if ((dev.flags & FLAG_TALKER) && dev.primary == 0x5f) {
        serial_bus_untalk(d, dev.secondary_prev, record_status);
        dev.flags &= (uint8_t)~FLAG_TALKER;
    }
    // With no role left, the DATA line held since ATN went low must be released, or it would block
    // the bus for the others.
    if ((dev.flags & (FLAG_LISTENER | FLAG_TALKER)) == 0) {
        set_lines(d, LINES_FREE);
    }
}

void byte_complete(unsigned int d, device_state_t &dev)
{
    bool ack;
    if (dev.flags & FLAG_ATN) {
        // Zero marks a command byte as not yet received; the first byte becomes the primary and
        // the second the secondary. Further bytes are ignored.
        if (dev.primary == 0) {
            dev.primary = dev.byte;
        } else if (dev.secondary == 0) {
            dev.secondary = dev.byte;
        }
        // 0x28 & 0x1f is 8, so device 8 acknowledges it. Unlisten (0x3f) and untalk (0x5f) concern
        // all devices and give 31 under the mask, hence the separate tests. The secondary is
        // judged by the primary before it.
        ack = dev.primary == 0x3f || dev.primary == 0x5f || (dev.primary & 0x1f) == d;
    } else {
        const unsigned int sa = dev.secondary & 0x0f;
        // Preset with the old status, so a write that reports nothing leaves the channel's state
        // unchanged.
        last_status = dev.status[sa];
        serial_bus_write(d, dev.secondary, dev.byte, record_status);
        dev.status[sa] = (uint8_t)last_status;
        ack = last_status == 0;
    }
    // Pulling DATA accepts the byte, and state 2 waits for the next one. Otherwise DATA stays
    // released, which the sender sees as no answer, and the device waits for the next ATN.
    if (ack) {
        set_lines(d, LINES_DATA_LOW);
        dev.state = 2;
    } else {
        dev.state = STATE_IDLE;
    }
}

// One step as listener or under ATN; false when the state waits.
bool receive_step(unsigned int d, device_state_t &dev, uint8_t view, uint64_t clock)
{
    // States 0 to 5 do the ready handshake, 6 to 20 take the bits and 21 ends the byte. Each
    // returns true after moving on, so the caller can try the next state at the same clock.
    const int s = dev.state;
    switch (s) {
        case 0:
            if (!expired(dev, clock)) {
                return false;
            }
            dev.state = 1;
            return true;
        case 1:
            if (clk_high(view)) {
                return false;
            }
            dev.state = 2;
            return true;
        case 2:
            if (!clk_high(view)) {
                return false;
            }
            // CLK high says the talker is ready to send; releasing DATA answers that this device
            // is ready to take a byte.
            set_lines(d, LINES_FREE);
            wait_us(dev, clock, 200);
            dev.state = 3;
            return true;
        case 3:
            if (!clk_high(view)) {
                dev.state = 6;
                return true;
            }
            // Command bytes have no end mark, so under ATN the device just waits for CLK, however
            // long it takes.
            if ((dev.flags & FLAG_ATN) || !expired(dev, clock)) {
                return false;
            }
            // The talker kept CLK high: end-or-identify, acknowledged by a
            // DATA pulse.
            set_lines(d, LINES_DATA_LOW);
            wait_us(dev, clock, 60);
            dev.state = 4;
            return true;
        case 4:
            if (!expired(dev, clock)) {
                return false;
            }
            set_lines(d, LINES_FREE);
            dev.state = 5;
            return true;
        case 5:
            if (clk_high(view)) {
                return false;
            }
            dev.state = 6;
            return true;
        case 21:
            if (clk_high(view)) {
                return false;
            }
            byte_complete(d, dev);
            return true;
        case STATE_IDLE:
            return false;
        default:
            break;
    }
    // Even states sample DATA while CLK is high, lowest bit first: state 6 gives bit 0, state 12
    // bit 3 (mask 0x08) and state 20 bit 7.
    if (s >= 6 && s <= 20 && (s & 1) == 0) {
        if (!clk_high(view)) {
            return false;
        }
        const unsigned int n = (unsigned int)(s / 2 - 3);
        const uint8_t mask = (uint8_t)(1u << n);
        dev.byte = data_high(view) ? (uint8_t)(dev.byte | mask) : (uint8_t)(dev.byte & ~mask);
        dev.state = (uint8_t)(s + 1);
        return true;
    }
    // Odd states wait for CLK to go low again, so one high phase is not sampled twice.
    if (s >= 7 && s <= 19) {
        if (clk_high(view)) {
            return false;
        }
        dev.state = (uint8_t)(s + 1);
        return true;
    }
    dev.state = STATE_IDLE;
    return false;
}

// The last byte's acknowledge ends the transfer; any other goes on with the
// next byte.
bool send_acknowledged(unsigned int d, device_state_t &dev, uint64_t clock)
{
    const unsigned int sa = dev.secondary & 0x0f;
    // 0x40 was stored when the byte was fetched. Its acknowledge ends the talker role and clears
    // the status, so the channel starts clean at the next talk.
    if (dev.status[sa] == 0x40) {
        dev.flags &= (uint8_t)~(FLAG_ATN | FLAG_LISTENER | FLAG_TALKER);
        dev.status[sa] = 0;
        set_lines(d, LINES_FREE);
        return false;
    }
    // An expired timer makes state 1 release CLK at once for the next byte.
    dev.timer = clock;
    dev.state = 1;
    return true;
}

// One step as talker; false when the state waits.
bool send_step(unsigned int d, device_state_t &dev, uint8_t view, uint64_t clock)
{
    // States 0 to 5 take over CLK and wait for the listener, 6 to 21 send the bits, and 22 to 25
    // handle the acknowledge.
    const int s = dev.state;
    const unsigned int sa = dev.secondary & 0x0f;
    switch (s) {
        case 0:
            if (!clk_high(view)) {
                return false;
            }
            set_lines(d, LINES_CLK_LOW);
            wait_us(dev, clock, 80);
            dev.state = 1;
            return true;
        case 1:
            if (!expired(dev, clock)) {
                return false;
            }
            set_lines(d, LINES_FREE);
            dev.state = 3;
            return true;
        case 3:
            // The byte is fetched only when the listener has released DATA, so ATN arriving during
            // the wait does not cost a byte of the file.
            if (!data_high(view)) {
                return false;
            }
            last_status = 0;
            dev.byte = serial_bus_read(d, dev.secondary, record_status);
            dev.status[sa] = (uint8_t)last_status;
            // For the last byte CLK stays high until the listener has pulsed DATA low and high
            // again (states 4 and 5); only then are the bits sent.
            if (last_status == 0x40) {
                dev.state = 4;
            } else if (last_status != 0) {
                // With any other status nothing is sent. Both lines are already free from state 1,
                // so the computer finds no talker.
                dev.flags &= (uint8_t)~FLAG_TALKER;
                return false;
            } else {
                dev.timer = clock;
                dev.state = 6;
            }
            return true;
        case 4:
            if (data_high(view)) {
                return false;
            }
            dev.state = 5;
            return true;
        case 5:
            if (!data_high(view)) {
                return false;
            }
            dev.timer = clock;
            dev.state = 6;
            return true;
        case 22:
            if (!expired(dev, clock)) {
                return false;
            }
            set_lines(d, LINES_CLK_LOW);
            wait_us(dev, clock, 1000);
            dev.state = 23;
            return true;
        case 23:
            if (!data_high(view)) {
                // DATA low is the listener's acknowledge. If it stays high for 1000 microseconds,
                // both lines are freed for 100, CLK is pulled again, and state 25 waits for DATA
                // to go low before the next byte.
                return send_acknowledged(d, dev, clock);
            }
            if (!expired(dev, clock)) {
                return false;
            }
            set_lines(d, LINES_FREE);
            wait_us(dev, clock, 100);
            dev.state = 24;
            return true;
        case 24:
            if (!expired(dev, clock)) {
                return false;
            }
            set_lines(d, LINES_CLK_LOW);
            dev.state = 25;
            return true;
        case 25:
            if (data_high(view)) {
                return false;
            }
            dev.timer = clock;
            dev.state = 1;
            return true;
        default:
            break;
    }
    if (s >= 6 && s <= 21) {
        if (!expired(dev, clock)) {
            return false;
        }
        // Two states share each bit, 6 and 7 giving bit 0, 20 and 21 bit 7. The even one sets DATA
        // with CLK low, the odd one releases CLK so the listener can sample. For 0x41, bit 0
        // leaves DATA high and bit 1 pulls it.
        const unsigned int n = (unsigned int)(s / 2 - 3);
        const bool bit = (dev.byte >> n) & 1;
        if ((s & 1) == 0) {
            set_lines(d, bit ? LINES_CLK_LOW : 0x00);
        } else {
            set_lines(d, bit ? LINES_FREE : LINES_DATA_LOW);
        }
        wait_us(dev, clock, 60);
        dev.state = (uint8_t)(s + 1);
        return true;
    }
    return false;
}

// One step of a device; false when nothing more happens at this clock.
bool device_step(unsigned int d, device_state_t &dev, uint64_t clock)
{
    // Read anew for each step, since the step before may have changed the lines.
    const uint8_t view = iec_bus_device_view();
    // A falling ATN interrupts any transfer, whatever the role. The secondary is saved first
    // because an unlisten or untalk in this sequence refers to it; DATA low tells the computer
    // that a device is present.
    if (atn_low(view) && !(dev.flags & FLAG_ATN)) {
        dev.state = 0;
        dev.flags |= FLAG_ATN;
        dev.primary = 0;
        dev.secondary_prev = dev.secondary;
        dev.secondary = 0;
        wait_us(dev, clock, 100);
        set_lines(d, LINES_DATA_LOW);
        return true;
    }
    if (!atn_low(view) && (dev.flags & FLAG_ATN)) {
        atn_end(d, dev);
        return true;
    }
    // Tested before the talker flag: a talker must still receive the command bytes while ATN is
    // low.
    if (dev.flags & (FLAG_ATN | FLAG_LISTENER)) {
        return receive_step(d, dev, view, clock);
    }
    if (dev.flags & FLAG_TALKER) {
        return send_step(d, dev, view, clock);
    }
    return false;
}

void enable_device(unsigned int d)
{
    devices[d].enabled = 1;
    idle(devices[d]);
}

// Settings and options.

int set_bus_device(int value, void *param)
{
    // The setting's parameter holds the device number itself, not a pointer to anything.
    return serial_bus_device_set(value, (unsigned int)(intptr_t)param);
}

#define BUS_DEVICE_RESOURCE(n)                                                                 \
    { "BusDevice" #n, 0, RES_SHARING_SHARED, 0, &bus_device_setting[n], set_bus_device,        \
      (void *)(intptr_t)(n) }

// Only devices 4 to 11 have settings and options, though the functions below accept numbers up to
// 15.
const resource_int_t resources_int[] = {
    BUS_DEVICE_RESOURCE(4), BUS_DEVICE_RESOURCE(5), BUS_DEVICE_RESOURCE(6),
    BUS_DEVICE_RESOURCE(7), BUS_DEVICE_RESOURCE(8), BUS_DEVICE_RESOURCE(9),
    BUS_DEVICE_RESOURCE(10), BUS_DEVICE_RESOURCE(11),
    RESOURCE_INT_LIST_END
};

#define BUS_DEVICE_OPTIONS(n)                                                                  \
    { "-busdevice" #n, CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,             \
      "BusDevice" #n, (resource_value_t)1, nullptr,                                            \
      "Enable IEC/IEEE-488 device emulation for device #" #n, nullptr },                       \
    { "+busdevice" #n, CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,             \
      "BusDevice" #n, (resource_value_t)0, nullptr,                                            \
      "Disable IEC/IEEE-488 device emulation for device #" #n, nullptr }

const cmdline_option_t cmdline_options[] = {
    BUS_DEVICE_OPTIONS(4), BUS_DEVICE_OPTIONS(5), BUS_DEVICE_OPTIONS(6),
    BUS_DEVICE_OPTIONS(7), BUS_DEVICE_OPTIONS(8), BUS_DEVICE_OPTIONS(9),
    BUS_DEVICE_OPTIONS(10), BUS_DEVICE_OPTIONS(11),
    CMDLINE_LIST_END
};

}  // namespace

int serial_bus_device_resources_init(serial_bus_device_listener_t listener)
{
    // Keeps up to two different listeners. Registering the same one again changes nothing, and a
    // third is ignored.
    if (listeners[0] == nullptr || listeners[0] == listener) {
        listeners[0] = listener;
    } else if (listeners[1] == nullptr) {
        listeners[1] = listener;
    }
    // The settings are shared by the callers, so only the first call registers them; later ones
    // just add their listener.
    if (resources_exists("BusDevice4")) {
        return 0;
    }
    return resources_register_int(resources_int);
}

int serial_bus_device_cmdline_options_init(void)
{
    if (cmdline_option_exists("-busdevice4")) {
        return 0;
    }
    return cmdline_register_options(cmdline_options);
}

int serial_bus_device_set(int value, unsigned int device)
{
    if (device < 4 || device > 15) {
        return -1;
    }
    const int on = value ? 1 : 0;
    // Stored before the listeners run, and kept even if one fails. Results are combined with OR,
    // so both listeners are called and either failure shows in the return value.
    bus_device_setting[device] = on;
    int result = 0;
    for (serial_bus_device_listener_t l : listeners) {
        if (l != nullptr) {
            result |= l(on, device);
        }
    }
    return result;
}

int iec_device_enable(int value, unsigned int device)
{
    if (device < 4 || device > 15) {
        return -1;
    }
    device_state_t &dev = devices[device];
    if (started) {
        if (value && !dev.enabled) {
            enable_device(device);
        } else if (!value && dev.enabled) {
            // A disabled device is no longer run, so a line it still pulled would stay low for
            // good.
            set_lines(device, LINES_FREE);
            dev.enabled = 0;
            dev.timer = 0;
        }
    }
    // Reported even before the init, so the bus layer's own record of the device follows the
    // setting from the start.
    iec_update_device_enable(IEC_DEVICE_IECDEVICE, (int)device, value ? 1 : 0);
    return 0;
}

void iec_device_init(void)
{
    for (unsigned int d = 0; d < 16; ++d) {
        // All 16 slots start disabled with free lines; only then are the devices whose setting is
        // on enabled.
        devices[d].enabled = 0;
        set_lines(d, LINES_FREE);
    }
    started = true;
    for (unsigned int d = 4; d < 16; ++d) {
        if (bus_device_setting[d]) {
            enable_device(d);
        }
    }
}

void iec_device_reset(void)
{
    for (unsigned int d = 0; d < 16; ++d) {
        if (devices[d].enabled) {
            // A reset ends the role and any transfer but leaves the device enabled.
            set_lines(d, LINES_FREE);
            idle(devices[d]);
        }
    }
}

void iec_device_set_clock_rate(long cycles_per_second)
{
    // A rate of zero or less is ignored and the former one kept. Timers already set are not
    // recalculated.
    if (cycles_per_second > 0) {
        cycles_per_us = (double)cycles_per_second / 1000000.0;
    }
}

void iec_device_run(uint64_t clock)
{
    for (unsigned int d = 4; d < 16; ++d) {
        device_state_t &dev = devices[d];
        // Each device steps until it has to wait or MAX_STEPS is reached; what remains goes on at
        // the next call. Lower numbers run first, so later devices can see the lines they have
        // just set.
        for (int i = 0; dev.enabled && i < MAX_STEPS && device_step(d, dev, clock); ++i) {
        }
    }
}

int iec_device_any_enabled(void)
{
    for (const device_state_t &dev : devices) {
        if (dev.enabled) {
            return 1;
        }
    }
    return 0;
}
