// 6510 programs typed into the real okra program, their results read from the
// screen: decimal arithmetic, the dummy read of (zp),Y at a CIA timer's
// underflow, and the cycles a bad line takes from instructions that write.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "typed_program.h"

namespace {

constexpr uint16_t kOrigin = 0xc000;

// The whole screen, for the failure messages.
std::string screen_dump(const okra_test::ScreenText &text)
{
    std::string screen;
    for (const auto &r : text.rows) {
        screen += r + "\n";
    }
    return screen;
}

}  // namespace

// The NMOS results, digits above 9 included: the low digit's adjust carries
// one into the high digit; N and V come from the sum before the high adjust,
// Z from the binary sum.
TEST(MachinePrograms, DecimalModeGivesTheNmosResults)
{
    okra_test::ScreenText text;
    ASSERT_TRUE(okra_test::run_typed_program("decimal_mode", kOrigin, 12000000, text));
    SCOPED_TRACE(screen_dump(text));
    const char *rows[] = {
        "ADC 0F 0A 1 10 0000", "ADC 0F 0F 0 14 0000", "ADC FF FF 0 54 1001",
        "ADC 99 01 0 00 1001", "ADC 58 46 1 05 1101", "SBC 00 01 1 99 1000",
        "SBC FA 0B 1 E9 1001", "SBC 46 12 1 34 0001", "RRA 0F 17 1 91 1000",
        "ISB 20 00 1 19 0001",
    };
    for (size_t i = 0; i < std::size(rows); i++) {
        EXPECT_EQ(text.rows[i].substr(0, 19), rows[i]) << "row " << i;
    }
}

namespace {

// Position of the first '1' in a row of results after its two-character label.
size_t first_set(const std::string &row)
{
    return row.find('1', 2);
}

}  // namespace

// LDA (zp),Y across a page reads the unfixed address in the cycle before the
// real read. Pointed at $DCFE with Y = $0F, its dummy read of $DC0D
// acknowledges CIA1's timer flag in the same cycle as the plain read of
// $DC0D by the same instruction without a crossing, one cycle before the
// real read of $DC0D by a crossing from $DBFE.
TEST(MachinePrograms, IndirectIndexedDummyReadAcknowledgesTheCiaACycleEarly)
{
    okra_test::ScreenText text;
    ASSERT_TRUE(okra_test::run_typed_program("izy_dummy_read", kOrigin, 12000000, text));
    const std::string crossing = text.rows[0].substr(0, 18);
    const std::string plain = text.rows[1].substr(0, 18);
    const std::string late = text.rows[2].substr(0, 18);
    SCOPED_TRACE(screen_dump(text));
    ASSERT_EQ(crossing.substr(0, 2), "X ");
    ASSERT_EQ(plain.substr(0, 2), "S ");
    ASSERT_EQ(late.substr(0, 2), "L ");
    // Each row: the earlier read came after the underflow for the short
    // latches (flag gone), before it for the long ones (flag still set).
    for (const std::string &row : {crossing, plain, late}) {
        size_t k = first_set(row);
        ASSERT_NE(k, std::string::npos) << row;
        ASSERT_GT(k, 2u) << row;
        EXPECT_EQ(row.find_first_not_of('1', k), std::string::npos) << row;
    }
    EXPECT_EQ(crossing.substr(2), plain.substr(2));
    EXPECT_EQ(first_set(late), first_set(plain) + 1) << plain << " / " << late;
}

// A bad line's take-over starts with three cycles in which the 6510 may go on
// writing: an instruction whose write cycles meet cycle 11 loses one cycle
// less for each write it makes there. The steal at four positions of each
// instruction (the instruction's cycle that falls on cycle 11), with the
// counts the rule gives: INC zp,X and INC abs write in their cycles 4 and 5,
// STA abs in its cycle 3, JSR in its cycles 3 and 4, ORA (zp,X) only reads.
TEST(MachinePrograms, ABadLineLetsTheWritesOfTheCurrentInstructionFinish)
{
    okra_test::ScreenText text;
    ASSERT_TRUE(okra_test::run_typed_program("badline_writes", kOrigin, 30000000, text));
    SCOPED_TRACE(screen_dump(text));
    const char *rows[] = {
        "INCX 3 2B", "INCX 4 29", "INCX 5 2A", "INCX 6 2B",  // zero page, VIC-II bank
        "STAM 2 2B", "STAM 3 2A", "STAM 4 2B", "STAM 5 2B",  // RAM of the VIC-II bank
        "STAI 2 2B", "STAI 3 2A", "STAI 4 2B", "STAI 5 2B",  // a VIC-II register
        "ORAX 3 2B", "ORAX 4 2B", "ORAX 5 2B", "ORAX 6 2B",
        "INCI 3 2B", "INCI 4 29", "INCI 5 2A", "INCI 6 2B",  // INC abs of a VIC-II register
        "INCM 3 2B", "INCM 4 29", "INCM 5 2A", "INCM 6 2B",  // INC abs of the VIC-II bank
        "JSR  2 2B", "JSR  3 29", "JSR  4 2A", "JSR  5 2B",  // pushes in its cycles 3 and 4
        // The position: a read of $D012 on cycle 0 of line 51 ($33), on
        // cycle 62 of line 50.
        "LD12 E 33", "LD12 F 32",
    };
    // Twenty rows in the left half of the screen, the rest in the right half.
    for (size_t i = 0; i < std::size(rows); i++) {
        EXPECT_EQ(text.rows[i % 20].substr(i / 20 * 20, 9), rows[i]) << "case " << i;
    }
}
