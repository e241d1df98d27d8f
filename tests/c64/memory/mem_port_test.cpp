// The 6510 on-chip port: direction and data registers, the pins they give,
// the tape sense input, the bus byte left in RAM $00/$01 and the fading of
// the unconnected bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "c64/bus/c64export.h"
#include "c64/memory/c64mem_deps.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "mem_test_support.h"

using namespace mem_test;

namespace {

class CpuPortTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved_clock = maincpu_clock;
        maincpu_clock = 1000;
        build_memory(0);
    }
    void TearDown() override
    {
        mem_set_tape_sense(0);
        build_memory(0);
        maincpu_clock = saved_clock;
    }
    uint64_t saved_clock = 0;
};

TEST_F(CpuPortTest, AfterResetAllBitsAreInputsAndConfigIs7)
{
    EXPECT_EQ(mem_read(0x0000), 0x00);
    EXPECT_EQ(mem_read(0x0001), 0x17);  // pull-ups on 0-2 and 4, motor input reads 0
    EXPECT_EQ(mem_get_config(), 7);
    EXPECT_EQ(mem_read(0xa000), BASIC_BYTE);
    EXPECT_EQ(mem_read(0xe000), KERNAL_BYTE);
    EXPECT_EQ(_mem_read_tab_ptr[0xd0], mem_get_read_tab(7, 0xd0));
}

struct PortCase {
    uint8_t direction;
    uint8_t data;
    uint8_t reads;  // what $01 reads
    int config;
};

// Bits 6 and 7 are left as inputs or written low so they read 0 without fading.
const PortCase port_cases[] = {
    { 0x2f, 0x37, 0x37, 7 },  // the KERNAL's usual set-up
    { 0x2f, 0x30, 0x30, 0 },  // all RAM
    { 0x2f, 0x35, 0x35, 5 },  // I/O only
    { 0x2f, 0x36, 0x36, 6 },
    { 0x2f, 0x33, 0x33, 3 },  // character ROM, BASIC, KERNAL
    { 0x2f, 0x17, 0x17, 7 },  // motor bit driven low
    { 0x07, 0x05, 0x15, 5 },  // bit 4 pulled up, bit 5 input reads 0
    { 0x00, 0x00, 0x17, 7 },  // inputs count as 1 for the PLA
    { 0x01, 0x00, 0x16, 6 },  // only LORAM driven low
    { 0xff, 0x00, 0x00, 0 },  // everything an output, driven low
    { 0xff, 0x3f, 0x3f, 7 },
};

TEST(CpuPort, DirectionAndDataGivePinsAndConfiguration)
{
    for (const PortCase &c : port_cases) {
        build_memory(0);
        mem_store(0x0000, c.direction);
        mem_store(0x0001, c.data);
        EXPECT_EQ(mem_read(0x0000), c.direction);
        EXPECT_EQ(mem_read(0x0001), c.reads)
            << "direction $" << std::hex << +c.direction << " data $" << +c.data;
        EXPECT_EQ(mem_get_config(), c.config)
            << "direction $" << std::hex << +c.direction << " data $" << +c.data;
    }
    build_memory(0);
}

TEST(CpuPort, ConfigurationFollowsTheCartridgeLines)
{
    build_memory(0);
    mem_store(0x0000, 0x2f);
    mem_store(0x0001, 0x37);
    const struct { int exrom, game, config; } lines[] = {
        { 0, 0, 7 }, { 1, 0, 15 }, { 0, 1, 23 }, { 1, 1, 31 },
    };
    for (const auto &l : lines) {
        export_lines.exrom = (uint8_t)l.exrom;
        export_lines.game = (uint8_t)l.game;
        mem_pla_config_changed();
        EXPECT_EQ(mem_get_config(), l.config);
    }
    build_memory(0);
    EXPECT_EQ(mem_get_config(), 7);  // the build clears the lines
}

TEST_F(CpuPortTest, InputBitReadsItsLastDrivenLevel)
{
    mem_store(0x0000, 0x08);
    mem_store(0x0001, 0x08);  // bit 3 driven high
    mem_store(0x0000, 0x00);  // and released
    EXPECT_EQ(mem_read(0x0001) & 0x08, 0x08);
    maincpu_clock += 5000000;  // on this board bits 3-5 never fade
    EXPECT_EQ(mem_read(0x0001) & 0x08, 0x08);
}

