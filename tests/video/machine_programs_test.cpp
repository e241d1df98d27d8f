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
