// The drive CIAs: the 1581's device-number jumpers, disk-change and
// write-protect inputs, its LED and IEC outputs, the 1571's inputs without a
// cable, the 1573's cut-down MOS5710, and the bus value the windows leave.
#include <gtest/gtest.h>

#include <vector>

#include "chips/io/cia.h"
#include "drive/iec/ciad.h"
#include "drive/core/drive.h"
#include "drive/iec/iec.h"
#include "framework/core/alarm.h"
#include "framework/core/interrupt.h"

namespace {

struct Calls {
    int side = -1, motor = -1, disk_change = 0;
} calls;

class DriveCiaTest : public ::testing::Test {
protected:
    uint64_t clock = 100;
    uint32_t opcode_info = 0;
    int rmw = 0;
    uint8_t bus_value = 0;
    drive_unit_context_t unit{};
    drive_t drive{};
    alarm_context_t *alarms = nullptr;
    interrupt_status_t *irq = nullptr;

    void SetUp() override
    {
        calls = Calls{};
        unit.unit_index = 2;  // unit 10
        unit.clock = &clock;
        unit.drives[0] = &drive;
        drive.unit = &unit;
        alarms = alarm_context_new("Drive2");
        irq = interrupt_status_new();
        interrupt_status_init(irq, &opcode_info);
        const ciad1581_hooks_t hooks = {
            [](unsigned int, int side) { calls.side = side; },
            [](unsigned int, int on) { calls.motor = on; },
            [](unsigned int) { return calls.disk_change; }};
        ciad1581_set_hooks(&hooks);
        cia1571_setup_context(&unit);
        cia1581_setup_context(&unit);
        cia1571_init(&unit, alarms, irq, &bus_value, &rmw);
        cia1581_init(&unit, alarms, irq, &bus_value, &rmw);
        ciacore_reset(unit.cia_1571);
        ciacore_reset(unit.cia_1581);
    }

    void TearDown() override
    {
        cia1571_shutdown(&unit);
        cia1581_shutdown(&unit);
        ciad1581_set_hooks(nullptr);
        alarm_context_destroy(alarms);
        interrupt_status_destroy(irq);
    }
};

TEST_F(DriveCiaTest, The1581PortAShowsJumpersAndDiskChange)
{
    cia1581_store(&unit, CIA_DDRA, 0x00);
    EXPECT_EQ(cia1581_read(&unit, CIA_PRA) & 0x18, 2 * 8);  // unit index 2
    EXPECT_EQ(cia1581_read(&unit, CIA_PRA) & 0x80, 0x80);
    calls.disk_change = 1;
    EXPECT_EQ(cia1581_read(&unit, CIA_PRA) & 0x80, 0);
    EXPECT_EQ(bus_value, cia1581_peek(&unit, CIA_PRA));
    // Bit 7 an output: the register stands in for the input.
    cia1581_store(&unit, CIA_DDRA, 0x80);
    cia1581_store(&unit, CIA_PRA, 0x80);
    EXPECT_EQ(cia1581_read(&unit, CIA_PRA) & 0x80, 0x80);
}

TEST_F(DriveCiaTest, The1581PortADrivesSideMotorAndLed)
{
    EXPECT_EQ(drive.led_status, 1u);  // reset lights the LED
    cia1581_store(&unit, CIA_DDRA, 0x65);
    cia1581_store(&unit, CIA_PRA, 0x01);  // side 0, motor on, LED off
    EXPECT_EQ(calls.side, 0);
    EXPECT_EQ(calls.motor, 1);
    EXPECT_EQ(drive.led_status, 0u);
    drive.led_active_ticks = 0;
    cia1581_store(&unit, CIA_PRA, 0x44);  // side 1, motor off, LED on
    EXPECT_EQ(calls.side, 1);
    EXPECT_EQ(calls.motor, 0);
    EXPECT_EQ(drive.led_status, 1u);
    clock += 500;
    cia1581_store(&unit, CIA_PRA, 0x04);
    EXPECT_EQ(drive.led_active_ticks, 500u);
    EXPECT_EQ(drive.led_last_change_clk, clock);
}

TEST_F(DriveCiaTest, The1581PortBWriteProtectAndLines)
{
    cia1581_store(&unit, CIA_DDRB, 0x3A);
    drive.read_only = 1;
    EXPECT_EQ(cia1581_read(&unit, CIA_PRB) & 0x40, 0);
    drive.read_only = 0;
    EXPECT_EQ(cia1581_read(&unit, CIA_PRB) & 0x40, 0x40);
    // The inputs show the bus as the unit sees it, 1 while a line is low.
    const uint8_t view = iec_bus_device_view();
    EXPECT_EQ(cia1581_read(&unit, CIA_PRB) & 0x85, (view & 0x85) ^ 0x85);
    cia1581_store(&unit, CIA_PRB, 0x02);
    EXPECT_EQ(iec_bus.device_output[8 + 2] & 0x1A, 0x18);  // NOT port B: CLK out, ATN ack
    // The same byte again leaves the lines alone.
    iec_bus.device_output[8 + 2] = 0x55;
    cia1581_store(&unit, CIA_PRB, 0x02);
    EXPECT_EQ(iec_bus.device_output[8 + 2], 0x55);
    cia1581_store(&unit, CIA_PRB, 0x00);  // DATA, CLK and the acknowledge all pulled
    EXPECT_EQ(iec_bus.device_output[8 + 2] & 0x1A, 0x1A);
    iec_drive_port_default(2);
    EXPECT_EQ(cia1581_read(&unit, CIA_PRB) & 0x1A, 0x00);
}

TEST_F(DriveCiaTest, The1571PortsWithoutACable)
{
    unit.parallel_cable = 0;
    cia1571_store(&unit, CIA_DDRB, 0x0F);
    cia1571_store(&unit, CIA_PRB, 0x05);
    EXPECT_EQ(cia1571_read(&unit, CIA_PRB), 0xF5);
    cia1571_store(&unit, CIA_DDRA, 0xF0);
    cia1571_store(&unit, CIA_PRA, 0x30);
    EXPECT_EQ(cia1571_read(&unit, CIA_PRA), 0x3F);
    EXPECT_EQ(bus_value, 0x3F);
}

TEST_F(DriveCiaTest, The1573HasOnlyPartOfACia)
{
    mos5710_store(&unit, 0x400D, 0x81);
    EXPECT_EQ(unit.cia_1571->regs[CIA_ICR] & 0x7F, 0);  // only the serial port can
    mos5710_store(&unit, 0x400D, 0x88);
    EXPECT_EQ(unit.cia_1571->regs[CIA_ICR] & 0x7F, 0x08);
    mos5710_store(&unit, 0x400E, 0xFF);
    EXPECT_EQ(unit.cia_1571->regs[CIA_CRA], 0x41);
    EXPECT_EQ(bus_value, 0xFF);
    mos5710_store(&unit, 0x4010, 0x12);  // the upper half is not there
    EXPECT_EQ(bus_value, 0xFF);
    bus_value = 0x77;
    EXPECT_EQ(mos5710_read(&unit, 0x4000), 0xFF);
    EXPECT_EQ(bus_value, 0x77);
    for (uint16_t a = 0x4010; a < 0x4020; ++a) {
        EXPECT_EQ(mos5710_read(&unit, a), 0);
        EXPECT_EQ(mos5710_peek(&unit, a), 0);
    }
    EXPECT_EQ(bus_value, 0);
}

}  // namespace