TEST_F(CpuPortTest, WritingThePortStoresTheVicBusByteInRam)
{
    mem_ram[0] = 0x00;
    mem_ram[1] = 0x00;
    mem_store(0x0000, 0x2f);
    mem_store(0x0001, 0x37);
    EXPECT_EQ(mem_ram_read(0x0000), vicii_phi1_bus_byte());
    EXPECT_EQ(mem_ram_read(0x0001), vicii_phi1_bus_byte());
    EXPECT_EQ(mem_read(0x0000), 0x2f);

    // Other zero-page addresses are plain RAM.
    mem_store(0x0002, 0x44);
    EXPECT_EQ(mem_ram[2], 0x44);
    EXPECT_EQ(mem_read(0x0002), 0x44);

    // The same with the VIC-II looking at another bank.
    mem_set_vbank(2);
    mem_store(0x0001, 0x36);
    EXPECT_EQ(mem_ram_read(0x0001), vicii_phi1_bus_byte());
    mem_store(0x00ff, 0x45);
    EXPECT_EQ(mem_ram[0xff], 0x45);
    mem_set_vbank(0);
}

TEST_F(CpuPortTest, TapeSenseHoldsBit4LowWhileItIsAnInput)
{
    mem_store(0x0000, 0x2f);
    mem_store(0x0001, 0x37);
    EXPECT_EQ(mem_read(0x0001) & 0x10, 0x10);
    mem_set_tape_sense(1);
    EXPECT_EQ(mem_read(0x0001) & 0x10, 0x00);
    mem_store(0x0000, 0x3f);  // bit 4 now an output driven high
    EXPECT_EQ(mem_read(0x0001) & 0x10, 0x10);
    mem_store(0x0000, 0x2f);
    mem_set_tape_sense(0);
    EXPECT_EQ(mem_read(0x0001) & 0x10, 0x10);
}

TEST_F(CpuPortTest, Bit7KeepsItsChargeFor350000To420000Cycles)
{
    mem_store(0x0000, 0xaf);
    mem_store(0x0001, 0xb7);  // bit 7 driven high
    uint64_t released = maincpu_clock;
    mem_store(0x0000, 0x2f);  // bit 7 becomes an input
    EXPECT_EQ(mem_read(0x0001) & 0x80, 0x80);
    maincpu_clock = released + 350000;
    EXPECT_EQ(mem_read(0x0001) & 0x80, 0x80);
    maincpu_clock = released + 420001;
    // The monitor's peek sees the same, without touching the port.
    EXPECT_EQ(mem_bank_peek(0, 0x0001, nullptr) & 0x80, 0x00);
    EXPECT_EQ(pport.fade_active[CPU_PORT_FADE_INDEX(7)], 1);
    EXPECT_EQ(mem_read(0x0001) & 0x80, 0x00);
    EXPECT_EQ(pport.fade_active[CPU_PORT_FADE_INDEX(7)], 0);
    // Once lost it stays lost.
    maincpu_clock = released + 420002;
    EXPECT_EQ(mem_read(0x0001) & 0x80, 0x00);
}

TEST_F(CpuPortTest, Bit6ReleasedLowReadsLow)
{
    mem_store(0x0000, 0x6f);
    mem_store(0x0001, 0x37);  // bit 6 driven low
    mem_store(0x0000, 0x2f);
    EXPECT_EQ(mem_read(0x0001) & 0x40, 0x00);
}

TEST_F(CpuPortTest, FloatingBoardFadesBits3To5Late)
{
    build_memory(2);
    mem_store(0x0000, 0x38);
    mem_store(0x0001, 0x38);  // bits 3-5 driven high
    uint64_t released = maincpu_clock;
    mem_store(0x0000, 0x00);
    EXPECT_EQ(mem_read(0x0001) & 0x38, 0x38);
    maincpu_clock = released + 1500000;
    EXPECT_EQ(mem_read(0x0001) & 0x38, 0x38);
    maincpu_clock = released + 1800001;
    EXPECT_EQ(mem_read(0x0001) & 0x38, 0x00);
}

