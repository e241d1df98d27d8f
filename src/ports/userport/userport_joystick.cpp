// The user-port joystick adapters (CGA, PET, HIT, KingSoft, StarByte, OEM,
// Stupid Pet Tricks, WheelOfJoy) and pads (PETSCII SNES pad, SuperPad64).
// Each makes itself the control-port framework's joystick adapter; adapter
// port n is the framework's port n + 1 (index 2 is port 1).
#include <cstdio>
#include <initializer_list>

#include "framework/snapshot/snapshot.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/joystick.h"
#include "ports/userport/userport.h"
#include "ports/userport/userport_internal.h"
#include "ui/core/ui.h"

namespace {

constexpr int TYPE_JOYSTICK = 4;
constexpr int PORT1 = 2;  // framework index of adapter port 1

// The values index infos, the arrays in state_t and the descriptors being registered, so a new
// adapter goes before ADAPTERS and needs an entry in each.
enum adapter_t { CGA, PET, HIT, KINGSOFT, STARBYTE, OEM, SPT, WOJ, SNES, SUPERPAD, ADAPTERS };

struct info_t {
    int id;
    const char *name;      // the descriptor's name
    const char *adapter;   // the name given to the framework; nullptr: the descriptor's
    int ports;
    uint8_t adapter_id;
    // Chooses between the two refusal texts in enable.
    bool own_message;      // "%s is a joystick adapter, but ..."
};

// Rows stand in the order of adapter_t. The first number is the user-port device id, the fourth
// column the number of control ports the adapter adds.
const info_t infos[ADAPTERS] = {
    {3, "CGA userport joy adapter", "Userport CGA joystick adapter", 2, 1, false},
    {4, "PET userport joy adapter", "Userport PET joystick adapter", 2, 1, false},
    {7, "HIT userport joy adapter", "Userport HIT joystick adapter", 2, 1, false},
    {8, "KingSoft userport joy adapter", "Userport Kingsoft joystick adapter", 2, 1, false},
    {9, "StarByte userport joy adapter", "Userport Starbyte joystick adapter", 2, 1, false},
    {6, "OEM userport joy adapter", "Userport OEM joystick adapter", 1, 1, false},
    {25, "Userport Stupid Pet Tricks joystick adapter", nullptr, 1, 1, true},
    {11, "WheelOfJoy userport joy adapter", "Userport WOJ joystick adapter", 8, 1, false},
    {18, "Userport Petscii SNES pad", nullptr, 1, 3, true},
    {19, "Userport SuperPad64", nullptr, 8, 4, true},
};

struct state_t {
    bool active[ADAPTERS] = {};
    // 0xff means fire is released. There is one value per adapter; an element left out here would
    // start as 0, which reads as pressed.
    uint8_t serial_fire[ADAPTERS] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    uint8_t cga_select = 0;
    // Counts from 0, so 0 is adapter port 1; kept within 0 to 7.
    uint8_t woj_port = 0;
    // The counter runs from 0 to 16 and stops there. The other two are the line levels of the last
    // store, kept to detect edges.
    uint8_t snes_counter = 0, snes_clock = 0, snes_latch = 0;
    uint8_t pad_counter = 0, pad_pa2 = 0;
};
state_t st;

// The lines are active low: a pressed direction or button reads as 0. Ports 1 and 2 are indexes 2
// and 3 of the framework.
uint8_t lines(int port)
{
    return joyport_read_digital(PORT1 + port - 1);
}

int bit(uint8_t v, int n)
{
    return (v >> n) & 1;
}

// The output checks: devices that drive the fire line as an output are kept
// off the ports whose fire travels on an input-only path.
int no_fire_output_any(int, uint8_t output_bits)
{
    // Bit 4 is the fire line, and a non-zero result lets the device in. The PET adapter folds fire
    // into the direction lines when reading, so neither port can carry it outwards.
    return !(output_bits & 0x10);
}

int no_fire_output_port2(int port, uint8_t output_bits)
{
    // The port given is the framework's index, so port 2 is 3 here. On HIT and KingSoft its fire
    // arrives through the serial register.
    return port != PORT1 + 1 || !(output_bits & 0x10);
}

// StarByte has port 1's fire on the serial path, so the restriction moves to that port.
int no_fire_output_port1(int port, uint8_t output_bits)
{
    return port != PORT1 || !(output_bits & 0x10);
}

// Plugs an adapter in or out. The framework has a single adapter slot, so plugging in fails with a
// message while the slot is taken, and nothing has been changed by then. Setting the state it
// already has does nothing, which keeps activation and deactivation paired.
int enable(adapter_t a, int on)
{
    const info_t &in = infos[a];
    if ((on != 0) == st.active[a]) {
        return 0;
    }
    if (!on) {
        if (a == SNES || a == SUPERPAD) {
            // The same ports that were given a pad mapping at activation: one for the SNES pad,
            // six for the SuperPad64.
            int last = a == SNES ? 1 : 6;
            for (int p = 1; p <= last; p++) {
                joyport_clear_mapping(PORT1 + p - 1);
            }
        }
        joystick_adapter_deactivate();
        st.active[a] = false;
        return 0;
    }
    if (joystick_adapter_get_id() != 0) {
        if (in.own_message) {
            ui_error("%s is a joystick adapter, but joystick adapter %s is already active", in.name,
                     joystick_adapter_get_name());
        } else {
            ui_error("Joystick adapter %s is already active", joystick_adapter_get_name());
        }
        return -1;
    }
    // The port count and output check belong to the active adapter, so they are set after it has
    // taken the slot.
    joystick_adapter_activate(in.adapter_id, in.adapter != nullptr ? in.adapter : in.name);
    joystick_adapter_set_ports(in.ports, 0);
    switch (a) {
    case PET: joystick_adapter_set_output_check_function(no_fire_output_any); break;
    case HIT:
    case KINGSOFT: joystick_adapter_set_output_check_function(no_fire_output_port2); break;
    case STARBYTE: joystick_adapter_set_output_check_function(no_fire_output_port1); break;
    case SNES:
        st.snes_counter = 0;
        joystick_set_snes_mapping(PORT1);
        break;
    case SUPERPAD:
        st.pad_counter = 0;
        for (int p = 1; p <= 6; p++) {
            joystick_set_snes_mapping(PORT1 + p - 1);
        }
        break;
    default: break;
    }
    st.active[a] = true;
    return 0;
}

// Port B from eight (port, line) pairs, PB0 first; port 0 is a line that
// reads high.
uint8_t assemble(const int (&map)[8][2])
{
    // Each port is sampled once, so all its lines in the result come from the same moment. Entry 0
    // only fills the index of port 0. With KingSoft's map and nothing pressed but right on port 2,
    // PB0 becomes 0 and the result is 0xfe.
    uint8_t p[3] = {0xff, lines(1), lines(2)};
    uint8_t v = 0;
    for (int i = 0; i < 8; i++) {
        int port = map[i][0];
        v |= (uint8_t)((port == 0 ? 1 : bit(p[port], map[i][1])) << i);
    }
    return v;
}

enum { UP, DOWN, LEFT, RIGHT, FIRE };

// PB0-PB3 carry the directions of the port chosen by the last store, while both fire buttons are
// present at once on PB4 and PB5. With port 1 selected, up held there and fire held on port 2, the
// result is 0xde.
uint8_t read_cga(uint8_t)
{
    uint8_t dirs = lines(st.cga_select ? 2 : 1) & 0x0f;
    return (uint8_t)(dirs | bit(lines(1), FIRE) << 4 | bit(lines(2), FIRE) << 5 | 0xc0);
}

uint8_t read_pet(uint8_t)
{
    uint8_t p1 = lines(1), p2 = lines(2);
    uint8_t v = (uint8_t)((p1 & 0x0f) | (p2 & 0x0f) << 4);
    // There is no line left for fire, so it shows as up and down pressed together, which a stick
    // cannot do by itself. Port 1's fire alone gives 0xfc, port 2's alone 0xcf.
    if (!bit(p1, FIRE)) {
        v &= 0xfc;
    }
    if (!bit(p2, FIRE)) {
        v &= 0xcf;
    }
    return v;
}

// Eight lines are just enough for the directions; port 1's fire is read on PA2 and port 2's
// through the serial register.
uint8_t read_hit(uint8_t)
{
    return (uint8_t)((lines(1) & 0x0f) | (lines(2) & 0x0f) << 4);
}

// Two of the ten lines do not fit: port 1's up is on PA2 and port 2's fire takes the serial path.
uint8_t read_kingsoft(uint8_t)
{
    static const int map[8][2] = {{2, RIGHT}, {2, LEFT}, {2, DOWN}, {2, UP},
                                  {1, FIRE},  {1, RIGHT}, {1, LEFT}, {1, DOWN}};
    return assemble(map);
}

// Here port 2's up is on PA2 and port 1's fire takes the serial path.
uint8_t read_starbyte(uint8_t)
{
    static const int map[8][2] = {{1, DOWN}, {1, RIGHT}, {1, LEFT}, {1, UP},
                                  {2, FIRE}, {2, DOWN},  {2, RIGHT}, {2, LEFT}};
    return assemble(map);
}

uint8_t read_oem(uint8_t)
{
    static const int map[8][2] = {{1, RIGHT}, {1, LEFT}, {1, DOWN}, {1, UP},
                                  {0, 0},     {0, 0},    {0, 0},    {1, FIRE}};
    return assemble(map);
}

uint8_t read_spt(uint8_t)
{
    static const int map[8][2] = {{1, LEFT}, {1, RIGHT}, {1, UP}, {1, DOWN},
                                  {0, 0},    {1, FIRE},  {0, 0},  {0, 0}};
    return assemble(map);
}

// Returns the selected port's lines as they come, with directions in bits 0-3 and fire in bit 4.
// The selection is made by a store to the top three bits.
uint8_t read_woj(uint8_t)
{
    return joyport_read_digital(PORT1 + st.woj_port);
}

// Gathers bits of a value into the lines of a port: line n from bit map[n]
// of v, for the lines the mask names.
uint8_t spread(uint8_t v, const int (&map)[5])
{
    uint8_t out = 0;
    for (int line = 0; line < 5; line++) {
        // A line mapped to -1 stays 0 in the result, which would mean pulled low, so the caller's
        // mask has to leave it out.
        if (map[line] >= 0) {
            out |= (uint8_t)(bit(v, map[line]) << line);
        }
    }
    return out;
}

// The mask covers the directions only; port 1's fire is driven by store_pa2_hit.
void store_hit(uint8_t v, int)
{
    joyport_store_digital(PORT1, v & 0x0f, 0x0f);
    joyport_store_digital(PORT1 + 1, (uint8_t)(v >> 4), 0x0f);
}

// The PET adapter has the same layout of directions, one nibble per port.
void store_pet(uint8_t v, int)
{
    store_hit(v, 0);
}

void store_kingsoft(uint8_t v, int)
{
    // These tables invert the map in read_kingsoft: the index is the joystick line from up to
    // fire, the value its port B bit. The masks omit port 1's up, which store_pa2_kingsoft drives,
    // and port 2's fire.
    static const int p1[5] = {-1, 7, 6, 5, 4};
    static const int p2[5] = {3, 2, 1, 0, -1};
    joyport_store_digital(PORT1, spread(v, p1), 0x1e);
    joyport_store_digital(PORT1 + 1, spread(v, p2), 0x0f);
}

void store_starbyte(uint8_t v, int)
{
    // The inverse of read_starbyte's map. The masks leave out port 1's fire and port 2's up, the
    // latter driven by store_pa2_starbyte.
    static const int p1[5] = {3, 0, 2, 1, -1};
    static const int p2[5] = {-1, 5, 7, 6, 4};
    joyport_store_digital(PORT1, spread(v, p1), 0x0f);
    joyport_store_digital(PORT1 + 1, spread(v, p2), 0x1e);
}

void store_oem(uint8_t v, int)
{
    static const int p1[5] = {7, 6, 5, 4, 3};
    joyport_store_digital(PORT1, spread(v, p1), 0x1f);
}

void store_spt(uint8_t v, int)
{
    // The inverse of read_spt's map: left and right on PB0 and PB1, up and down on PB2 and PB3,
    // fire on PB5.
    static const int p1[5] = {2, 3, 0, 1, 5};
    joyport_store_digital(PORT1, spread(v, p1), 0x1f);
}

void store_woj(uint8_t v, int)
{
    // The port number is in the top three bits and the line levels in the low five, so one store
    // both selects and drives. 0x61 selects adapter port 4 with only up high. The selection also
    // holds for later reads.
    st.woj_port = (uint8_t)(v >> 5);
    joyport_store_digital(PORT1 + st.woj_port, v & 0x1f, 0x1f);
}

void store_cga(uint8_t v, int)
{
    // PB7 high selects port 1, low port 2.
    st.cga_select = (v & 0x80) ? 0 : 1;
}

// PA2: HIT reads port 1's fire, KingSoft port 1's up, StarByte port 2's up.
uint8_t read_pa2_hit(uint8_t)
{
    return (uint8_t)bit(lines(1), FIRE);
}

uint8_t read_pa2_kingsoft(uint8_t)
{
    return (uint8_t)bit(lines(1), UP);
}

uint8_t read_pa2_starbyte(uint8_t)
{
    return (uint8_t)bit(lines(2), UP);
}

void store_pa2_hit(uint8_t v)
{
    // Moves the PA2 level to the fire bit and masks all other lines, so the directions set through
    // port B stay untouched.
    joyport_store_digital(PORT1, (uint8_t)((v & 1) << 4), 0x10);
}

void store_pa2_kingsoft(uint8_t v)
{
    joyport_store_digital(PORT1, v & 1, 0x01);
}

void store_pa2_starbyte(uint8_t v)
{
    joyport_store_digital(PORT1 + 1, v & 1, 0x01);
}

// The serial fire path: latched when CIA1 has shifted a byte out, read
// through CIA2's serial data register.
template <adapter_t A, int PORT>
void latch_fire(uint8_t)
{
    // Only the event of a byte leaving counts, not its value. The button is sampled now and held,
    // so a press shows up in the serial register only after the next transfer. One level fills all
    // eight bits: 0x00 pressed, 0xff released.
    st.serial_fire[A] = bit(lines(PORT), FIRE) ? 0xff : 0x00;
}

template <adapter_t A>
uint8_t read_serial_fire(uint8_t)
{
    return st.serial_fire[A];
}

// PETSCII SNES pad: clock on PB3, latch on PB5, data out on PB6.
const int pad_order[12] = {5, 7, 10, 11, 0, 1, 2, 3, 4, 6, 8, 9};

void store_snes(uint8_t v, int)
{
    uint8_t clock = (v >> 3) & 1, latch = (v >> 5) & 1;
    // The reset comes before the clock test, so a store that drops the latch and raises the clock
    // together ends at 1, not 0. Stopping at 16 marks the end of the sequence until the next latch
    // pulse.
    if (st.snes_latch && !latch) {
        st.snes_counter = 0;
    }
    if (clock && !st.snes_clock && st.snes_counter != 16) {
        st.snes_counter++;
    }
    st.snes_latch = latch;
    st.snes_clock = clock;
}

uint8_t read_snes(uint8_t)
{
    int data = 1;
    if (st.snes_counter < 12) {
        // The counter picks the button whose turn it is, and pad_order gives its bit in the
        // framework's value. The first position, before any clock, is bit 5.
        data = (joystick_get_value_absolute(PORT1) >> pad_order[st.snes_counter]) & 1;
    } else if (st.snes_counter < 16) {
        data = 0;
    }
    // Only PB6 carries data, and it is active low: a pressed button gives 0xbf. Positions 12 to 15
    // read as released, and from 16 on the line stays low.
    return data ? 0xbf : 0xff;
}

// Only the position is reset; the remembered line levels stay, so the next store is still compared
// with the last one.
void powerup_snes(void)
{
    st.snes_counter = 0;
}

// The read itself moves on to the next button, so reading is not repeatable and must happen once
// per access by the program. Positions 0 to 11 are buttons, 12 to 15 read 0xff, and from 16 on the
// result is 0x00 without further counting.
uint8_t read_superpad(uint8_t)
{
    if (st.pad_counter >= 16) {
        return 0x00;
    }
    if (st.pad_counter >= 12) {
        st.pad_counter++;
        return 0xff;
    }
    uint8_t v = 0;
    // One read gives the same button of eight pads, pad 1 in bit 0. Pressed bits are gathered as 1
    // and inverted at the end: if only pad 3 has the button down, v is 0x04 and the result 0xfb.
    for (int p = 0; p < 8; p++) {
        v |= (uint8_t)(((joystick_get_value_absolute(PORT1 + p) >> pad_order[st.pad_counter]) & 1) << p);
    }
    st.pad_counter++;
    return (uint8_t)~v;
}

// PA2 falling restarts the sequence; holding it low or raising it does not.
void store_pa2_superpad(uint8_t v)
{
    uint8_t level = v & 1;
    if (st.pad_pa2 && !level) {
        st.pad_counter = 0;
    }
    st.pad_pa2 = level;
}

void powerup_superpad(void)
{
    st.pad_counter = 0;
}

// --- snapshots: the adapter's bytes, then its ports' JOYPORT modules ---

int write_module(snapshot_s *s, const char *name, std::initializer_list<uint8_t *> fields, int ports)
{
    // A null name means the adapter has no state of its own and only its ports are written.
    if (name != nullptr) {
        snapshot_module_t *m = snapshot_module_create(s, name, 0, 1);
        if (m == nullptr) {
            return -1;
        }
        for (uint8_t *f : fields) {
            if (snapshot_module_write_byte(m, *f) < 0) {
                snapshot_module_close(m);
                return -1;
            }
        }
        if (snapshot_module_close(m) < 0) {
            return -1;
        }
    }
    // The port modules follow in ascending order, and read_module reads them in that order.
    // Adapters that pass 0 save no port modules.
    for (int p = 0; p < ports; p++) {
        if (joyport_snapshot_write_port(s, PORT1 + p) < 0) {
            return -1;
        }
    }
    return 0;
}

int read_module(snapshot_s *s, const char *name, std::initializer_list<uint8_t *> fields, int ports)
{
    if (name != nullptr) {
        snapshot_module_t *m = snapshot_module_open_upto(s, name, 0, 1);
        if (m == nullptr) {
            return -1;
        }
        // Room for four fields; the SNES pad uses three. As the targets are filled only after all
        // bytes have been read, a short module does not leave them half changed. The port modules
        // come later, so a failure there finds the fields already set.
        uint8_t got[4] = {};
        size_t n = 0;
        for (size_t i = 0; i < fields.size(); i++) {
            if (snapshot_module_read_byte(m, &got[n++]) < 0) {
                snapshot_module_close(m);
                return -1;
            }
        }
        snapshot_module_close(m);
        n = 0;
        for (uint8_t *f : fields) {
            *f = got[n++];
        }
    }
    for (int p = 0; p < ports; p++) {
        if (joyport_snapshot_read_port(s, PORT1 + p) < 0) {
            return -1;
        }
    }
    return 0;
}

// A descriptor's enable takes only the on/off value, so the adapter is fixed in the template
// argument.
template <adapter_t A>
int enable_adapter(int on)
{
    return enable(A, on);
}

int write_hit(snapshot_s *s) { return write_module(s, "UPJOYHIT", {&st.serial_fire[HIT]}, 2); }
int read_hit_s(snapshot_s *s) { return read_module(s, "UPJOYHIT", {&st.serial_fire[HIT]}, 2); }
int write_ks(snapshot_s *s) { return write_module(s, "UPJOYKINGSOFT", {&st.serial_fire[KINGSOFT]}, 2); }
int read_ks(snapshot_s *s) { return read_module(s, "UPJOYKINGSOFT", {&st.serial_fire[KINGSOFT]}, 2); }
int write_sb(snapshot_s *s) { return write_module(s, "UPJOYSTARBYTE", {&st.serial_fire[STARBYTE]}, 2); }
int read_sb(snapshot_s *s) { return read_module(s, "UPJOYSTARBYTE", {&st.serial_fire[STARBYTE]}, 2); }
int write_cga(snapshot_s *s) { return write_module(s, "UPJOYCGA", {&st.cga_select}, 2); }
int read_cga_s(snapshot_s *s) { return read_module(s, "UPJOYCGA", {&st.cga_select}, 2); }
int write_pet(snapshot_s *s) { return write_module(s, nullptr, {}, 2); }
int read_pet_s(snapshot_s *s) { return read_module(s, nullptr, {}, 2); }
int write_one(snapshot_s *s) { return write_module(s, nullptr, {}, 1); }
int read_one(snapshot_s *s) { return read_module(s, nullptr, {}, 1); }
int write_woj(snapshot_s *s) { return write_module(s, "UPJOYWOJ", {&st.woj_port}, 8); }
int read_woj_s(snapshot_s *s)
{
    uint8_t port = st.woj_port;
    // The number is added to the first port's index by later reads and stores, so only the eight
    // ports, 0 to 7, are accepted.
    if (read_module(s, "UPJOYWOJ", {&port}, 8) < 0 || port > 7) {
        return -1;
    }
    st.woj_port = port;
    return 0;
}
int write_snes(snapshot_s *s)
{
    return write_module(s, "UPPETSCII", {&st.snes_counter, &st.snes_clock, &st.snes_latch}, 0);
}
int read_snes_s(snapshot_s *s)
{
    uint8_t c = 0, clock = 0, latch = 0;
    // 16 is the highest count store_snes can reach. Its test is for equality, so a larger value
    // would go on counting instead of stopping.
    if (read_module(s, "UPPETSCII", {&c, &clock, &latch}, 0) < 0 || c > 16) {
        return -1;
    }
    st.snes_counter = c;
    st.snes_clock = clock & 1;
    st.snes_latch = latch & 1;
    return 0;
}
int write_pad(snapshot_s *s) { return write_module(s, "UPSUPERPAD64", {&st.pad_counter, &st.pad_pa2}, 0); }
int read_pad(snapshot_s *s)
{
    uint8_t c = 0, pa2 = 0;
    // Locals hold the bytes until the count has passed its check, so a refused module leaves the
    // pad's position and PA2 level alone.
    if (read_module(s, "UPSUPERPAD64", {&c, &pa2}, 0) < 0 || c > 16) {
        return -1;
    }
    st.pad_counter = c;
    st.pad_pa2 = pa2 & 1;
    return 0;
}

// All operations start out null; userport_joystick_register then fills in those the adapter has.
userport_device_t base(adapter_t a)
{
    userport_device_t d{};
    d.name = infos[a].name;
    d.joystick_adapter_id = infos[a].adapter_id;
    d.device_type = TYPE_JOYSTICK;
    return d;
}

}  // namespace

