// The CMD parallel bus with the test as the RAMLink: the wired AND of the
// sides that take part, and the drives' strobe acknowledge.
#include <gtest/gtest.h>

#include <cstdint>

#include "drive/cmd/cmdbus.h"
#include "drive/core/drive.h"

namespace {

class CmdBusTest : public ::testing::Test {
protected:
    drive_unit_context_t units[2]{};
    drive_unit_context_t *saved[NUM_DISK_UNITS];
    uint8_t port_b = 0xe0;  // the RAMLink's port B: bit 5 the strobe, high

    void SetUp() override
    {
        for (unsigned int i = 0; i < NUM_DISK_UNITS; ++i) {
            saved[i] = drive_unit_context[i];
            drive_unit_context[i] = nullptr;
        }
        cmdbus = cmdbus_state_t{};
        for (unsigned int i = 0; i < 2; ++i) {
            units[i].unit_index = i;
            units[i].type = DRIVE_TYPE_CMDHD;
            drive_unit_context[i] = &units[i];
            cmdbus_drive_present(i, 1);
            cmdbus_drive_release(i);
        }
        units[0].parallel_cable = 1;  // unit 9 has no cable
    }

    void TearDown() override
    {
        for (unsigned int i = 0; i < 2; ++i) {
            cmdbus_drive_present(i, 0);
        }
        for (unsigned int i = 0; i < NUM_DISK_UNITS; ++i) {
            drive_unit_context[i] = saved[i];
        }
    }

    // The RAMLink writes its port B and updates the bus.
    void ramlink_port_b(uint8_t value)
    {
        bool was_low = !(port_b & 0x20);
        port_b = value;
        cmdbus.cpu_handshake = (uint8_t)(value | 0x1f);
        cmdbus_cpu_strobe(!(value & 0x20), was_low);
        cmdbus_update();
    }

    void strobe(bool low)
    {
        ramlink_port_b(low ? 0xc0 : 0xe0);
    }

    // A drive writes its port C and updates the bus.
    void drive_port_c(unsigned int u, uint8_t value)
    {
        cmdbus_drive_set_pc(u, value);
        cmdbus_update();
    }

    int ack_line() const
    {
        return (cmdbus.bus_handshake >> 7) & 1;
    }
};

TEST_F(CmdBusTest, NobodyOnTheBusReadsReleasedLines)
{
    cmdbus = cmdbus_state_t{};
    cmdbus_update();
    EXPECT_EQ(cmdbus.bus_handshake, 0xff);
    EXPECT_EQ(cmdbus.bus_data, 0xff);
}

TEST_F(CmdBusTest, TheBusIsTheAndOfTheSidesWithACable)
{
    cmdbus.cpu_data = 0xf3;
    ramlink_port_b(0xe0);
    cmdbus.drive_data[0] = 0x3f;
    drive_port_c(0, 0x40);       // port C bit 5 low → handshake bit 4 low
    EXPECT_EQ(cmdbus.bus_data, 0x33);
    EXPECT_EQ(cmdbus.bus_handshake & 0x10, 0);
    // Unit 9 takes part but has no cable: it changes neither byte.
    cmdbus.drive_data[1] = 0x00;
    drive_port_c(1, 0x00);
    EXPECT_EQ(cmdbus.drive_handshake[1] & 1, 1);
    EXPECT_EQ(cmdbus.bus_data, 0x33);
    EXPECT_EQ(cmdbus.bus_handshake & 0x40, 0x40);
}

TEST_F(CmdBusTest, AcknowledgeFollowsTheStrobe)
{
    ramlink_port_b(0xe0);
    drive_port_c(0, 0xe0);  // armed
    drive_port_c(1, 0xe0);
    struct Step {
        const char *what;
        int strobe;      // -1: leave it
        int port_c;      // -1: leave it
        int ack;         // the bus's acknowledge line
        int unit9_ack;   // unit 9's own handshake bit 7 (no cable)
    };
    const Step steps[] = {
        {"armed, strobe high", -1, -1, 1, 1},
        {"strobe falls", 1, -1, 0, 0},
        {"strobe rises", 0, -1, 1, 1},
        {"second falling edge", 1, -1, 0, 0},
        {"port C bit 7 cleared", -1, 0x60, 0, 0},
        {"armed while the strobe is low: no edge", -1, 0xe0, 1, 0},
        {"strobe rises", 0, -1, 1, 1},
        {"strobe falls again", 1, -1, 0, 0},
    };
    for (const Step &s : steps) {
        if (s.strobe >= 0) {
            strobe(s.strobe != 0);
        }
        if (s.port_c >= 0) {
            drive_port_c(0, (uint8_t)s.port_c);
        }
        EXPECT_EQ(ack_line(), s.ack) << s.what;
        EXPECT_EQ((cmdbus.drive_handshake[1] >> 7) & 1, s.unit9_ack) << s.what;
    }
}

}  // namespace
