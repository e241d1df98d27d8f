// PIA core: registers, CA2/CB2 control outputs, flags, dump, snapshot data.
#include "chips/io/mc6821core.h"

#include "framework/snapshot/snapshot.h"
#include "monitor/monitor.h"

namespace {

// Models two ports with data, direction and control registers, whose pins and control lines the
// owner reaches through optional slots. Bit 2 of a control register steers an access to the data
// or the direction register, and a data access may also pulse CA2 or CB2. The output slots get
// just the state pointer, so the fields are updated before a slot is called. Flags raised by
// mc6821_set_signal sit in bits 6 and 7 of the control register, and reading the data register
// clears them.
void set_ca2(mc6821_state_t *st, int level)
{
    st->ca2_state = level;
    if (st->set_ca2) {
        st->set_ca2(st);
    }
}

void set_cb2(mc6821_state_t *st, int level)
{
    st->cb2_state = level;
    if (st->set_cb2) {
        st->set_cb2(st);
    }
}

void store_ctrl_a(mc6821_state_t *st, uint8_t byte)
{
    st->ctrl_a = byte;
    if (!(byte & 0x20)) {
        return;
    }
    // With bit 5 set, bits 3 and 4 pick the CA2 output mode. Example: 0x34 >> 3 is 6 and 6 & 3 is
    // 2, which pulls CA2 low; 0x3c gives 3 and raises it.
    switch ((byte >> 3) & 3) {
        case 0: st->ca2_read_strobe = 0; break;  // handshake
        case 1: st->ca2_read_strobe = 1; break;  // pulse on each read
        case 2:
            // The slot is called only when the level changes; without a slot ca2_state keeps its
            // value.
            if (st->set_ca2 && st->ca2_state) {
                set_ca2(st, 0);
            }
            st->ca2_read_strobe = 0;
            break;
        default:
            if (st->set_ca2 && !st->ca2_state) {
                set_ca2(st, 1);
            }
            st->ca2_read_strobe = 0;
            break;
    }
}

void store_ctrl_b(mc6821_state_t *st, uint8_t byte)
{
    st->ctrl_b = byte;
    if (!(byte & 0x20)) {
        return;
    }
    switch ((byte >> 3) & 3) {
        case 0: break;
        // Arms a single pulse, which mc6821_store gives on the next data write and then disarms.
        case 1: st->cb2_write_strobe = 1; break;
        case 2: set_cb2(st, 0); break;
        default: set_cb2(st, 1); break;
    }
}

uint8_t pins_a(mc6821_state_t *st)
{
    return st->read_pa ? st->read_pa(st) : 0xff;
}

}  // namespace

void mc6821_reset(mc6821_state_t *st)
{
    // Everything is cleared before the slots run, so they see the reset state: both ports all
    // input, CA2 and CB2 low.
    st->ctrl_a = st->data_a = st->ddr_a = 0;
    st->ctrl_b = st->data_b = st->ddr_b = 0;
    st->ca2_state = st->ca2_read_strobe = 0;
    st->cb2_state = st->cb2_write_strobe = 0;
    if (st->set_ca2) {
        st->set_ca2(st);
    }
    if (st->set_cb2) {
        st->set_cb2(st);
    }
    if (st->store_pa) {
        st->store_pa(st);
    }
    if (st->store_pb) {
        st->store_pb(st);
    }
}

void mc6821_store(mc6821_state_t *st, int port, int reg, uint8_t byte)
{
    if (port == MC6821_PORT_A) {
        if (reg == MC6821_CTRL_REG) {
            store_ctrl_a(st, byte);
            return;
        }
        if (st->ctrl_a & 4) {
            st->data_a = byte;
        } else {
            st->ddr_a = byte;
        }
        // Called after a direction write too, because that changes which pins are driven.
        if (st->store_pa) {
            st->store_pa(st);
        }
        return;
    }
    if (reg == MC6821_CTRL_REG) {
        store_ctrl_b(st, byte);
        return;
    }
    if (!(st->ctrl_b & 4)) {
        st->ddr_b = byte;
        if (st->store_pb) {
            st->store_pb(st);
        }
        return;
    }
    st->data_b = byte;
    // In pulse mode store_pb runs while CB2 is low, with data_b already updated, and CB2 goes high
    // only after it returns.
    if (st->cb2_write_strobe) {
        // One pulse per selection of the pulse mode.
        set_cb2(st, 0);
        if (st->store_pb) {
            st->store_pb(st);
        }
        set_cb2(st, 1);
        st->cb2_write_strobe = 0;
    } else if (st->store_pb) {
        st->store_pb(st);
    }
}

