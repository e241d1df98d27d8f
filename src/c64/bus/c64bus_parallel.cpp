// Parallel drive cables between the user port (or a cartridge) and the drives.
#include "c64/bus/c64bus.h"

#include "c64/bus/c64cia.h"
#include "c64/bus/c64cia_deps.h"
#include "c64/cpu/maincpu.h"
#include "chips/io/cia.h"

namespace {

// Models each parallel cable as a wired AND: the computer and the drives each hold the byte they
// put out, and a read combines them, so a 0 bit from one side pulls the line low and 0xff releases
// all lines. cable_port splits the kinds over two independent cables. CPU reads, writes and pulses
// first run the attached drives up to the CPU clock. The user-port device at the end maps its
// callbacks to the standard cable.
uint8_t drive_byte[NUM_DISK_UNITS] = {0xff, 0xff, 0xff, 0xff};
uint8_t cpu_byte[2] = {0xff, 0xff};

// Kinds 0, 1, 2 and 4 share cable port 0; the Formel 64 cable is port 1.
int cable_port(int kind)
{
    return kind == PARALLEL_CABLE_FORMEL64 ? 1 : 0;
}

drive_unit_context_t *enabled_unit(unsigned int i)
{
    drive_unit_context_t *unit = drive_unit_context[i];
    return (unit != nullptr && unit->enabled) ? unit : nullptr;
}

// An enabled unit with a cable on the same port as kind.
drive_unit_context_t *unit_on_port(unsigned int i, int kind)
{
    drive_unit_context_t *unit = enabled_unit(i);
    // A unit with the DD3 cable is found for the standard kind too, as both map to port 0.
    // PARALLEL_CABLE_NONE needs its own test because it also maps to port 0.
    if (unit == nullptr || unit->parallel_cable == PARALLEL_CABLE_NONE
        || cable_port(unit->parallel_cable) != cable_port(kind)) {
        return nullptr;
    }
    return unit;
}

uint8_t cable_value(int kind)
{
    // With a CPU byte of 0xf0 and one attached drive holding 0x3c, the cable reads 0x30; a unit on
    // the other port has no effect.
    uint8_t b = cpu_byte[cable_port(kind)];
    for (unsigned int i = 0; i < NUM_DISK_UNITS; i++) {
        if (unit_on_port(i, kind)) {
            b &= drive_byte[i];
        }
    }
    return b;
}

}  // namespace

void parallel_cable_cpu_execute(int kind)
{
    for (unsigned int i = 0; i < NUM_DISK_UNITS; i++) {
        drive_unit_context_t *unit = unit_on_port(i, kind);
        if (unit) {
            drive_cpu_execute_one(unit, maincpu_clock);
        }
    }
}

uint8_t parallel_cable_cpu_read(int kind, uint8_t data)
{
    parallel_cable_cpu_execute(kind);
    return data & cable_value(kind);
}

void parallel_cable_cpu_write(int kind, uint8_t data)
{
    parallel_cable_cpu_execute(kind);
    cpu_byte[cable_port(kind)] = data;
}

void parallel_cable_cpu_undump(int kind, uint8_t data)
{
    // Unlike parallel_cable_cpu_write, this puts the byte back without running the drives.
    cpu_byte[cable_port(kind)] = data;
}

void parallel_cable_cpu_pulse(int kind)
{
    parallel_cable_cpu_execute(kind);
    for (unsigned int i = 0; i < NUM_DISK_UNITS; i++) {
        drive_unit_context_t *unit = enabled_unit(i);
        if (unit == nullptr) {
            continue;
        }
        switch (unit->parallel_cable) {
            case PARALLEL_CABLE_NONE:
            case PARALLEL_CABLE_KIND4:
                break;
            case PARALLEL_CABLE_DD3:
                dolphindos3_parallel_cable_strobe(unit);
                break;
            case PARALLEL_CABLE_FORMEL64:
                if (unit->via1) {
                    viacore_signal(unit->via1, C64BUS_VIA_CB1, 0);
                }
                break;
            // On the remaining kinds, a 1570, 1571 or 1573 takes the handshake on the FLAG input
            // of its CIA, other types on CB1 of via1.
            default:
                if (unit->type == 1570 || unit->type == 1571 || unit->type == 1573) {
                    if (unit->cia_1571) {
                        ciacore_set_flag(unit->cia_1571);
                    }
                } else if (unit->via1) {
                    viacore_signal(unit->via1, C64BUS_VIA_CB1, 0);
                }
                break;
        }
    }
}

void parallel_cable_drive_write(int kind, uint8_t data, int handshake, unsigned int unit)
{
    // Handshake 0 only stores the byte, 1 stores it and sets the CIA2 flag, and 2 only sets the
    // flag. The Formel 64 cable never sets it.
    if (kind != PARALLEL_CABLE_FORMEL64 && (handshake == 1 || handshake == 2)) {
        cia2_set_flag();
    }
    if ((handshake == 0 || handshake == 1) && unit < NUM_DISK_UNITS) {
        drive_byte[unit] = data;
    }
}

uint8_t parallel_cable_drive_read(int kind, int handshake)
{
    if (handshake && kind != PARALLEL_CABLE_FORMEL64) {
        cia2_set_flag();
    }
    return cable_value(kind);
}

namespace {

int userport_cable_enable(int value)
{
    return 0;
}

uint8_t userport_cable_read_pbx(uint8_t orig)
{
    return parallel_cable_cpu_read(PARALLEL_CABLE_STANDARD, orig);
}

void userport_cable_store_pbx(uint8_t data, int pulse)
{
    // A pulse sends only the handshake and ignores data. Otherwise the drives run first, so they
    // see the old byte up to this clock before the new one replaces it.
    if (pulse) {
        parallel_cable_cpu_pulse(PARALLEL_CABLE_STANDARD);
    } else {
        parallel_cable_cpu_execute(PARALLEL_CABLE_STANDARD);
        cpu_byte[0] = data;
    }
}

constexpr int USERPORT_DEVICE_PARALLEL_CABLE = 21;
constexpr int USERPORT_DEVICE_TYPE_DRIVE_PAR_CABLE = 3;

userport_device_t parallel_cable_device = {
    "Userport parallel drive cable", 0, USERPORT_DEVICE_TYPE_DRIVE_PAR_CABLE,
    userport_cable_enable, userport_cable_read_pbx, userport_cable_store_pbx,
    nullptr, nullptr, nullptr, nullptr, 0,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr
};

}  // namespace

int parallel_cable_userport_register(void)
{
    return userport_device_register(USERPORT_DEVICE_PARALLEL_CABLE, &parallel_cable_device);
}
