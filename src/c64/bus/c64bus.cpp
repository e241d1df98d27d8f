// IEC bus lines between CIA2 port A and the drives.
#include "c64/bus/c64bus.h"

#include "c64/bus/c64cia_deps.h"
#include "cart/core/cartridge.h"

namespace {

int iec_present = 1;  // every model but the GS and the MAX has the bus
int test_buses = 0;   // buses a test puts on the machine without their cartridge

// Cartridge ids that put an IEEE-488 bus on the expansion port.
constexpr int CARTRIDGE_IEEE488 = 41;
constexpr int CARTRIDGE_IEEEFLASH64 = 75;

}  // namespace

// v = NOT (CIA2 port A output): PA3 ATN, PA4 CLK, PA5 DATA.
void iec_cpu_lines_set(uint8_t data)
{
    iec_bus.cpu_lines = (uint8_t)(((data << 1) & 0x10) | ((data << 2) & 0xc0));
}

int iec_cpu_bus_update(void)
{
    uint8_t bus = iec_bus.cpu_lines;
    for (int device = 4; device < 12; device++) {
        bus &= iec_bus.device_lines[device];
    }
    iec_bus.bus_lines = bus;
    iec_bus.device_view =
        (uint8_t)((bus >> 7) | ((bus >> 4) & 0x04) | ((iec_bus.cpu_lines << 3) & 0x80));
    return bus >> 7;
}

void iec_update_ports(void)
{
    iec_cpu_bus_update();
}

// data is the complement of a drive's port output (1 = released): bit 1
// DATA, bit 3 CLK, bit 4 the ATN acknowledge.
void iec_drive_lines_set(uint8_t data, unsigned int unit)
{
    iec_drive_output_set(unit & 3, data);
}

uint8_t iec_drive_port_read(unsigned int unit)
{
    (void)unit;
    return iec_bus.device_view;
}

iec_bus_state_t *iec_get_drive_port(void)
{
    return &iec_bus;
}

void iec_install_bus_update(void)
{
    // The IEC layer recomputes the bus with iec_cpu_bus_update(); nothing to
    // hand over while it calls this module directly.
}

void iecbus_set_present(int flag)
{
    iec_present = flag ? 1 : 0;
}

int iecbus_present(void)
{
    return iec_present;
}

int machine_available_buses(void)
{
    int buses = 1 | test_buses;
    if (cartridge_type_enabled(CARTRIDGE_IEEE488) || cartridge_type_enabled(CARTRIDGE_IEEEFLASH64)) {
        buses |= 2;
    }
    return buses;
}

void machine_available_buses_test_set(int buses)
{
    test_buses = buses;
}

void machine_drive_parallel_port_a_store(uint8_t data, unsigned int unit) {}
void machine_drive_parallel_port_b_store(uint8_t data, unsigned int unit) {}
void machine_drive_parallel_port_c_store(uint8_t data, unsigned int unit) {}
