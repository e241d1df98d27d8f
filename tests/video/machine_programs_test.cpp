// 6510 programs typed into the real okra program, their results read from the
// screen: decimal arithmetic, the dummy read of (zp),Y at a CIA timer's
// underflow, and the cycles a bad line takes from instructions that write.
#include <gtest/gtest.h>

#include "typed_program.h"

namespace {

constexpr uint16_t kOrigin = 0xc000;

}  // namespace

// The NMOS results, digits above 9 included: the low digit's adjust carries
// one into the high digit; N and V come from the sum before the high adjust,
// Z from the binary sum.
TEST(MachinePrograms, DecimalModeGivesTheNmosResults)
{
    okra_test::ScreenText text;
    ASSERT_TRUE(okra_test::run_typed_program("decimal_mode", kOrigin, 12000000, text));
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
    std::string screen;
    for (const auto &r : text.rows) {
        screen += r + "\n";
    }
    SCOPED_TRACE(screen);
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
