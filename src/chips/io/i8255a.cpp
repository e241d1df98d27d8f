// PPI core: mode 0 ports, control word, dump and snapshot data.
#include "chips/io/i8255a.h"

#include "framework/core/log.h"
#include "framework/snapshot/snapshot.h"
#include "monitor/monitor.h"

namespace {

// Keeps a control word and three output latches and turns register accesses into calls of the
// owner's port slots. A stored byte goes to its latch first and reaches a set slot only if the
// port, or at least one half of port C, is an output. Reads take inputs from the get slots and
// outputs from the latches. Read, peek and dump share read_port and differ in the port number they
// pass.
constexpr uint8_t PC_LOWER_IN = 0x01;
constexpr uint8_t PB_IN = 0x02;
constexpr uint8_t PC_UPPER_IN = 0x08;
constexpr uint8_t PA_IN = 0x10;
constexpr uint8_t MODE_BITS = 0x64;

// Port C: pins for the input halves, the latch for the output halves.
uint8_t port_c_value(i8255a_state_t *st, int port)
{
    // With both halves as outputs the pins are not sampled, and the two masks below replace the
    // whole 0xff. Example: control 0x81 makes only the lower half an input, so pins 0x5a and latch
    // 0xc3 give 0xca.
    uint8_t value = (st->ppi_control & (PC_LOWER_IN | PC_UPPER_IN)) ? st->get_pc(st, port) : 0xff;
    if (!(st->ppi_control & PC_LOWER_IN)) {
        value = (uint8_t)((value & 0xf0) | (st->latch_c & 0x0f));
    }
    if (!(st->ppi_control & PC_UPPER_IN)) {
        value = (uint8_t)((value & 0x0f) | (st->latch_c & 0xf0));
    }
    return value;
}

bool pc_all_input(const i8255a_state_t *st)
{
    return (st->ppi_control & (PC_LOWER_IN | PC_UPPER_IN)) == (PC_LOWER_IN | PC_UPPER_IN);
}

void store_control(i8255a_state_t *st, uint8_t byte)
{
    if (!(byte & 0x80)) {
        // Port C bit set/reset: not emulated.
        return;
    }
    if (byte & MODE_BITS) {
        log_message(LOG_DEFAULT, "I8255A: Unsupported mode set.");
    }
    // Set before the slots run, since pc_all_input and port_c_value take the new directions from
    // it. The latches are kept, so a port turned to output drives the byte last stored to it.
    st->ppi_control = byte;
    st->set_pa(st, (byte & PA_IN) ? st->get_pa(st, 3) : st->latch_a, 3);
    st->set_pb(st, (byte & PB_IN) ? st->get_pb(st, 3) : st->latch_b, 3);
    st->set_pc(st, pc_all_input(st) ? st->get_pc(st, 3) : port_c_value(st, 3), 3);
}

uint8_t read_port(i8255a_state_t *st, unsigned int reg, int port)
{
    switch (reg) {
        case 0: return (st->ppi_control & PA_IN) ? st->get_pa(st, port) : st->latch_a;
        case 1: return (st->ppi_control & PB_IN) ? st->get_pb(st, port) : st->latch_b;
        case 2: return port_c_value(st, port);
        default: return 0xff;
    }
}

}  // namespace

void i8255a_reset(i8255a_state_t *st)
{
    // The four direction bits 0x01, 0x02, 0x08 and 0x10 together: each port starts as an input.
    // Only this function tests the slots for null.
    st->ppi_control = 0x1b;
    st->latch_a = st->latch_b = st->latch_c = 0;
    if (st->set_pa && st->get_pa) {
        st->set_pa(st, st->get_pa(st, 0), 0);
    }
    if (st->set_pb && st->get_pb) {
        st->set_pb(st, st->get_pb(st, 1), 1);
    }
    if (st->set_pc && st->get_pc) {
        st->set_pc(st, st->get_pc(st, 2), 2);
    }
}

void i8255a_store(i8255a_state_t *st, uint16_t addr, uint8_t byte)
{
    switch (addr & 3) {
        case 0:
            // Latched even while port A is an input; a later control word that makes it an output
            // sends this byte.
            st->latch_a = byte;
            if (!(st->ppi_control & PA_IN)) {
                st->set_pa(st, byte, 0);
            }
            break;
        case 1:
            st->latch_b = byte;
            if (!(st->ppi_control & PB_IN)) {
                st->set_pb(st, byte, 1);
            }
            break;
        case 2:
            st->latch_c = byte;
            if (!pc_all_input(st)) {
                st->set_pc(st, port_c_value(st, 2), 2);
            }
            break;
        default:
            store_control(st, byte);
            break;
    }
}

uint8_t i8255a_read(i8255a_state_t *st, uint16_t addr)
{
    unsigned int reg = addr & 3;
    return read_port(st, reg, (int)reg);
}

uint8_t i8255a_peek(i8255a_state_t *st, uint16_t addr)
{
    unsigned int reg = addr & 3;
    // A peek shows the control word here, while i8255a_read gives 0xff for register 3.
    if (reg == 3) {
        return st->ppi_control;
    }
    return read_port(st, reg, (int)reg + 4);
}

int i8255a_dump(i8255a_state_t *st)
{
    monitor_out("Port A: %02x\n", read_port(st, 0, 4));
    monitor_out("Port B: %02x\n", read_port(st, 1, 5));
    monitor_out("Port C: %02x\n", read_port(st, 2, 6));
    monitor_out("CONTRL: %02x\n", st->ppi_control);
    return 0;
}

int i8255a_snapshot_write_data(i8255a_state_t *st, snapshot_module_t *m)
{
    // The order A, B, C after the control byte must match i8255a_snapshot_read_data.
    const uint8_t latches[3] = {st->latch_a, st->latch_b, st->latch_c};
    if (m == nullptr || snapshot_module_write_byte(m, st->ppi_control) < 0
        || snapshot_module_write_byte_array(m, latches, 3) < 0) {
        return -1;
    }
    return 0;
}

int i8255a_snapshot_read_data(i8255a_state_t *st, snapshot_module_t *m)
{
    uint8_t control;
    uint8_t latches[3];
    if (m == nullptr || snapshot_module_read_byte(m, &control) < 0
        || snapshot_module_read_byte_array(m, latches, 3) < 0) {
        return -1;
    }
    // Reached only after both reads succeeded, so a failed load leaves the state as it was. No set
    // slot is called, so the port lines are not driven anew.
    st->ppi_control = control;
    st->latch_a = latches[0];
    st->latch_b = latches[1];
    st->latch_c = latches[2];
    return 0;
}
