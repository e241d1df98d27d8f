// The whole machine in warp, where no sample reaches a device and the SID
// renders none, against the same run at normal speed, where every sample is
// rendered: a BASIC program reading OSC3 and ENV3 of voice 3 (noise, then a
// sawtooth) in a loop prints the same sums for both SID models.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/screen_text.h"
#include "support/test_support.h"

namespace {

const char *const reader =
    "10 s=54272:pokes+24,15:pokes+14,53:pokes+15,28:pokes+19,39:pokes+20,169:a=0:b=0\\n"
    "20 forw=0to1:pokes+18,129-96*w:fori=1to30:a=(a*3+peek(s+27))and8191\\n"
    "30 b=(b*5+peek(s+28))and4095:next:pokes+18,128-96*w:next:print\"sums\";a;b\\n"
    "run\\n";

std::vector<std::string> screen_after(bool warp, const char *model)
{
    std::string shot = okra_test::make_temp_dir("sndwarp") + "/screen.png";
    std::vector<std::string> args{"-console", "-default", "-seed", "1", "-directory", okra_test::testdata("roms"),
                                  "-limitcycles", "7000000", "-sounddev", "dummy", "-soundwarpmode", "1",
                                  "-csidsamp", "2", "-sidmodel", model, "-exitscreenshot", shot, "-keybuf", reader};
    if (warp) {
        args.push_back("-warp");
    }
    okra_test::RunResult r = okra_test::run_okra(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    std::string rom = okra_test::read_file(okra_test::testdata("roms/C64/chargen-901225-01.bin"));
    okra_test::Picture picture;
    okra_test::ScreenText text;
    if (!okra_test::load_png(shot, picture)
        || !okra_test::read_screen_text(picture, std::vector<uint8_t>(rom.begin(), rom.end()), text)) {
        ADD_FAILURE() << "no screen";
        return {};
    }
    return text.rows;
}

bool has_sums(const std::vector<std::string> &rows)
{
    for (const std::string &row : rows) {
        if (row.compare(0, 5, "SUMS ") == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(SoundWarp, Osc3AndEnv3ReadTheSameInWarp)
{
    for (const char *model : {"0", "1"}) {
        std::vector<std::string> normal = screen_after(false, model);
        std::vector<std::string> warp = screen_after(true, model);
        std::string shown;
        for (const std::string &row : normal) {
            shown += row + "\n";
        }
        ASSERT_TRUE(has_sums(normal)) << "model " << model << "\n" << shown;
        EXPECT_EQ(normal, warp) << "model " << model;
    }
}
