// Eight sprites in every mode at once (expanded both ways, multicolour and
// high resolution, behind and in front of the text, across the top, left
// and right borders and through the X wrap, overlapping one another and the
// characters), with the collision registers printed; and sprites whose
// expansion, multicolour and priority bits change all the time, so that the
// final frame holds changes in the middle of lines, next to the right border
// and across the X wrap: each whole final frame against the one the same run
// drew before sprite drawing was reworked for speed.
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

// The expansion, multicolour, priority and Y expansion bits and the first
// sprite's position change without pause; the sprites stand next to the
// left border, in the middle, at the right border's cut and through the wrap.
const char *const changing_program =
    "10 v=53248:fori=0to62:poke832+i,i*37and255:next\\n"
    "20 fori=0to7:readx:poke2040+i,13:pokev+2*i,xand255:pokev+1+2*i,50+i*9:next\\n"
    "30 pokev+16,248:pokev+21,255:pokev+37,1:pokev+38,2\\n"
    "40 i=(i+1)and255:pokev+29,i:pokev+28,i*3and255:pokev+27,i*5and255:pokev,i\\n"
    "50 pokev+23,iand170:ifiand7then40\\n"
    "60 printpeek(v+30),peek(v+31):goto40\\n"
    "70 data0,24,160,300,330,340,350,490\\n"
    "run\\n";

// The final frame of a run of the program, hashed.
void expect_frame(const char *keys, const char *cycles, uint64_t expected)
{
    std::string shot = okra_test::make_temp_dir("sprites") + "/frame.png";
    okra_test::RunResult r = okra_test::run_okra(
        {"-console", "-default", "-seed", "1", "-warp", "+sound", "-drive8type", "0", "-directory",
         okra_test::testdata("roms"), "-limitcycles", cycles, "-exitscreenshot", shot, "-keybuf", keys});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    okra_test::Picture picture;
    ASSERT_TRUE(okra_test::load_png(shot, picture)) << r.out;
    uint64_t h = 1469598103934665603ull;
    for (uint32_t p : picture.pixels) {
        h = (h ^ p) * 1099511628211ull;
    }
    EXPECT_EQ(h, expected) << picture.width << "x" << picture.height;
}

}  // namespace

TEST(SpriteRecorded, FrameMatchesTheRecordedRun)
{
    expect_frame(program, "9000000", 2611540450116944107uLL);
}

TEST(SpriteRecorded, BitsChangingInTheMiddleOfLinesMatchTheRecordedRun)
{
    expect_frame(changing_program, "20000000", 11280983795286185395uLL);
}