int userport_joystick_register(void)
{
    userport_device_t d[ADAPTERS];
    for (int a = 0; a < ADAPTERS; a++) {
        d[a] = base((adapter_t)a);
    }
    d[CGA].enable = enable_adapter<CGA>;
    d[CGA].read_pbx = read_cga;
    d[CGA].store_pbx = store_cga;
    d[CGA].snapshot_write = write_cga;
    d[CGA].snapshot_read = read_cga_s;
    d[PET].enable = enable_adapter<PET>;
    d[PET].read_pbx = read_pet;
    d[PET].store_pbx = store_pet;
    d[PET].snapshot_write = write_pet;
    d[PET].snapshot_read = read_pet_s;
    d[HIT].enable = enable_adapter<HIT>;
    d[HIT].read_pbx = read_hit;
    d[HIT].store_pbx = store_hit;
    d[HIT].read_pa2 = read_pa2_hit;
    d[HIT].store_pa2 = store_pa2_hit;
    // The button is sampled on CIA1's serial output and returned on CIA2's serial input, so both
    // hooks are needed for the path to work.
    d[HIT].store_sp1 = latch_fire<HIT, 2>;
    d[HIT].read_sp2 = read_serial_fire<HIT>;
    d[HIT].snapshot_write = write_hit;
    d[HIT].snapshot_read = read_hit_s;
    d[KINGSOFT].enable = enable_adapter<KINGSOFT>;
    d[KINGSOFT].read_pbx = read_kingsoft;
    d[KINGSOFT].store_pbx = store_kingsoft;
    d[KINGSOFT].read_pa2 = read_pa2_kingsoft;
    d[KINGSOFT].store_pa2 = store_pa2_kingsoft;
    d[KINGSOFT].store_sp1 = latch_fire<KINGSOFT, 2>;
    d[KINGSOFT].read_sp2 = read_serial_fire<KINGSOFT>;
    d[KINGSOFT].snapshot_write = write_ks;
    d[KINGSOFT].snapshot_read = read_ks;
    d[STARBYTE].enable = enable_adapter<STARBYTE>;
    d[STARBYTE].read_pbx = read_starbyte;
    d[STARBYTE].store_pbx = store_starbyte;
    d[STARBYTE].read_pa2 = read_pa2_starbyte;
    d[STARBYTE].store_pa2 = store_pa2_starbyte;
    d[STARBYTE].store_sp1 = latch_fire<STARBYTE, 1>;
    d[STARBYTE].read_sp2 = read_serial_fire<STARBYTE>;
    d[STARBYTE].snapshot_write = write_sb;
    d[STARBYTE].snapshot_read = read_sb;
    d[OEM].enable = enable_adapter<OEM>;
    d[OEM].read_pbx = read_oem;
    d[OEM].store_pbx = store_oem;
    d[OEM].snapshot_write = write_one;
    d[OEM].snapshot_read = read_one;
    d[SPT].enable = enable_adapter<SPT>;
    d[SPT].read_pbx = read_spt;
    d[SPT].store_pbx = store_spt;
    d[SPT].snapshot_write = write_one;
    d[SPT].snapshot_read = read_one;
    d[WOJ].enable = enable_adapter<WOJ>;
    d[WOJ].read_pbx = read_woj;
    d[WOJ].store_pbx = store_woj;
    d[WOJ].snapshot_write = write_woj;
    d[WOJ].snapshot_read = read_woj_s;
    d[SNES].enable = enable_adapter<SNES>;
    d[SNES].read_pbx = read_snes;
    d[SNES].store_pbx = store_snes;
    d[SNES].powerup = powerup_snes;
    d[SNES].snapshot_write = write_snes;
    d[SNES].snapshot_read = read_snes_s;
    d[SUPERPAD].enable = enable_adapter<SUPERPAD>;
    d[SUPERPAD].read_pbx = read_superpad;
    d[SUPERPAD].store_pa2 = store_pa2_superpad;
    // Each read of the pad advances its sequence, and the program's port accesses are signalled on
    // the PC line.
    d[SUPERPAD].needs_pc = 1;
    d[SUPERPAD].powerup = powerup_superpad;
    d[SUPERPAD].snapshot_write = write_pad;
    d[SUPERPAD].snapshot_read = read_pad;
    // Registration waits until every descriptor is complete and stops at the first one refused.
    for (int a = 0; a < ADAPTERS; a++) {
        if (userport_device_register(infos[a].id, &d[a]) < 0) {
            return -1;
        }
    }
    return 0;
}