TEST_F(CpuPortTest, FloatingBoardIgnoresTheTapeSense)
{
    build_memory(2);
    mem_store(0x0000, 0x3f);
    mem_store(0x0001, 0x37);  // bit 4 driven high, then released
    mem_store(0x0000, 0x2f);
    mem_set_tape_sense(1);     // a pressed button does not pull it low here
    EXPECT_EQ(mem_read(0x0001) & 0x10, 0x10);
    mem_set_tape_sense(0);
    EXPECT_EQ(mem_read(0x0001) & 0x10, 0x10);
    EXPECT_EQ(mem_get_config(), 7);
}

TEST_F(CpuPortTest, BasicTextPointers)
{
    mem_set_basic_text(0x0801, 0x1234);
    uint16_t start = 0, end = 0;
    mem_get_basic_text(&start, &end);
    EXPECT_EQ(start, 0x0801);
    EXPECT_EQ(end, 0x1234);
    const struct { uint16_t addr; uint16_t value; } words[] = {
        { 0x2b, 0x0801 }, { 0xac, 0x0801 }, { 0x2d, 0x1234 },
        { 0x2f, 0x1234 }, { 0x31, 0x1234 }, { 0xae, 0x1234 },
    };
    for (const auto &w : words) {
        EXPECT_EQ(mem_ram[w.addr] | mem_ram[w.addr + 1] << 8, w.value) << std::hex << w.addr;
    }
    mem_get_basic_text(nullptr, &end);  // either pointer may be absent
    EXPECT_EQ(end, 0x1234);
}

TEST_F(CpuPortTest, CursorParameterFoldsLongLines)
{
    const struct { uint8_t d2, d6, d3, cc; uint16_t line; uint8_t column; int blink; } cases[] = {
        { 0x04, 0, 5, 0, 0x0400, 5, 1 },
        { 0x04, 2, 45, 1, 0x0400 + 80 + 40, 5, 0 },
        { 0x10, 24, 79, 0, 0x0400 * 4 + 24 * 40 + 40, 39, 1 },
    };
    for (const auto &c : cases) {
        mem_ram[0xd2] = c.d2;
        mem_ram[0xd6] = c.d6;
        mem_ram[0xd3] = c.d3;
        mem_ram[0xcc] = c.cc;
        uint16_t line = 0;
        uint8_t column = 0, length = 0;
        int blink = -1;
        mem_get_cursor_parameter(&line, &column, &length, &blink);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(length, 40);
        EXPECT_EQ(blink, c.blink);
    }
}

}  // namespace

namespace {

TEST_F(CpuPortTest, PowerUpFillsRamWithThePatternAndColourRam)
{
    static uint8_t expected_ram[0x10000];
    static uint8_t expected_colour[0x400];
    ram_init(expected_ram, sizeof expected_ram);
    std::memset(expected_colour, 0x0a, sizeof expected_colour);
    vicii_colorram_powerup(expected_colour);
    std::memset(mem_ram, 0x5a, sizeof mem_ram);
    std::memset(mem_color_ram, 0x0a, sizeof mem_color_ram);
    mem_powerup();
    EXPECT_EQ(std::memcmp(mem_ram, expected_ram, sizeof expected_ram), 0);
    EXPECT_EQ(std::memcmp(mem_color_ram, expected_colour, sizeof expected_colour), 0);
}

TEST_F(CpuPortTest, OtherBusMastersNeverReachThePort)
{
    mem_dma_store(0x0001, 0x30);
    EXPECT_EQ(mem_ram[1], 0x30);
    EXPECT_EQ(mem_get_config(), 7);
    EXPECT_EQ(mem_dma_read(0x0001), 0x30);
    EXPECT_EQ(mem_read(0x0001), 0x17);  // the CPU still sees its port
    mem_dma_store(0x1000, 0x31);
    EXPECT_EQ(mem_dma_read(0x1000), 0x31);
    EXPECT_EQ(mem_dma_read(0xa000), BASIC_BYTE);  // beyond page 0, the CPU's map
    mem_inject(0x0277, 0x41);
    EXPECT_EQ(mem_ram[0x277], 0x41);
    EXPECT_EQ(mem_screen_peek(0x0277), 0x41);
}

}  // namespace
