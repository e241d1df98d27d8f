// Joysticks: pending and latched values, the latch alarm, key sets, autofire
// and the control-port device "Joystick".
#include <cstring>

#include "c64/cpu/maincpu.h"
#include "framework/events/event.h"
#include "framework/core/lib.h"
#include "framework/machine/main.h"
#include "framework/machine/machine.h"
#include "framework/events/network.h"
#include "framework/snapshot/snapshot.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/joystick_host.h"
#include "ports/joyport/joystick_internal.h"
#include "ui/window/kbd.h"

// Keeps each port's joystick value in two stages and moves changes from the first to the second.
// Inputs alter joy.pending, changed() notes the port and schedules the alarm, and latch() copies
// the values into joy.latched, from which the device reads. Clearing and event playback latch at
// once. While a network is connected, a change is handed over as events instead, and
// joystick_event_delayed_playback fills joy.network and sets the alarm. The alarm exists only
// between joystick_init and joystick_close; outside that span changes stay pending.
joystick_state_t joy;

namespace {

constexpr unsigned int EVENT_JOYSTICK_VALUE = 3;
constexpr unsigned int NETWORK_EVENT_JOYSTICK_DELAY = 13;
constexpr unsigned int NETWORK_EVENT_JOYSTICK_VALUE = 3;
// Four bytes of port, 11 values of two bytes and two bytes left at zero: 4 + 22 + 2 = 28.
constexpr int CHANGE_RECORD_SIZE = 28;

// The directions opposite to each 4-bit direction value.
const uint8_t opposite[16] = {0, 2, 1, 3, 8, 10, 9, 11, 4, 6, 5, 7, 12, 14, 13, 15};

bool port_ok(int port)
{
    return port >= 0 && port < JOYSTICK_NUM_PORTS;
}

// Writes low bytes first, whatever the host's byte order; joystick_event_delayed_playback reads
// the same layout. With last_port 3 and the value 0x0110 on port 1, byte 0 is 3, byte 6 is 0x10
// and byte 7 is 0x01.
void encode_change(const joystick_change_t &c, uint8_t *out)
{
    memset(out, 0, CHANGE_RECORD_SIZE);
    for (int i = 0; i < 4; ++i) {
        out[i] = (uint8_t)((uint32_t)c.last_port >> (8 * i));
    }
    for (int p = 0; p < JOYSTICK_NUM_PORTS; ++p) {
        out[4 + 2 * p] = (uint8_t)c.values[p];
        out[5 + 2 * p] = (uint8_t)(c.values[p] >> 8);
    }
}

void latch(bool from_alarm)
{
    // The alarm is taken off first, so that it stays quiet until another change sets it.
    if (from_alarm) {
        alarm_unset(joy.alarm);
    }
    if (network_connected()) {
        joystick_latch_network_copy(joy.network, joy.latched);
    } else {
        // The whole array is copied, so changes on several ports made before the alarm take effect
        // together.
        memcpy(joy.latched, joy.pending.values, sizeof joy.latched);
    }
    // The hook runs once the new values are in place, so it can already read them.
    if (joy.latch_hook != nullptr) {
        joy.latch_hook();
    }
    for (int p = 0; p < JOYSTICK_NUM_PORTS; ++p) {
        if (joy.displayed[p]) {
            joyport_display_joyport(p, JOYPORT_ID_JOYSTICK, joy.latched[p]);
        }
    }
    // Only latches made by the alarm are recorded. Playback calls latch(false), which keeps a
    // replayed event from being recorded again. The 22 bytes, low byte first, are what
    // joystick_event_playback expects.
    if (from_alarm) {
        uint8_t data[2 * JOYSTICK_NUM_PORTS];
        for (int p = 0; p < JOYSTICK_NUM_PORTS; ++p) {
            data[2 * p] = (uint8_t)joy.latched[p];
            data[2 * p + 1] = (uint8_t)(joy.latched[p] >> 8);
        }
        event_record(EVENT_JOYSTICK_VALUE, data, sizeof data);
    }
}

void latch_alarm(uint64_t offset, void *data)
{
    (void)offset;
    (void)data;
    latch(true);
}

void schedule_latch(void)
{
    uint64_t frame = machine_get_cycles_per_frame();
    // A frame length of 0 would leave no valid range for the random delay, so the upper bound is
    // then 1.
    unsigned int delay = lib_unsigned_rand(1, frame > 0 ? (unsigned int)frame : 1u);
    // The local alarm is left alone here. The delay is recorded before the value, because
    // joystick_event_delayed_playback uses the delay stored by then when it sets the alarm.
    if (network_connected()) {
        uint8_t d[8];
        for (int i = 0; i < 8; ++i) {
            d[i] = (uint8_t)((uint64_t)delay >> (8 * i));
        }
        network_event_record(NETWORK_EVENT_JOYSTICK_DELAY, d, sizeof d);
        uint8_t rec[CHANGE_RECORD_SIZE];
        encode_change(joy.pending, rec);
        network_event_record(NETWORK_EVENT_JOYSTICK_VALUE, rec, sizeof rec);
        return;
    }
    if (joy.alarm != nullptr) {
        alarm_set(joy.alarm, maincpu_clock + delay);
    }
}

void notify_hook(int port)
{
    if (!joy.hook_on[port]) {
        return;
    }
    // Compares pending values, not latched ones, and only the bits in the mask. With mask 0x10 and
    // last value 0, a change to 0x01 makes no call, while 0x11 reports 0x10.
    uint16_t v = (uint16_t)(joy.hook_mask[port] & joy.pending.values[port]);
    if (v != (uint16_t)(joy.hook_mask[port] & joy.hook_last[port])) {
        joyport_handle_joystick_hook(port, v);
        joy.hook_last[port] = v;
    }
}

void changed(int port)
{
    // The port must be stored before scheduling, since the network branch encodes joy.pending
    // right there.
    joy.pending.last_port = port;
    schedule_latch();
}

// The value of a key set from its pressed slots.
uint16_t keyset_value(int set)
{
    const int *k = joy.pressed[set];
    uint16_t v = 0;
    if (k[0]) {
        v |= JOYSTICK_FIRE;
    }
    if (k[1]) {
        v |= JOYSTICK_DOWN | JOYSTICK_LEFT;
    }
    if (k[2]) {
        v |= JOYSTICK_DOWN;
    }
    if (k[3]) {
        v |= JOYSTICK_DOWN | JOYSTICK_RIGHT;
    }
    if (k[4]) {
        v |= JOYSTICK_LEFT;
    }
    if (k[5]) {
        v |= JOYSTICK_RIGHT;
    }
    if (k[6]) {
        v |= JOYSTICK_UP | JOYSTICK_LEFT;
    }
    // Slot 8 already contains up, so slot 7 needs a look only when slot 8 is not held.
    if (k[8]) {
        v |= JOYSTICK_UP | JOYSTICK_RIGHT;
    } else if (k[7]) {
        v |= JOYSTICK_UP;
    }
    // The further fire buttons follow bit 4: slot 9 gives bit 5 and slot 15 gives bit 11.
    for (int slot = 9; slot < JOYSTICK_KEYSET_NUM_KEYS; ++slot) {
        if (k[slot]) {
            v |= (uint16_t)(1u << (slot - 4));
        }
    }
    return v;
}

// The direction pressed last wins over its opposite.
void update_masks(int set, int slot)
{
    // Each mask removes the direction opposite to the latest press. A diagonal sets both: slot 1,
    // south-west, masks out up and right.
    if (slot == 6 || slot == 7 || slot == 8) {
        joy.vertical_mask[set] = ~JOYSTICK_DOWN;
    }
    if (slot == 1 || slot == 2 || slot == 3) {
        joy.vertical_mask[set] = ~JOYSTICK_UP;
    }
    if (slot == 6 || slot == 4 || slot == 1) {
        joy.horizontal_mask[set] = ~JOYSTICK_RIGHT;
    }
    if (slot == 3 || slot == 5 || slot == 8) {
        joy.horizontal_mask[set] = ~JOYSTICK_LEFT;
    }
}

int keyset_change(int key, int set, int port, int pressed)
{
    if (!joy.keyset_enable || set < 0 || set > 2 || !port_ok(port)) {
        return 0;
    }
    int slot = 0;
    // The first matching slot wins, so a key assigned to two slots of a set acts only through the
    // lower one.
    while (slot < JOYSTICK_KEYSET_NUM_KEYS && joy.keyset[set][slot] != key) {
        ++slot;
    }
    // Unassigned slots hold 0, so key 0 would match one of them and has to be turned away.
    if (slot == JOYSTICK_KEYSET_NUM_KEYS || key == 0) {
        return 0;
    }
    // The slot is noted even during event playback, so the held keys are still known when playback
    // ends.
    joy.pressed[set][slot] = pressed;
    uint16_t v = keyset_value(set);
    if (!joy.opposite_enable) {
        if (pressed) {
            update_masks(set, slot);
        }
        // The mask applies only while both directions are held. With left held and right pressed
        // the value is right alone; releasing right brings left back, because its slot is still
        // marked as pressed.
        if ((v & (JOYSTICK_UP | JOYSTICK_DOWN)) == (JOYSTICK_UP | JOYSTICK_DOWN)) {
            v &= (uint16_t)joy.vertical_mask[set];
        }
        if ((v & (JOYSTICK_LEFT | JOYSTICK_RIGHT)) == (JOYSTICK_LEFT | JOYSTICK_RIGHT)) {
            v &= (uint16_t)joy.horizontal_mask[set];
        }
    }
    // The key belongs to the set even when no value changes, so the answer is still 1.
    if (event_playback_active() || v == joy.pending.values[port]) {
        return 1;
    }
    // The set's value replaces the port's whole pending value; it is not merged with bits from
    // other inputs.
    joy.pending.values[port] = v;
    changed(port);
    notify_hook(port);
    return 1;
}

// --- device "Joystick" ---

const joyport_mapping_t joystick_mapping_pots = {
    "Joystick", {"Up", "Down", "Left", "Right", "Fire1", "Fire2", "Fire3"}, nullptr, nullptr};
const joyport_mapping_t joystick_mapping = {
    "Joystick", {"Up", "Down", "Left", "Right", "Fire"}, nullptr, nullptr};
// A name's position is the number of its joystick bit, so A is bit 4, B is bit 5 and Start is bit
// 11.
const joyport_mapping_t snes_mapping = {
    "SNES Pad",
    {"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "A Button", "B Button", "X Button",
     "Y Button", "Left Bumber", "Right Bumper", "Select", "Start"},
    nullptr, nullptr};

int joystick_enable(int port, int id)
{
    if (!port_ok(port)) {
        return 0;
    }
    // From here on latch() shows this port's values as those of the joystick device, or stops
    // doing so when id is 0.
    joy.displayed[port] = id != 0;
    if (id == 0) {
        joyport_clear_mapping(port);
    } else if (port < 2) {
        joyport_set_mapping(joyport_port_has_pot(port) ? &joystick_mapping_pots : &joystick_mapping,
                            port);
    } else {
        joyport_set_mapping(joystick_adapter_is_snes() ? &snes_mapping : &joystick_mapping, port);
    }
    return 0;
}

uint8_t joystick_read(int port)
{
    uint16_t v = joystick_get_value_absolute(port);
    // Joystick bits are active high and the port lines active low. Up with fire, 0x11, reads as
    // 0xee. Taking the value through joystick_get_value_absolute brings autofire in.
    return (uint8_t)~(v & 0x1f);
}

uint8_t joystick_read_potx(int port)
{
    // Fire 2, bit 5, pulls the pot value to 0; otherwise, and for a port out of range, it is 0xff.
    // The latched value is read directly, so autofire has no part in it.
    return port_ok(port) && (joy.latched[port] & 0x20) ? 0 : 0xff;
}

uint8_t joystick_read_poty(int port)
{
    return port_ok(port) && (joy.latched[port] & 0x40) ? 0 : 0xff;
}

constexpr uint8_t SNAP_MAJOR = 1;
constexpr uint8_t SNAP_MINOR = 2;

int joystick_snapshot_write(struct snapshot_s *s, int port)
{
    char name[16];
    snprintf(name, sizeof name, "JOYSTICK%d", port);
    snapshot_module_t *m = snapshot_module_create(s, name, SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // Only the latched value is saved; a pending change is not part of the snapshot.
    if (snapshot_module_write_word(m, joy.latched[port]) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int joystick_snapshot_read(struct snapshot_s *s, int port)
{
    char name[16];
    snprintf(name, sizeof name, "JOYSTICK%d", port);
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, name, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_version_is_bigger(major, minor, SNAP_MAJOR, SNAP_MINOR)) {
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    uint16_t value = 0;
    int r = snapshot_module_read_word(m, &value);
    snapshot_module_close(m);
    // Both version numbers must match exactly, so an older module is refused too, though without
    // the error code set for a newer one.
    if (r < 0 || major != SNAP_MAJOR || minor != SNAP_MINOR) {
        return -1;
    }
    joy.latched[port] = value;
    return 0;
}

}  // namespace

void joystick_latch_network_copy(const joystick_change_t &copy, uint16_t *latched)
{
    // One port, or all of them; a port from the peer outside 0..11 is
    // dropped rather than written outside the latched array.
    int32_t port = copy.last_port;
    // Ports run from 0 to 10, and 11 is the marker for all ports, which copies the whole array.
    if (port >= 0 && port < JOYSTICK_NUM_PORTS) {
        latched[port] = copy.values[port];
    } else if (port == JOYSTICK_ALL_PORTS) {
        memcpy(latched, copy.values, sizeof copy.values);
    }
}

int joystick_joyport_register(void)
{
    joyport_device_t dev{};
    dev.name = "Joystick";
    dev.resource_id = JOYPORT_RES_ID_NONE;
    dev.pot_optional = 1;
    dev.device_type = JOYPORT_DEVICE_JOYSTICK;
    dev.enable = joystick_enable;
    dev.read_digital = joystick_read;
    dev.read_potx = joystick_read_potx;
    dev.read_poty = joystick_read_poty;
    dev.snapshot_write = joystick_snapshot_write;
    dev.snapshot_read = joystick_snapshot_read;
    return joyport_device_register(JOYPORT_ID_JOYSTICK, &dev);
}

void joystick_fill_numpad_keyset(void)
{
    static const char *const names[JOYSTICK_KEYSET_NUM_KEYS] = {
        "KP_0", "KP_1", "KP_2", "KP_3", "KP_4", "KP_6", "KP_7", "KP_8",
        "KP_9", "KP_Decimal", "KP_Enter"};
    for (int slot = 0; slot < JOYSTICK_KEYSET_NUM_KEYS; ++slot) {
        // Only 11 of the 16 names are given. The rest are null and become 0, like a name that
        // yields no positive key value, and keyset_change ignores such slots.
        int v = names[slot] != nullptr ? kbd_keyval_from_name(names[slot]) : 0;
        joy.keyset[0][slot] = v > 0 ? v : 0;
    }
}

int joystick_init(void)
{
    joy.log = log_open("Joystick");
    // An existing alarm is kept, so a repeated call does not create a second one.
    if (joy.alarm == nullptr) {
        joy.alarm = alarm_new(maincpu_alarm_context, "Joystick", latch_alarm, nullptr);
    }
    joystick_fill_numpad_keyset();
    // The scan runs only while no device is known, which keeps a repeated call from adding the
    // same ones again.
    if (joystick_device_count() == 0) {
        joystick_evdev_init("/dev/input");
    }
    for (int port = 0; port < JOYSTICK_NUM_PORTS; ++port) {
        int value = joy.device[port];
        // Settings from 4 up mean host devices, the index being the value minus 4: 5 is the device
        // with index 1.
        if (value < 4) {
            continue;
        }
        joystick_device_t *d = value - 4 < joystick_device_count()
                                   ? joystick_device_by_index(value - 4)
                                   : nullptr;
        // The chosen device is not present, so the port falls back to 0.
        if (d == nullptr) {
            joy.device[port] = 0;
            continue;
        }
        d->port = port;
        log_message(joy.log, "joystick_init(): resource JoyDevice%d: opening device %d (%s)",
                    port + 1, value - 4, d->name.c_str());
        joystick_device_open(d);
    }
    joystick_mapping_set_ready(true);
    int load = -1;
    if (!default_settings_requested) {
        const char *map = joystick_mapping_file();
        load = map != nullptr && *map != '\0' ? joystick_mapping_load(map) : -1;
    }
    if (load < 0) {
        log_warning(joy.log, "using minimal default mapping.");
    }
    // Set last: until then joystick_host_select only stores its choice, and the loop above opens
    // the devices.
    joy.initialized = 1;
    return 0;
}

void joystick_store_axis_pot(int port, int pot, uint8_t value)
{
    if (port >= 0 && port <= 1 && pot >= 0 && pot <= 1) {
        joy.axis_pot[port][pot] = value;
    }
}

int joystick_host_select(int port, int value)
{
    if (value == joy.device[port]) {
        return 0;
    }
    // A value of 4 or more without a matching device leaves this null, yet the value is still
    // stored below.
    joystick_device_t *next = nullptr;
    if (value >= 4 && value - 4 < joystick_device_count()) {
        next = joystick_device_by_index(value - 4);
    }
    // Open the new device first: on failure nothing changes.
    if (next != nullptr && joy.initialized && next->port < 0 && !joystick_device_open(next)) {
        return -1;
    }
    int old = joy.device[port];
    if (old >= 4 && old - 4 < joystick_device_count()) {
        joystick_device_t *prev = joystick_device_by_index(old - 4);
        // The old device is let go only after the new one has opened, and not when both are the
        // same.
        if (prev != nullptr && prev != next) {
            prev->port = -1;
            if (joy.initialized) {
                joystick_device_close(prev);
            }
        }
    }
    joy.device[port] = value;
    if (next != nullptr) {
        next->port = port;
        // A host device serves one port at a time, so another port that had the same value loses
        // it. A device that already had a port is not opened again, only moved.
        for (int p = 0; p < JOYSTICK_NUM_PORTS; ++p) {
            if (p != port && joy.device[p] == value) {
                joy.device[p] = 0;
            }
        }
    }
    return 0;
}

void joystick_close(void)
{
    if (joy.alarm != nullptr) {
        alarm_destroy(joy.alarm);
        // Null tells schedule_latch and joystick_event_delayed_playback that there is no alarm,
        // and lets joystick_init create a new one.
        joy.alarm = nullptr;
    }
    joystick_host_shutdown();
    joy.initialized = 0;
}

void joystick_host_shutdown(void)
{
    joystick_devices_free();
}

void joystick_set_value_absolute(int port, uint16_t value)
{
    if (!port_ok(port) || event_playback_active()) {
        return;
    }
    // An unchanged value schedules no latch. The hook check still runs and makes its own
    // comparison.
    if (joy.pending.values[port] != value) {
        joy.pending.values[port] = value;
        changed(port);
    }
    notify_hook(port);
}

void joystick_set_value_or(int port, uint16_t value)
{
    if (!port_ok(port) || event_playback_active()) {
        return;
    }
    joy.pending.values[port] |= value;
    if (!joy.opposite_enable) {
        // The new direction wins over a held one: left 0x04 held and right 0x08 added gives 0x0c,
        // and clearing opposite[8] = 0x04 leaves 0x08. A value with both directions of an axis
        // clears both.
        joy.pending.values[port] &= (uint16_t)~opposite[value & 15];
    }
    changed(port);
    notify_hook(port);
}

void joystick_set_value_and(int port, uint16_t value)
{
    if (!port_ok(port) || event_playback_active()) {
        return;
    }
    // The argument holds the bits that may stay; to let go of fire, a caller passes the value with
    // bit 4 clear and the others set.
    joy.pending.values[port] &= value;
    changed(port);
    notify_hook(port);
}

void joystick_clear(int port)
{
    if (!port_ok(port)) {
        return;
    }
    joy.pending.values[port] = 0;
    joy.pending.last_port = port;
    // Takes effect at once, without the alarm's random delay. Offline this latches all ports, so
    // changes still pending on other ports come through as well.
    latch(false);
    notify_hook(port);
}

void joystick_clear_all(void)
{
    memset(joy.pending.values, 0, sizeof joy.pending.values);
    joy.pending.last_port = JOYSTICK_ALL_PORTS;
    latch(false);
    for (int port = 0; port < JOYSTICK_NUM_PORTS; ++port) {
        notify_hook(port);
    }
}

void joystick_host_input_press(int port, uint16_t pins)
{
    if (!port_ok(port)) {
        return;
    }
    // Counted even during event playback, so that later releases find their matching presses.
    for (int bit = 0; bit < 12; ++bit) {
        if (pins & (1u << bit)) {
            joy.refcount[port][bit]++;
        }
    }
    if (event_playback_active()) {
        return;
    }
    joy.pending.values[port] |= pins;
    if (!joy.opposite_enable) {
        joy.pending.values[port] &= (uint16_t)~opposite[pins & 15];
    }
    changed(port);
    notify_hook(port);
}

void joystick_host_input_release(int port, uint16_t pins)
{
    if (!port_ok(port)) {
        return;
    }
    for (int bit = 0; bit < 12; ++bit) {
        if (!(pins & (1u << bit))) {
            continue;
        }
        // A release without a counted press must not take the count below 0.
        if (joy.refcount[port][bit] > 0) {
            joy.refcount[port][bit]--;
        }
        if (joy.refcount[port][bit] == 0 && !event_playback_active()) {
            joy.pending.values[port] &= (uint16_t)~pins;
            changed(port);
            notify_hook(port);
        }
    }
}

int joystick_keyset_press(int key, int set, int port)
{
    return keyset_change(key, set, port, 1);
}

int joystick_keyset_release(int key, int set, int port)
{
    return keyset_change(key, set, port, 0);
}

void joystick_clear_keysets(void)
{
    // Only the held slots are forgotten; the pending values stay until another key change
    // recomputes them.
    memset(joy.pressed, 0, sizeof joy.pressed);
}

uint16_t joystick_get_value_absolute(int port)
{
    if (!port_ok(port)) {
        return 0;
    }
    uint16_t v = joy.latched[port];
    int fire = (v & JOYSTICK_FIRE) != 0;
    // Mode 0 pulses while fire is held, mode 1 while it is not; in mode 1 a held button gives
    // steady fire.
    if (joy.autofire[port] && ((joy.autofire_mode[port] == 0 && fire)
                               || (joy.autofire_mode[port] == 1 && !fire))) {
        uint64_t cps = machine_get_cycles_per_second();
        // Half a pulse period in cycles; the speed is a divisor and must not be 0. At 1,000,000
        // cycles per second and speed 10 this is 50,000, so fire is on for cycles 0 to 49,999 and
        // off for the next 50,000.
        uint64_t half = cps / (2u * (uint64_t)joy.autofire_speed[port]);
        if (cps > 0 && half > 0) {
            fire = ((maincpu_clock % cps) / half) % 2 == 0;
        }
    }
    return (uint16_t)((v & ~JOYSTICK_FIRE) | (fire ? JOYSTICK_FIRE : 0));
}

uint8_t joystick_get_axis_pot_value(int port, int pot)
{
    if (port < 0 || port > 1 || pot < 0 || pot > 1) {
        // Only ports 0 and 1 have stored axis values; anything else reads as the middle position.
        return 0x80;
    }
    return joy.axis_pot[port][pot];
}

void joystick_event_playback(uint64_t offset, void *data)
{
    (void)offset;
    const auto *d = static_cast<const uint8_t *>(data);
    for (int p = 0; p < JOYSTICK_NUM_PORTS; ++p) {
        joy.pending.values[p] = (uint16_t)(d[2 * p] | (d[2 * p + 1] << 8));
    }
    // The event was recorded when its values were latched, so they are latched at once and get no
    // second delay.
    latch(false);
}

void joystick_set_netplay_delay(int cycles)
{
    joy.network_delay = cycles;
}

void joystick_event_delayed_playback(void *data)
{
    const auto *d = static_cast<const uint8_t *>(data);
    uint32_t port = (uint32_t)d[0] | ((uint32_t)d[1] << 8) | ((uint32_t)d[2] << 16)
                    | ((uint32_t)d[3] << 24);
    // Stored as a signed number, so 0xffffffff becomes -1, which joystick_latch_network_copy
    // drops.
    joy.network.last_port = (int32_t)port;
    for (int p = 0; p < JOYSTICK_NUM_PORTS; ++p) {
        joy.network.values[p] = (uint16_t)(d[4 + 2 * p] | (d[5 + 2 * p] << 8));
    }
    if (joy.alarm != nullptr) {
        // A negative delay counts as 0. The values stay in joy.network until the alarm latches
        // them.
        alarm_set(joy.alarm, maincpu_clock + (uint64_t)(joy.network_delay > 0 ? joy.network_delay : 0));
    }
}

void joystick_set_hook(int port, int on, uint16_t mask)
{
    if (port_ok(port)) {
        joy.hook_on[port] = on;
        joy.hook_mask[port] = mask;
    }
}

void joystick_set_latch_hook(void (*hook)(void))
{
    // Null switches the hook off, since latch() tests for it.
    joy.latch_hook = hook;
}

void joystick_set_snes_mapping(int port)
{
    joyport_set_mapping(&snes_mapping, port);
}
