// Frames that warp does not show go without their pixels, and nothing the
// machine reads changes: a program with colliding sprites, collision and
// raster interrupts and the light pen runs in warp once with the undrawn
// frames and once with every frame drawn (-testdrawall); its RAM at the end
// and a screenshot taken late in the run are the same. An exit screenshot
// asked for keeps every frame drawn: the program may end in any of them.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "typed_program.h"

namespace {

constexpr uint16_t kOrigin = 0xc000;
constexpr uint64_t kCycles = 30000000;
constexpr const char *kShotFrame = "1300";      // of about 1520 frames
constexpr const char *kRamClock = "29900000";   // a few frames before the end

struct Outcome {
    std::string ram;
    std::string shot;
    std::string exit_shot;
};

Outcome run_program(const std::string &bytes, bool draw_all, bool exit_shot)
{
    std::string dir = okra_test::make_temp_dir(draw_all ? "drawall" : "undrawn");
    std::string ram = dir + "/ram.bin";
    std::string shot = dir + "/late.png";
    std::string at_exit = dir + "/exit.png";
    // A fixed seed: two runs are otherwise not the same machine.
    std::vector<std::string> args = {"-console", "-default", "-seed", "1", "-directory",
                                     okra_test::testdata("roms"), "-warp", "-limitcycles",
                                     std::to_string(kCycles), "-keybuf",
                                     okra_test::basic_loader_text(bytes, kOrigin), "-testshot",
                                     "PNG", kShotFrame, shot, "-testmon", kRamClock, "bank ram",
                                     "-testmon", kRamClock, "bsave \"" + ram + "\" 0 0000 ffff"};
    if (draw_all) {
        args.push_back("-testdrawall");
    }
    if (exit_shot) {
        args.insert(args.end(), {"-exitscreenshot", at_exit});
    }
    auto r = okra_test::run_okra(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    return {okra_test::read_file(ram), okra_test::read_file(shot),
            exit_shot ? okra_test::read_file(at_exit) : std::string()};
}

}  // namespace

TEST(WarpDrawing, UndrawnFramesLeaveCollisionsLightPenAndPictureAsDrawnOnes)
{
    std::string bytes = okra_test::read_file(okra_test::fixture("video", "warp_collisions"));
    ASSERT_FALSE(bytes.empty());
    Outcome undrawn = run_program(bytes, false, false);
    Outcome drawn = run_program(bytes, true, true);
    ASSERT_EQ(drawn.ram.size(), 65536u);
    ASSERT_EQ(undrawn.ram.size(), 65536u);

    // The program ran and saw what it is about: frames, both kinds of
    // collision and a light pen latch on its line.
    const std::string &ram = drawn.ram;
    auto at = [&](unsigned int a) { return (unsigned int)(uint8_t)ram[a]; };
    EXPECT_GT(at(0xc7f1) + 256 * at(0xc7f2), 500u) << "frames";
    EXPECT_GT(at(0xc7f3), 0u) << "sprite-sprite collisions";
    EXPECT_GT(at(0xc7f4), 0u) << "sprite-background collisions";
    bool light_pen = false;
    for (unsigned int a = 0xc800; a < 0xc900; a += 8) {
        light_pen = light_pen || at(a + 4) != 0;
    }
    EXPECT_TRUE(light_pen) << "light pen line";

    for (unsigned int a = 0; a < 65536; a++) {
        ASSERT_EQ(undrawn.ram[a], drawn.ram[a]) << "RAM at " << std::hex << a;
    }
    ASSERT_FALSE(drawn.shot.empty());
    EXPECT_EQ(undrawn.shot, drawn.shot) << "the screenshot late in the run";

    Outcome exiting = run_program(bytes, false, true);
    ASSERT_FALSE(drawn.exit_shot.empty());
    EXPECT_EQ(exiting.exit_shot, drawn.exit_shot) << "the exit screenshot";
    EXPECT_EQ(exiting.ram, drawn.ram);
}
