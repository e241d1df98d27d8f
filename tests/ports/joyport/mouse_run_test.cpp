// The mice in the real program: a BASIC program reads $D419 of control port
// 1 and reports it through the debug cartridge.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace {

std::string last_out;

int pot_x_with(const std::vector<std::string> &extra)
{
    std::string dir = okra_test::make_temp_dir("mouserun");
    std::string prg = dir + "/pot.prg";
    std::filesystem::copy_file(okra_test::fixture("ports", "pot_report"), prg);
    std::vector<std::string> args{"-console", "-default", "-directory",
                                  okra_test::testdata("roms"), "-debugcart", "-warp",
                                  "-limitcycles", "30000000", "-seed", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(prg);
    auto r = okra_test::run_okra(args);
    EXPECT_NE(r.out.find("DBGCART: exit("), std::string::npos) << r.out << r.err;
    last_out = r.out + r.err;
    return r.status;
}

TEST(MouseRun, The1351PotsReachTheSidByNameOrNumber)
{
    // The pointer has not moved: pot X is 64, plus at most one of noise.
    for (const char *device : {"1351", "3"}) {
        int pot = pot_x_with({"-controlport1device", device, "-mouse"});
        EXPECT_TRUE(pot == 64 || pot == 65) << device << ": " << pot;
    }
    EXPECT_EQ(pot_x_with({"-controlport1device", "none"}), 255);
    EXPECT_NE(last_out.find("using minimal default mapping."), std::string::npos)
        << "-default skips the joystick mapping file";
}

}  // namespace
