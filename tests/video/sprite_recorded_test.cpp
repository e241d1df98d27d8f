// Eight sprites in every mode at once (expanded both ways, multicolour and
// high resolution, behind and in front of the text, across the top, left
// and right borders and through the X wrap, overlapping one another and the
// characters), with the collision registers printed: the whole final frame
// against the one the same run drew before sprite drawing was reworked for
// speed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/screen_text.h"
#include "support/test_support.h"

namespace {

const char *const program =
    "10 v=53248:fori=0to62:poke832+i,(i*37)and255:poke896+i,(i*91+7)and255:next\\n"
    "20 fori=0to7:poke2040+i,13+(iand1):pokev+2*i,(i*44+8)and255\\n"
    "25 pokev+1+2*i,44+i*14:next\\n"
    "30 pokev+16,224:pokev+28,85:pokev+29,51:pokev+23,15:pokev+27,36:pokev+21,255\\n"
    "40 pokev+37,1:pokev+38,2:fori=1to300:next:printpeek(v+30),peek(v+31)\\n"
    "run\\n";

}  // namespace

TEST(SpriteRecorded, FrameMatchesTheRecordedRun)
{
    std::string shot = okra_test::make_temp_dir("sprites") + "/frame.png";
    okra_test::RunResult r = okra_test::run_okra(
        {"-console", "-default", "-seed", "1", "-warp", "+sound", "-drive8type", "0", "-directory",
         okra_test::testdata("roms"), "-limitcycles", "9000000", "-exitscreenshot", shot, "-keybuf",
         program});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    okra_test::Picture picture;
    ASSERT_TRUE(okra_test::load_png(shot, picture)) << r.out;
    uint64_t h = 1469598103934665603ull;
    for (uint32_t p : picture.pixels) {
        h = (h ^ p) * 1099511628211ull;
    }
    EXPECT_EQ(h, 2611540450116944107uLL) << picture.width << "x" << picture.height;
}
