// Serial, parallel and tape bus glue.
#include <gtest/gtest.h>

#include "c64cia_fixture.h"
#include "c64/bus/c64bus.h"
#include "c64/bus/c64cia.h"
#include "c64/bus/c64cia_internal.h"
#include "drive/core/drive.h"
#include "drive/iec/iec.h"

namespace {

struct CpuLinesCase {
    uint8_t port_a;   // CIA2 port A output
    uint8_t bus;      // the computer's bus byte
};

TEST(C64BusIec, ComputerLinesFromCia2PortA)
{
    const CpuLinesCase cases[] = {
        {0x07, 0xd0}, {0x38, 0x00}, {0x08, 0xc0}, {0x10, 0x90}, {0x20, 0x50}, {0xff, 0x00},
    };
    for (const CpuLinesCase &c : cases) {
        iec_cpu_lines_set((uint8_t)~c.port_a);
        EXPECT_EQ(iec_get_drive_port()->cpu_lines, c.bus) << std::hex << int(c.port_a);
    }
}

struct AckCase {
    uint8_t cpu_atn;      // the computer's ATN bit (bit 4 of its bus byte)
    uint8_t drive;        // the unit's value
    uint8_t data_bit;     // DATA on the unit's bus byte
};

TEST(C64BusIec, DriveDataFollowsTheAtnAcknowledge)
{
    const AckCase cases[] = {
        // bit 1 set (DATA released) but bit 4 of NOT value equals ATN: held low
        {0x10, 0x02, 0x00},
        {0x00, 0x12, 0x00},
        // they differ: DATA follows bit 1
        {0x10, 0x12, 0x80},
        {0x00, 0x02, 0x80},
        {0x10, 0x10, 0x00},
    };
    for (const AckCase &c : cases) {
        iec_bus_init();
        iec_get_drive_port()->cpu_lines = (uint8_t)(0xc0 | c.cpu_atn);
        iec_drive_lines_set(c.drive, 0);
        EXPECT_EQ(iec_get_drive_port()->device_lines[8] & 0x80, c.data_bit)
            << "atn " << int(c.cpu_atn) << " value " << std::hex << int(c.drive);
    }
}

TEST(C64BusIec, OnlyDevices4To11TakePart)
{
    for (int device = 0; device < 16; device++) {
        iec_bus_init();
        iec_cpu_lines_set(0xff);   // the computer releases everything
        iec_get_drive_port()->device_lines[device] = 0x40;   // this device pulls DATA
        int data = iec_cpu_bus_update();
        EXPECT_EQ(data, (device >= 4 && device <= 11) ? 0 : 1) << device;
    }
    iec_bus_init();
    iec_cpu_lines_set(0xff);
    iec_cpu_bus_update();
    EXPECT_EQ(iec_get_drive_port()->device_view, 0x85);
}

TEST(C64BusBurst, ModeAboveTwoIsRefused)
{
    ASSERT_EQ(burstmod_set(1), 0);
    EXPECT_EQ(burstmod_set(3), -1);
    EXPECT_EQ(burstmod_get(), 1);
    ASSERT_EQ(burstmod_set(0), 0);
}

class C64BusCables : public C64CiaFixture {
protected:
    void SetUp() override
    {
        C64CiaFixture::SetUp();
        for (int i = 0; i < NUM_DISK_UNITS; i++) {
            saved[i] = drive_unit_context[i];
            units[i] = drive_unit_context_t{};
            units[i].unit_index = i;
            units[i].type = 1541;
            drive_unit_context[i] = &units[i];
        }
    }
    void TearDown() override
    {
        for (int i = 0; i < NUM_DISK_UNITS; i++) {
            drive_unit_context[i] = saved[i];
        }
        C64CiaFixture::TearDown();
    }
    bool cia2_flag()
    {
        run(3);
        return (cia2_read(0xdd0d) & 0x10) != 0;
    }
    drive_unit_context_t units[NUM_DISK_UNITS];
    drive_unit_context_t *saved[NUM_DISK_UNITS];
};

TEST_F(C64BusCables, ComputerReadsTheAndOfBothDrivesAndItsOwnByte)
{
    for (int i : {0, 1}) {
        units[i].enabled = 1;
        units[i].parallel_cable = PARALLEL_CABLE_STANDARD;
    }
    parallel_cable_cpu_write(PARALLEL_CABLE_STANDARD, 0xf7);
    parallel_cable_drive_write(PARALLEL_CABLE_STANDARD, 0xfe, 0, 0);
    parallel_cable_drive_write(PARALLEL_CABLE_STANDARD, 0x7f, 0, 1);
    EXPECT_EQ(parallel_cable_cpu_read(PARALLEL_CABLE_STANDARD, 0xff), 0x76);
    // A disabled unit does not take part.
    units[1].enabled = 0;
    EXPECT_EQ(parallel_cable_cpu_read(PARALLEL_CABLE_STANDARD, 0xff), 0xf6);
    EXPECT_EQ(parallel_cable_drive_read(PARALLEL_CABLE_STANDARD, 0), 0xf6);
}

TEST_F(C64BusCables, DriveStrobeReachesCia2Flag)
{
    units[0].enabled = 1;
    units[0].parallel_cable = PARALLEL_CABLE_STANDARD;
    parallel_cable_cpu_write(PARALLEL_CABLE_STANDARD, 0xff);
    parallel_cable_drive_write(PARALLEL_CABLE_STANDARD, 0x55, 0, 0);
    EXPECT_FALSE(cia2_flag());
    parallel_cable_drive_write(PARALLEL_CABLE_STANDARD, 0x11, 2, 0);   // strobe only
    EXPECT_TRUE(cia2_flag());
    EXPECT_EQ(parallel_cable_cpu_read(PARALLEL_CABLE_STANDARD, 0xff), 0x55);
    parallel_cable_drive_write(PARALLEL_CABLE_STANDARD, 0x22, 1, 0);   // write and strobe
    EXPECT_TRUE(cia2_flag());
    EXPECT_EQ(parallel_cable_cpu_read(PARALLEL_CABLE_STANDARD, 0xff), 0x22);
}

TEST_F(C64BusCables, Formel64CableNeitherStrobesNorWritesOnStrobeOnly)
{
    units[0].enabled = 1;
    units[0].parallel_cable = PARALLEL_CABLE_FORMEL64;
    parallel_cable_cpu_write(PARALLEL_CABLE_FORMEL64, 0xff);
    parallel_cable_cpu_write(PARALLEL_CABLE_STANDARD, 0xff);
    parallel_cable_drive_write(PARALLEL_CABLE_FORMEL64, 0x0f, 0, 0);
    parallel_cable_drive_write(PARALLEL_CABLE_FORMEL64, 0x00, 2, 0);
    EXPECT_FALSE(cia2_flag());
    EXPECT_EQ(parallel_cable_cpu_read(PARALLEL_CABLE_FORMEL64, 0xff), 0x0f);
    // The standard cable's port is a different one.
    EXPECT_EQ(parallel_cable_cpu_read(PARALLEL_CABLE_STANDARD, 0xff), 0xff);
}

TEST_F(C64BusCables, TapeFluxOnlyOnPort0)
{
    machine_trigger_flux_change(1, 1);
    run(3);
    EXPECT_EQ(cia1_read(0xdc0d) & 0x10, 0);
    machine_trigger_flux_change(0, 0);
    run(3);
    EXPECT_EQ(cia1_read(0xdc0d) & 0x10, 0x10);
    machine_set_tape_read_in(0, 0);
    run(3);
    EXPECT_EQ(cia1_read(0xdc0d) & 0x10, 0);
}

struct PortACase {
    uint8_t pra, ddra, iec;
    uint8_t pa2, pa3;   // what the user-port device answers (0xff = no device)
    uint8_t result;
};

uint8_t pa2_answer = 0xff;
uint8_t pa3_answer = 0xff;
uint8_t read_pa2(uint8_t orig) { return pa2_answer == 0xff ? orig : pa2_answer; }
uint8_t read_pa3(uint8_t orig) { return pa3_answer == 0xff ? orig : pa3_answer; }

TEST(C64Cia2PortA, CombinesPortIecAndUserPort)
{
    const PortACase cases[] = {
        {0x3f, 0x3f, 0xc0, 0xff, 0xff, 0xff},   // outputs high, bus released
        {0x00, 0x3f, 0x00, 0xff, 0xff, 0x00},
        {0x00, 0x3f, 0x40, 0xff, 0xff, 0x40},   // CLK in
        {0x00, 0x00, 0x00, 0xff, 0xff, 0x3f},   // all inputs read high
        // The device pulls PA2; its answer is also PA3's idle value.
        {0x00, 0x00, 0x00, 0x00, 0xff, 0x33},
        {0x00, 0x00, 0x00, 0xff, 0x00, 0x37},   // the device pulls PA3
        {0x00, 0x04, 0x00, 0x00, 0xff, 0x3b},   // PA2 is an output at 0; PA2 answer unused
    };
    for (const PortACase &c : cases) {
        pa2_answer = c.pa2;
        pa3_answer = c.pa3;
        EXPECT_EQ(cia2_combine_port_a(c.pra, c.ddra, c.iec, 1, read_pa2, read_pa3), c.result)
            << std::hex << int(c.pra) << " " << int(c.ddra);
    }
    pa2_answer = pa3_answer = 0xff;
}

}  // namespace