uint8_t mc6821_read(mc6821_state_t *st, int port, int reg)
{
    if (port == MC6821_PORT_A) {
        if (reg == MC6821_CTRL_REG) {
            return st->ctrl_a;
        }
        if (!(st->ctrl_a & 4)) {
            return st->ddr_a;
        }
        uint8_t outputs = st->ddr_a & st->data_a;
        // CA2 goes low before the pins are sampled and high after, so read_pa runs inside the
        // pulse.
        if (st->ca2_read_strobe) {
            set_ca2(st, 0);
        }
        // Input bits come from the pins, output bits from the data register. Example: direction
        // 0xf0, data 0xa5 and pins 0x3c give 0x0c | 0xa0 = 0xac.
        uint8_t result = (uint8_t)((pins_a(st) & ~st->ddr_a) | outputs);
        if (st->ca2_read_strobe) {
            set_ca2(st, 1);
        }
        // Only a read of the data register gets here; reading the direction or control register
        // leaves both flags set.
        st->ctrl_a &= 0x3f;
        return result;
    }
    if (reg == MC6821_CTRL_REG) {
        return st->ctrl_b;
    }
    if (!(st->ctrl_b & 4)) {
        return st->ddr_b;
    }
    // Without a slot the input bits read as 1, which matches the 0xff that pins_a gives for port
    // A.
    uint8_t result = st->read_pb ? (uint8_t)((st->read_pb(st) & ~st->ddr_b) | (st->ddr_b & st->data_b))
                                 : (uint8_t)(st->data_b | ~st->ddr_b);
    st->ctrl_b &= 0x3f;
    return result;
}

uint8_t mc6821_peek(mc6821_state_t *st, int port, int reg)
{
    uint8_t ctrl = port == MC6821_PORT_A ? st->ctrl_a : st->ctrl_b;
    if (reg == MC6821_CTRL_REG) {
        return ctrl;
    }
    if (!(ctrl & 4)) {
        return port == MC6821_PORT_A ? st->ddr_a : st->ddr_b;
    }
    // Unlike mc6821_read, this neither strobes CA2 nor clears the flags, and without a slot it
    // shows the data register.
    if (port == MC6821_PORT_A) {
        return st->read_pa ? st->read_pa(st) : st->data_a;
    }
    return st->read_pb ? st->read_pb(st) : st->data_b;
}

void mc6821_set_signal(mc6821_state_t *st, int line)
{
    switch (line) {
        case MC6821_SIG_CA1: st->ctrl_a |= 0x80; break;
        case MC6821_SIG_CA2: st->ctrl_a |= 0x40; break;
        case MC6821_SIG_CB1: st->ctrl_b |= 0x80; break;
        case MC6821_SIG_CB2: st->ctrl_b |= 0x40; break;
        default: break;
    }
}

int mc6821_dump(mc6821_state_t *st)
{
    uint8_t a = (st->ctrl_a & 4) ? (st->read_pa ? st->read_pa(st) : st->data_a) : st->ddr_a;
    uint8_t b = (st->ctrl_b & 4) ? (st->read_pb ? st->read_pb(st) : st->data_b) : st->ddr_b;
    monitor_out("Port A: %02x DDR: %02x REG: %02x CTRL: %02x\n", a, st->ddr_a, st->data_a, st->ctrl_a);
    monitor_out("Port B: %02x DDR: %02x REG: %02x CTRL: %02x\n", b, st->ddr_b, st->data_b, st->ctrl_b);
    return 0;
}

int mc6821_snapshot_write_data(mc6821_state_t *st, snapshot_module_t *m)
{
    if (m == nullptr) {
        return -1;
    }
    // Line levels and strobes hold 0 or 1, so a byte each is enough. The order must match
    // mc6821_snapshot_read_data.
    const uint8_t bytes[10] = {st->ctrl_a, st->ctrl_b, st->data_a, st->data_b, st->ddr_a, st->ddr_b,
                               (uint8_t)st->ca2_state, (uint8_t)st->ca2_read_strobe,
                               (uint8_t)st->cb2_state, (uint8_t)st->cb2_write_strobe};
    return snapshot_module_write_byte_array(m, bytes, 10) < 0 ? -1 : 0;
}

int mc6821_snapshot_read_data(mc6821_state_t *st, snapshot_module_t *m)
{
    uint8_t b[10];
    if (m == nullptr || snapshot_module_read_byte_array(m, b, 10) < 0) {
        return -1;
    }
    // Reached only once all ten bytes are in, so a failed read changes nothing. The slots are not
    // called, so the owner is not told of the restored levels.
    st->ctrl_a = b[0];
    st->ctrl_b = b[1];
    st->data_a = b[2];
    st->data_b = b[3];
    st->ddr_a = b[4];
    st->ddr_b = b[5];
    st->ca2_state = b[6];
    st->ca2_read_strobe = b[7];
    st->cb2_state = b[8];
    st->cb2_write_strobe = b[9];
    return 0;
}
