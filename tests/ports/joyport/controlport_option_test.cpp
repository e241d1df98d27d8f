// The control-port options of the real program.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

// Runs the real program twice and searches its joined standard output and error text, once for the
// refusal of a bad device argument and once for the option help.
TEST(ControlPortOption, BadArgumentEndsTheRunAndHelpListsThePortsDevices)
{
    auto bad = okra_test::run_okra({"-console", "-default", "-controlport1device", "x3"});
    EXPECT_NE(bad.status, 0);
    EXPECT_NE((bad.out + bad.err).find("Argument 'x3' not valid for option `-controlport1device'."),
              std::string::npos)
        << bad.out << bad.err;

    auto help = okra_test::run_okra({"-console", "-default", "-help"});
    const std::string text = help.out + help.err;
    size_t at = text.find("Set Control port 2 device (0: None, 1: Joystick, 2: Paddles");
    ASSERT_NE(at, std::string::npos) << text;
    // Cut down to this one line, so that a light device listed for another port cannot fail the
    // check.
    std::string line = text.substr(at, text.find('\n', at) - at);
    EXPECT_EQ(line.find("Light"), std::string::npos) << line;
    EXPECT_NE(text.find("-joydev1 <0-13>"), std::string::npos);
    EXPECT_NE(text.find("-extrajoystick8autofirespeed"), std::string::npos);
}

}  // namespace
