// The monitor's view of memory: bank names, bank reads and writes, peeks in
// a given configuration.
#include <gtest/gtest.h>

#include <cstring>

#include "c64/memory/c64mem_deps.h"
#include "c64/memory/mem.h"
#include "mem_test_support.h"

using namespace mem_test;

namespace {

// Each test starts with fresh fills and tables, but build_memory chooses no configuration, so a
// test that depends on one calls select_config itself.
class MemMonTest : public ::testing::Test {
  protected:
    void SetUp() override { build_memory(0); }
};

TEST_F(MemMonTest, BankNamesAndNumbers)
{
    // The lookup is case-sensitive: "cpu" gives 0 but "CPU" gives -1, the same answer as for an
    // empty or unknown name.
    const struct { const char *name; int bank; } banks[] = {
        { "default", 0 }, { "cpu", 0 }, { "ram", 1 }, { "rom", 2 }, { "io", 3 }, { "cart", 4 },
        { "CPU", -1 }, { "", -1 }, { "drive", -1 },
    };
    for (const auto &b : banks) {
        EXPECT_EQ(mem_bank_from_name(b.name), b.bank) << b.name;
    }
    EXPECT_EQ(mem_bank_from_name(nullptr), -1);

    const char **names = mem_bank_list();
    const int *nos = mem_bank_list_nos();
    int n = 0;
    // Names and numbers are parallel lists. The names end in nullptr and the numbers in -1, both
    // at index 6; "default" and "cpu" share number 0, so six names cover banks 0 to 4.
    for (; names[n] != nullptr; n++) {
        EXPECT_EQ(nos[n], mem_bank_from_name(names[n]));
    }
    EXPECT_EQ(n, 6);
    EXPECT_EQ(nos[6], -1);
    EXPECT_EQ(mem_bank_flags_from_bank(4), 0);
    EXPECT_EQ(mem_bank_flags_from_bank(5), -1);
    EXPECT_EQ(mem_bank_index_from_bank(1), -1);
}

TEST_F(MemMonTest, CpuPeekMatchesTheCpuRead)
{
    const struct { int config; uint16_t addr; } cases[] = {
        { 1, 0xdfff }, { 3, 0xa000 }, { 7, 0xe000 }, { 0, 0xe000 }, { 25, 0xd000 },
        { 2, 0xd800 }, { 5, 0x0400 }, { 6, 0xa000 }, { 11, 0xa000 },
    };
    // Bank 0 follows the live configuration, so the peek must agree with a real CPU read after
    // every switch.
    for (const auto &c : cases) {
        select_config(c.config);
        EXPECT_EQ(mem_bank_peek(0, c.addr, nullptr), mem_read(c.addr))
            << "config " << c.config << " $" << std::hex << c.addr;
    }
    select_config(1);
    EXPECT_EQ(mem_bank_peek(0, 0xdfff, nullptr), 0xc0);  // the character ROM's last byte
}

TEST_F(MemMonTest, PeekWithConfigShowsOtherConfigurations)
{
    // The machine stays in configuration 7 while the peeks name others. The 0x01 in RAM separates
    // configuration 0, which shows RAM at $A000, from 3, which shows BASIC there.
    select_config(7);
    mem_ram[0xa000] = 0x01;
    EXPECT_EQ(mem_peek_with_config(0, 0xa000, nullptr), 0x01);
    EXPECT_EQ(mem_peek_with_config(3, 0xa000, nullptr), BASIC_BYTE);
    EXPECT_EQ(mem_peek_with_config(2, 0xe000, nullptr), KERNAL_BYTE);
    EXPECT_EQ(mem_peek_with_config(1, 0xd000, nullptr), CHARGEN_BYTE);
    EXPECT_EQ(mem_peek_with_config(27, 0x8000, nullptr), cartridge_peek_mem(0x8000));
    EXPECT_EQ(mem_peek_with_config(26, 0xa000, nullptr), cartridge_peek_mem(0xa000));
    EXPECT_EQ(mem_peek_with_config(16, 0x0400, nullptr), mem_ram[0x0400]);
    EXPECT_EQ(mem_peek_with_config(16, 0x4000, nullptr), cartridge_peek_mem(0x4000));
}

TEST_F(MemMonTest, RomAndRamBanks)
{
    mem_ram[0xa000] = 0x01;
    EXPECT_EQ(mem_bank_read(2, 0xa000, nullptr), BASIC_BYTE);
    EXPECT_EQ(mem_bank_read(2, 0xd000, nullptr), CHARGEN_BYTE);
    EXPECT_EQ(mem_bank_read(2, 0xe000, nullptr), KERNAL_BYTE);  // the image, not the traps
    EXPECT_EQ(mem_bank_read(2, 0x1000, nullptr), RAM_BYTE);
    EXPECT_EQ(mem_bank_read(1, 0xa000, nullptr), 0x01);
    EXPECT_EQ(mem_bank_peek(1, 0xa000, nullptr), 0x01);
}

// When reaches_ram is false, the RAM cell must not end up holding the written value.
struct WriteCase {
    int bank;
    uint16_t addr;
    bool reaches_ram;
};

// Bank 2 drops writes where it shows a ROM, yet passes its neighbours $9FFF and $C000 to RAM. An
// unknown bank such as 9 still writes to RAM.
const WriteCase write_cases[] = {
    { 2, 0xc000, true },  { 2, 0xe000, false }, { 2, 0xa000, false }, { 2, 0xd000, false },
    { 2, 0x9fff, true },  { 1, 0xe000, true },  { 4, 0xa000, true },  { 3, 0x0400, true },
    { 3, 0xbfff, false }, { 9, 0xe000, true },
};

TEST_F(MemMonTest, BankWritesAndPokes)
{
    for (const WriteCase &c : write_cases) {
        for (int poke = 0; poke < 2; poke++) {
            // Clearing the cell first keeps the value left by the write pass from satisfying the
            // poke pass.
            mem_ram[c.addr] = 0x00;
            if (poke) {
                mem_bank_poke(c.bank, c.addr, 0x5c, nullptr);
            } else {
                mem_bank_write(c.bank, c.addr, 0x5c, nullptr);
            }
            EXPECT_EQ(mem_ram[c.addr] == 0x5c, c.reaches_ram)
                << "bank " << c.bank << " $" << std::hex << c.addr << (poke ? " poke" : " write");
        }
    }
    // The cpu bank writes under the KERNAL too.
    select_config(7);
    mem_bank_write(0, 0xe000, 0x5d, nullptr);
    EXPECT_EQ(mem_ram[0xe000], 0x5d);
    // The io bank at $D800 reaches the colour RAM.
    mem_bank_write(3, 0xd800, 0x03, nullptr);
    EXPECT_EQ(mem_color_ram[0], 0x03);
}

TEST_F(MemMonTest, IoBankOutsideIoIsTheCartridgePeek)
{
    // Reads and writes differ here: a bank 3 write to $0400 lands in RAM, as write_cases shows,
    // while a read asks the cartridge.
    EXPECT_EQ(mem_bank_read(3, 0x0400, nullptr), cartridge_peek_mem(0x0400));
    EXPECT_EQ(mem_bank_peek(3, 0x0400, nullptr), cartridge_peek_mem(0x0400));
    EXPECT_EQ(mem_bank_read(4, 0x8000, nullptr), cartridge_peek_mem(0x8000));
}

}  // namespace
