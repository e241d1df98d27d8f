// The IEEE-488 bus lines and the handshake machine of the virtual devices.
#include "drive/ieee/ieeebus.h"

#include "c64/cpu/maincpu.h"
#include "drive/core/drive.h"
#include "drive/ieee/ieeedrive.h"
#include "drive/ieee/ieeetrap.h"
#include "framework/core/log.h"
#include "storage/serial/iecdevice.h"

// Idle bus: no source asserts a control line and the six data bytes are 0xff, so their AND is 0xff
// too. data must stay the AND of source_data, which is why changes go through set_source_data.
parallel_bus_state_t parallel_bus = {0, 0, 0, 0, 0, 0xff, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};

namespace {

// Transitions, the column of the handler table.
enum {
    ATN_ASSERTED, ATN_RELEASED, DAV_ASSERTED, DAV_RELEASED,
    NDAC_ASSERTED, NDAC_RELEASED, NRFD_ASSERTED, NRFD_RELEASED
};

// Row numbers of the handler table, so both orders must agree. In1 waits for a byte and In2 for
// the end of its DAV. OldPet waits for a listener, Out1 for NRFD to be released, Out1a for the
// listener to assert NRFD, and Out2 for NDAC to be released.
enum { WAIT_ATN, IN1, IN2, OLD_PET, OUT1, OUT1A, OUT2 };

int state = WAIT_ATN;
// Result of the last trap call. A nonzero low byte ends a transfer, bit 0x40 in it is sent as EOI,
// and bits 12-15 tell a LISTEN (2) from a TALK (4) when ATN is released.
int status = 0;
uint8_t latched = 0xff;
uint8_t send_byte_buffer = 0;
uint8_t consume_buffer = 0;
int parallel_emu = 0;
int unit_switch[16];  // the last value each unit's switch reported

typedef void (*handler_t)(int transition);

struct state_row_t {
    const char *name;
    handler_t on[8];
};

// Declared ahead of its definition because run needs the table and the table needs the handlers,
// which reach run again through the line functions.
extern const state_row_t handlers[7];

// Looks up the handler by the state at the moment of the edge. A handler that moves a line can get
// back here before it has set its new state, so the nested edge is still judged by the old row.
void run(int transition)
{
    if (!parallel_emu) {
        return;
    }
    handler_t h = handlers[state].on[transition];
    if (h != nullptr) {
        h(transition);
    }
}

void recompute_data(void)
{
    uint8_t v = 0xff;
    for (uint8_t b : parallel_bus.source_data) {
        // A 0 bit from one source pulls the line low for everyone: 0xbe from the virtual devices
        // (byte 0x41) and 0xff elsewhere gives 0xbe.
        v &= b;
    }
    parallel_bus.data = v;
}

void set_source_data(int source, uint8_t data)
{
    parallel_bus.source_data[source] = data;
    recompute_data();
}

void line_set(uint8_t &line, uint8_t bits, int transition)
{
    uint8_t old = line;
    line = (uint8_t)(old | bits);
    // Just the first source to assert the line makes an edge. With the computer holding NDAC (2),
    // the virtual devices' bit makes it 3 and nothing runs. The line is stored first, so the
    // handler sees the new level.
    if (old == 0 && line != 0) {
        run(transition);
    }
}

void line_clear(uint8_t &line, uint8_t keep, int transition)
{
    uint8_t old = line;
    line = (uint8_t)(old & keep);
    // The edge comes when the last source lets go: 3 & 0xfe leaves 2, still asserted, and a later
    // & 0xfd gives 0 and runs the transition.
    if (old != 0 && line == 0) {
        run(transition);
    }
}

// The virtual devices' own lines (source bit 0).
void dev_dav(bool on)
{
    on ? line_set(parallel_bus.dav, PARALLEL_BUS_DEVICE, DAV_ASSERTED)
       : line_clear(parallel_bus.dav, (uint8_t)~PARALLEL_BUS_DEVICE, DAV_RELEASED);
}

void dev_ndac(bool on)
{
    on ? line_set(parallel_bus.ndac, PARALLEL_BUS_DEVICE, NDAC_ASSERTED)
       : line_clear(parallel_bus.ndac, (uint8_t)~PARALLEL_BUS_DEVICE, NDAC_RELEASED);
}

void dev_nrfd(bool on)
{
    on ? line_set(parallel_bus.nrfd, PARALLEL_BUS_DEVICE, NRFD_ASSERTED)
       : line_clear(parallel_bus.nrfd, (uint8_t)~PARALLEL_BUS_DEVICE, NRFD_RELEASED);
}

void dev_eoi(bool on)
{
    // EOI has no column in the handler table, so it is changed without running a transition.
    parallel_bus.eoi = on ? (uint8_t)(parallel_bus.eoi | PARALLEL_BUS_DEVICE)
                          : (uint8_t)(parallel_bus.eoi & ~PARALLEL_BUS_DEVICE);
}

void parallel_bus_set_device_data(uint8_t data)
{
    set_source_data(0, data);
}

void release_all(void)
{
    dev_dav(false);
    dev_eoi(false);
    dev_nrfd(false);
    dev_ndac(false);
    parallel_bus_set_device_data(0xff);
    status = 0;
}

// Reached from any state when ATN is asserted. It abandons a byte being sent, asserts NDAC to show
// that a listener is present and releases NRFD to ask for the first command byte.
void attention(int)
{
    dev_ndac(true);
    dev_dav(false);
    dev_eoi(false);
    parallel_bus_set_device_data(0xff);
    dev_nrfd(false);
    state = IN1;
}

// The talker puts its current byte on the bus, without consuming it.
void send_byte(int)
{
    // The 1 asks for a look at the byte. It is taken from the device in finish_byte, so an ATN in
    // between does not lose it.
    status = ieee_trap_get_byte(&send_byte_buffer, 1);
    parallel_bus_set_device_data((uint8_t)~send_byte_buffer);
    dev_eoi((status & 0x40) != 0);
    // DAV comes last, as it declares the data and EOI already on the bus to be valid.
    dev_dav(true);
    state = OUT1A;
}

void end_of_attention(int)
{
    // Both parts are read out before release_all, which sets status to 0. A status of 0x4000 gives
    // low 0 and address 4, a TALK; a nonzero low byte fits neither case and falls through to
    // WaitATN.
    int low = status & 0xff;
    int address = (status >> 12) & 0x0f;
    if (low == 0 && address == 2) {  // the last address was a LISTEN
        state = IN1;
        return;
    }
    if (low == 0 && address == 4) {  // a TALK: the device becomes the talker
        release_all();
        // No source holds NDAC once the devices' own is gone, so there is no listener yet: OldPet
        // waits for one to appear.
        if (parallel_bus.ndac == 0) {
            state = OLD_PET;
        } else if (parallel_bus.nrfd != 0) {
            state = OUT1;
        } else {
            // Leave In1 first: there the device's own DAV would be taken
            // as a byte for it.
            state = OUT1;
            send_byte(0);
        }
        return;
    }
    release_all();
    state = WAIT_ATN;
}

void take_byte(int)
{
    // NRFD is asserted first to hold off another byte, and the data is latched before NDAC is
    // released, since that release lets the talker change the data.
    dev_nrfd(true);
    latched = parallel_bus.data;
    dev_ndac(false);
    uint8_t b = (uint8_t)~latched;
    // The same handshake carries commands and data; the level of ATN decides which trap gets the
    // byte.
    status = parallel_bus.atn != 0 ? ieee_trap_attention(b) : ieee_trap_put_byte(b);
    state = IN2;
}

void byte_done(int)
{
    // NDAC goes back before NRFD is released, so the talker is not offered a ready listener while
    // the last byte's acceptance still shows.
    dev_ndac(true);
    dev_nrfd(false);
    state = IN1;
}

void release_to_wait(int)
{
    release_all();
    state = WAIT_ATN;
}

void talker_start(int)
{
    if (parallel_bus.nrfd != 0) {
        state = OUT1;
    } else {
        send_byte(0);
    }
}

void go_to_out2(int)
{
    state = OUT2;
}

void finish_byte(int)
{
    dev_dav(false);
    dev_eoi(false);
    parallel_bus_set_device_data(0xff);
    // The 0 consumes the byte the listener has just accepted. A low status byte other than 0,
    // including the 0x40 sent as EOI, means nothing more follows and the devices leave the bus.
    status = ieee_trap_get_byte(&consume_buffer, 0);
    if ((status & 0xff) != 0) {
        release_all();
        state = WAIT_ATN;
    } else {
        state = OUT1;
    }
}

// Columns: ATN asserted, ATN released, DAV asserted, DAV released, NDAC
// asserted, NDAC released, NRFD asserted, NRFD released.
const state_row_t handlers[7] = {
    {"WaitATN", {attention, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    {"In1", {attention, end_of_attention, take_byte, nullptr, nullptr, nullptr, nullptr, nullptr}},
    {"In2", {attention, release_to_wait, nullptr, byte_done, nullptr, nullptr, nullptr, nullptr}},
    {"OldPet", {attention, nullptr, nullptr, nullptr, talker_start, nullptr, send_byte, nullptr}},
    {"Out1", {attention, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, send_byte}},
    {"Out1a", {attention, nullptr, nullptr, nullptr, nullptr, release_to_wait, go_to_out2, nullptr}},
    {"Out2", {attention, nullptr, nullptr, nullptr, nullptr, finish_byte, nullptr, nullptr}},
};

// The drives that see every ATN edge of the bus.
void tell_drives_atn(int asserted)
{
    for (unsigned int u = 0; u < NUM_DISK_UNITS; ++u) {
        drive_unit_context_t *unit = drive_unit_context[u];
        // A unit that is switched off is not told, so its chips keep the ATN level they had.
        if (unit != nullptr && unit->enabled) {
            ieeedrive_parallel_set_atn(asserted, u);
        }
    }
}

// Drive side: unit index u, own bit 4 << u.
template <unsigned int U>
struct drive_lines {
    static constexpr uint8_t bit = (uint8_t)(4u << U);
    static void line(uint8_t &l, int flag, int asserted, int released)
    {
        flag ? line_set(l, bit, asserted) : line_clear(l, (uint8_t)~bit, released);
    }
    // Slots 0 and 1 belong to the virtual devices and the computer, so unit 8 writes slot 2 and
    // unit 11 slot 5.
    static void set_data(uint8_t data) { set_source_data(2 + U, data); }
    static void set_eoi(int flag)
    {
        parallel_bus.eoi = flag ? (uint8_t)(parallel_bus.eoi | bit) : (uint8_t)(parallel_bus.eoi & ~bit);
    }
    // Drives share line_set and line_clear with the other sources, so an edge made by a real drive
    // also steps the virtual devices' handshake.
    static void set_dav(int flag) { line(parallel_bus.dav, flag, DAV_ASSERTED, DAV_RELEASED); }
    static void set_ndac(int flag) { line(parallel_bus.ndac, flag, NDAC_ASSERTED, NDAC_RELEASED); }
    static void set_nrfd(int flag) { line(parallel_bus.nrfd, flag, NRFD_ASSERTED, NRFD_RELEASED); }
    static constexpr parallel_bus_drive_ops_t ops = {set_data, set_eoi, set_dav, set_ndac, set_nrfd};
};

}  // namespace

const parallel_bus_drive_ops_t parallel_bus_drive_ops[4] = {
    drive_lines<0>::ops, drive_lines<1>::ops, drive_lines<2>::ops, drive_lines<3>::ops,
};

void parallel_bus_set_cpu_data(uint8_t data)
{
    set_source_data(1, data);
}

void parallel_bus_set_eoi(uint8_t bits)
{
    parallel_bus.eoi |= bits;
}

void parallel_bus_clear_eoi(uint8_t keep)
{
    parallel_bus.eoi &= keep;
}

void parallel_bus_set_dav(uint8_t bits)
{
    line_set(parallel_bus.dav, bits, DAV_ASSERTED);
}

void parallel_bus_clear_dav(uint8_t keep)
{
    line_clear(parallel_bus.dav, keep, DAV_RELEASED);
}

void parallel_bus_set_ndac(uint8_t bits)
{
    line_set(parallel_bus.ndac, bits, NDAC_ASSERTED);
}

void parallel_bus_clear_ndac(uint8_t keep)
{
    line_clear(parallel_bus.ndac, keep, NDAC_RELEASED);
}

void parallel_bus_set_nrfd(uint8_t bits)
{
    line_set(parallel_bus.nrfd, bits, NRFD_ASSERTED);
}

void parallel_bus_clear_nrfd(uint8_t keep)
{
    line_clear(parallel_bus.nrfd, keep, NRFD_RELEASED);
}

void parallel_bus_set_atn(uint8_t bits)
{
    uint8_t old = parallel_bus.atn;
    parallel_bus.atn = (uint8_t)(old | bits);
    if (old == 0 && parallel_bus.atn != 0) {
        // The virtual devices answer before the drives are told, and the new level is already
        // stored for both. Adding a source to an ATN that is already asserted does neither.
        run(ATN_ASSERTED);
        tell_drives_atn(1);
    }
}

void parallel_bus_clear_atn(uint8_t keep)
{
    uint8_t old = parallel_bus.atn;
    parallel_bus.atn = (uint8_t)(old & keep);
    if (old != 0 && parallel_bus.atn == 0) {
        run(ATN_RELEASED);
        tell_drives_atn(0);
    }
}

void parallel_bus_set_cpu_atn(int flag)
{
    // A drive still behind the main clock would otherwise see the new ATN level too early in its
    // own time.
    drive_cpu_execute_all(maincpu_clock);
    if (flag & 0xff) {
        parallel_bus_set_atn(PARALLEL_BUS_CPU);
    } else {
        parallel_bus_clear_atn((uint8_t)~PARALLEL_BUS_CPU);
    }
}

void parallel_bus_set_atn_quiet(uint8_t bits)
{
    parallel_bus.atn |= bits;
}

void parallel_bus_clear_atn_quiet(uint8_t keep)
{
    parallel_bus.atn &= keep;
}

// Any unit whose switch is on puts the virtual devices on the bus: one
// switch turned off leaves the others' devices answering.
void parallel_bus_enable(unsigned int unit, int enable)
{
    log_debug(LOG_DEFAULT, "parallel_bus_enable unit: %u enable: %u", unit, (unsigned int)enable);
    if (unit < 16) {
        unit_switch[unit] = enable ? 1 : 0;
    }
    // Worked out afresh from the whole table, so a unit number of 16 or more changes no switch and
    // leaves the result as it was.
    int any = 0;
    for (int on : unit_switch) {
        any |= on;
    }
    parallel_emu = any;
    log_debug(LOG_DEFAULT, "parallel_bus_enable parallel_emu: %d", parallel_emu);
}

int set_ieee_device_enable(int enable, unsigned int unit)
{
    log_debug(LOG_DEFAULT, "set_ieee_device_enable: enable: %d, unit: %u", enable, unit);
    if (unit < 4 || unit > 15) {
        return -1;
    }
    parallel_bus_enable(unit, enable);
    return 0;
}

int parallel_bus_register_resources(void)
{
    return serial_bus_device_resources_init(set_ieee_device_enable);
}

int parallel_bus_register_cmdline_options(void)
{
    return serial_bus_device_cmdline_options_init();
}

int parallel_bus_handshake_state(void)
{
    return state;
}

const char *parallel_bus_handshake_state_name(void)
{
    return handlers[state].name;
}

int parallel_bus_emulation_on(void)
{
    return parallel_emu;
}
