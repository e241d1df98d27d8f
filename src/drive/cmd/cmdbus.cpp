// The CMD parallel bus.
#include "drive/cmd/cmdbus.h"

#include "drive/core/drive.h"

// Models a shared bus on which a low bit from any participant wins, by combining the CPU's and the
// drives' values with AND. Each drive's port C and strobe latch determine the acknowledge in bit 7
// of its handshake. The strobe and port calls change only the drive's own handshake, so
// cmdbus_update must run afterwards before the bus values show it.
cmdbus_state_t cmdbus;

namespace {

struct drive_side_t {
    bool present = false;
    uint8_t port_c = 0xff;
    uint8_t strobe_latch = 0;
};
drive_side_t sides[NUM_DISK_UNITS];

// Port C bit 7 clear holds the acknowledge low and forgets the latch; set,
// a falling strobe latches, and the line is low while latched and the
// strobe stays low.
void acknowledge(unsigned int u, bool strobe_low, bool falling_edge)
{
    drive_side_t &d = sides[u];
    uint8_t &hs = cmdbus.drive_handshake[u];
    if (!(d.port_c & 0x80)) {
        d.strobe_latch = 0;
        hs &= 0x7f;
        return;
    }
    if (falling_edge) {
        d.strobe_latch = 1;
    }
    bool low = d.strobe_latch && strobe_low;
    hs = low ? (uint8_t)(hs & 0x7f) : (uint8_t)(hs | 0x80);
}

}  // namespace

void cmdbus_update(void)
{
    // Bit 0 of a handshake says whether its side takes part. An absent CPU contributes 0xff, which
    // leaves the AND unchanged.
    if (cmdbus.cpu_handshake & 1) {
        cmdbus.bus_handshake = cmdbus.cpu_handshake;
        cmdbus.bus_data = cmdbus.cpu_data;
    } else {
        cmdbus.bus_handshake = 0xff;
        cmdbus.bus_data = 0xff;
    }
    for (unsigned int u = 0; u < NUM_DISK_UNITS; ++u) {
        drive_unit_context_t *unit = drive_unit_context[u];
        if ((cmdbus.drive_handshake[u] & 1) && unit != nullptr && unit->parallel_cable != 0) {
            cmdbus.bus_handshake &= cmdbus.drive_handshake[u];
            cmdbus.bus_data &= cmdbus.drive_data[u];
        }
    }
}

void cmdbus_cpu_strobe(int now_low, int was_low)
{
    for (unsigned int u = 0; u < NUM_DISK_UNITS; ++u) {
        drive_unit_context_t *unit = drive_unit_context[u];
        if (unit != nullptr && unit->type == DRIVE_TYPE_CMDHD && sides[u].present) {
            acknowledge(u, now_low != 0, now_low && !was_low);
        }
    }
}

void cmdbus_drive_present(unsigned int unit_index, int present)
{
    sides[unit_index & 3].present = present != 0;
}

void cmdbus_drive_set_pc(unsigned int unit_index, uint8_t port_c)
{
    unsigned int u = unit_index & 3;
    sides[u].port_c = port_c;
    uint8_t &hs = cmdbus.drive_handshake[u];
    // Bits 7 and 5 are kept, port bit 6 goes to bit 6 and port bit 5 to bit 4; the low bits are
    // set, which also makes the drive take part. Port 0x20 on 0xff gives 0xbf.
    hs = (uint8_t)((hs & 0xa0) | ((port_c & 0x40) ? 0x40 : 0) | ((port_c & 0x20) ? 0x10 : 0) | 0x0f);
    // The strobe level is that of the last update. Without an edge this call can release or clear
    // the latch's effect but not set the latch.
    acknowledge(u, !(cmdbus.bus_handshake & 0x20), false);
}

uint8_t cmdbus_drive_latch(unsigned int unit_index)
{
    return sides[unit_index & 3].strobe_latch;
}

void cmdbus_drive_restore(unsigned int unit_index, uint8_t port_c, uint8_t latch)
{
    sides[unit_index & 3].port_c = port_c;
    sides[unit_index & 3].strobe_latch = latch ? 1 : 0;
}

void cmdbus_drive_release(unsigned int unit_index)
{
    // All ones pull no line low, so the drive no longer affects the bus.
    cmdbus.drive_handshake[unit_index & 3] = 0xff;
    cmdbus.drive_data[unit_index & 3] = 0xff;
}
