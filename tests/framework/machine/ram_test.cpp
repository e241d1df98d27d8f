/*
 * Checks the pattern that RAM holds at power-on, first as a function of explicit parameters and
 * then as driven by the settings. The first tests build a buffer through one helper and compare
 * bytes or count bits; those with random parts seed the generator first, so that their results
 * repeat. The fixture tests set the global settings, fill memory or print a preview from them, and
 * use the same helper as the reference.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/ram.h"
#include "framework/settings/resources.h"

namespace {

// The fields stand in the same order as the settings listed in the fixture below: start value,
// invert interval, offset, pattern invert interval and value, then the three random ones.
ram_init_param_t machine_factory(void)
{
    // The machine's factory values, with the random bit flips switched off.
    return { 0, 4, 2, 16384, 255, 0, 0, 0 };
}

std::vector<uint8_t> pattern(const ram_init_param_t &p, size_t size)
{
    // Filled with 0x5a first, so that a byte the pattern skips shows up instead of passing as
    // zero.
    std::vector<uint8_t> mem(size, 0x5a);
    ram_init_with_pattern(mem.data(), (unsigned int)size, &p);
    return mem;
}

TEST(RamPattern, MachineFactoryPattern)
{
    std::vector<uint8_t> mem = pattern(machine_factory(), 65536);
    // Byte i is inverted when (i + 2) / 4 is odd: 0 and 1 give 0, 2 to 5 give 1, 6 to 9 give 2,
    // and 10 starts the next inverted run.
    const uint8_t start[12] = { 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff };
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(mem[i], start[i]) << "byte " << i;
    }
    // From 16384 on the whole pattern is inverted for 16384 bytes.
    for (int i = 0; i < 16384; i++) {
        ASSERT_EQ(mem[16384 + i], (uint8_t)(mem[i] ^ 0xff)) << "byte " << 16384 + i;
        ASSERT_EQ(mem[32768 + i], mem[i]) << "byte " << 32768 + i;
    }
}

TEST(RamPattern, CartridgePattern)
{
    // The pattern of the RAM cartridges: FF 00 00 FF ..., every second page inverted.
    std::vector<uint8_t> mem = pattern({ 0xff, 2, 1, 256, 0xff, 0, 0, 0 }, 1024);
    const uint8_t start[8] = { 0xff, 0x00, 0x00, 0xff, 0xff, 0x00, 0x00, 0xff };
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(mem[i], start[i]);
        // The cast is needed because ~ works on int: ~0xff is -256, which never equals a byte,
        // while the cast gives 0x00.
        EXPECT_EQ(mem[256 + i], (uint8_t)~start[i]);
        EXPECT_EQ(mem[512 + i], start[i]);
    }
}

TEST(RamPattern, PartsSwitchedOffByZero)
{
    // Each zero disables the value beside it: no invert interval makes the offset 7 moot, no
    // pattern interval the 0xff, and no repeat length the 5 random bytes.
    std::vector<uint8_t> mem = pattern({ 0x12, 0, 7, 0, 0xff, 5, 0, 0 }, 300);
    for (uint8_t b : mem) {
        ASSERT_EQ(b, 0x12);
    }
}

TEST(RamPattern, RandomBytesOnlyAtTheStartOfEachPeriod)
{
    lib_rand_seed(1);
    // Four random bytes at the start of every 100, over 1000 bytes: ten periods, 40 bytes.
    std::vector<uint8_t> mem = pattern({ 0, 0, 0, 0, 0, 4, 100, 0 }, 1000);
    int nonzero_outside = 0;
    int nonzero_inside = 0;
    for (int i = 0; i < 1000; i++) {
        if (mem[i] != 0) {
            (i % 100 < 4 ? nonzero_inside : nonzero_outside)++;
        }
    }
    EXPECT_EQ(nonzero_outside, 0);
    EXPECT_GT(nonzero_inside, 30);  // 40 random bytes, few of them 0
}

TEST(RamPattern, BitFlipChances)
{
    struct Case {
        int chance;
        double low;
        double high;  // share of set bits over 64 KiB
    };
    // The chance counts in ten-thousandths per bit: 10 is 0.001, or about 524 of the 524288 bits.
    // The middle rows allow a margin for randomness, but 0 and 10000 must be exact.
    const Case cases[] = {
        { 0, 0.0, 0.0 },
        { 10, 0.0005, 0.0015 },
        { 100, 0.008, 0.012 },
        { 5000, 0.48, 0.52 },
        { 9900, 0.988, 0.992 },
        { 10000, 1.0, 1.0 },
    };
    lib_rand_seed(42);
    for (const Case &c : cases) {
        // The base pattern is all zero, so each set bit is a flipped one.
        std::vector<uint8_t> mem = pattern({ 0, 0, 0, 0, 0, 0, 0, c.chance }, 65536);
        long bits = 0;
        for (uint8_t b : mem) {
            bits += __builtin_popcount(b);
        }
        double share = bits / (65536.0 * 8);
        EXPECT_GE(share, c.low) << "chance " << c.chance;
        EXPECT_LE(share, c.high) << "chance " << c.chance;
    }
}

class RamSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!resources_exists("LogLimit")) {
            resources_init("C64");
            log_resources_init();
        }
        if (!resources_exists("RAMInitStartValue")) {
            ASSERT_EQ(ram_resources_init(), 0);
        }
        const std::pair<const char *, int> factory[] = {
            { "RAMInitStartValue", 0 }, { "RAMInitValueInvert", 4 }, { "RAMInitValueOffset", 2 },
            { "RAMInitPatternInvert", 16384 }, { "RAMInitPatternInvertValue", 255 },
            { "RAMInitStartRandom", 0 }, { "RAMInitRepeatRandom", 0 }, { "RAMInitRandomChance", 0 },
        };
        // Every setting is written before each test, so values left by the previous test do no
        // harm and no clean-up is needed.
        for (const auto &f : factory) {
            ASSERT_EQ(resources_set_int(f.first, f.second), 0);
        }
    }
};

// Out-of-range values are accepted and stored at the nearest limit, so setting returns 0 even for
// 300, which reads back as 255. The last row shows a value that is stored unchanged.
TEST_F(RamSettingsTest, ValuesAreClamped)
{
    struct Case {
        const char *name;
        int value;
        int stored;
    };
    const Case cases[] = {
        { "RAMInitStartValue", 300, 255 },       { "RAMInitStartValue", -5, 0 },
        { "RAMInitPatternInvertValue", 256, 255 }, { "RAMInitRandomChance", 20000, 10000 },
        { "RAMInitRandomChance", -1, 0 },         { "RAMInitValueInvert", 12345, 12345 },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(resources_set_int(c.name, c.value), 0);
        int v = -1;
        ASSERT_EQ(resources_get_int(c.name, &v), 0);
        EXPECT_EQ(v, c.stored) << c.name << " " << c.value;
    }
}

TEST_F(RamSettingsTest, MachinePatternFollowsTheSettings)
{
    // 20000 bytes reach past 16384, so the inverted block is compared as well.
    std::vector<uint8_t> plain(20000);
    ram_init(plain.data(), 20000);
    EXPECT_EQ(plain, pattern(machine_factory(), 20000));

    // Clamped to 10000, which flips every bit. The outcome is therefore the exact complement and
    // needs no seed.
    ASSERT_EQ(resources_set_int("RAMInitRandomChance", 20000), 0);
    std::vector<uint8_t> inverted(20000);
    ram_init(inverted.data(), 20000);
    for (size_t i = 0; i < plain.size(); i++) {
        ASSERT_EQ(inverted[i], (uint8_t)~plain[i]) << "byte " << i;
    }
}

TEST_F(RamSettingsTest, PreviewHasEmptyLineAfterEvery256Bytes)
{
    std::vector<char> text(ram_init_print_pattern_size(512, "\n"));
    ram_init_print_pattern(text.data(), 512, "\n");
    std::string s(text.data());
    std::vector<std::string> lines;
    size_t pos = 0;
    // Every line, the last included, must end in a newline; the position then lands on the end of
    // the text and no extra line is added.
    while (pos < s.size()) {
        size_t end = s.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(s.substr(pos, end - pos));
        pos = end + 1;
    }
    // 512 bytes at 16 a row make 32 rows, plus an empty line after each 256 bytes: indexes 16 and
    // 33.
    ASSERT_EQ(lines.size(), 34u);
    EXPECT_EQ(lines[0], "0000: 00 00 ff ff ff ff 00 00 00 00 ff ff ff ff 00 00 ");
    EXPECT_EQ(lines[15].substr(0, 6), "00f0: ");
    EXPECT_EQ(lines[16], "");
    EXPECT_EQ(lines[17].substr(0, 6), "0100: ");
    EXPECT_EQ(lines[32].substr(0, 6), "01f0: ");
    EXPECT_EQ(lines[33], "");
    // Strictly less, because the buffer must also hold the terminating zero.
    EXPECT_LT(s.size(), text.size());
}

}  // namespace
