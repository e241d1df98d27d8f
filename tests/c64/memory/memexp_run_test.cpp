// The memory expansions from the command line: a test program per expansion
// with "-debugcart" verdicts, BASIC booting on the expansion's RAM (typed
// text reaches it), image files and their write-back, the base settings and
// a snapshot taken mid-program.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/screen_text.h"
#include "support/test_support.h"

namespace {

std::vector<std::string> base_args(const char *cycles)
{
    return {"-console", "-default", "-directory", okra_test::testdata("roms"), "-warp",
            "-limitcycles", cycles};
}

okra_test::RunResult run(const std::vector<std::string> &extra, const char *cycles = "20000000")
{
    std::vector<std::string> args = base_args(cycles);
    args.insert(args.end(), extra.begin(), extra.end());
    return okra_test::run_okra(args);
}

bool has(const okra_test::RunResult &r, const std::string &text)
{
    return r.out.find(text) != std::string::npos || r.err.find(text) != std::string::npos;
}

// The test program with its check selected (1 C64 256K, 2 +60K at $D100,
// 3 +256K, 4 +60K at $D040).
std::string program(int which)
{
    std::string image = okra_test::read_file(okra_test::fixture("c64", "memexp"));
    EXPECT_EQ(image.size(), 0x2000u);
    image[9] = (char)which;
    std::string path = okra_test::make_temp_dir("memexp") + "/check.bin";
    okra_test::write_file(path, image);
    return path;
}

struct Expansion {
    const char *what;
    std::vector<std::string> args;
    int check;
    const char *image_option;
    const char *label;  // of the image messages
    size_t size;
    std::vector<std::pair<size_t, uint8_t>> written;  // by the program, in the image
    const char *checkpoint;
};

const std::vector<Expansion> &expansions(void)
{
    static const std::vector<Expansion> list = {
        {"C64 256K", {"-memoryexphack", "1"}, 1, "-256kimage", "256K", 0x40000,
         {{3 * 0x4000, 0x55}}, "9000"},
        {"+60K", {"-memoryexphack", "2"}, 2, "-plus60kimage", "PLUS60K", 0xf000,
         {{0x1000, 0x66}}, "9100"},
        {"+60K at $D040", {"-memoryexphack", "2", "-plus60kbase", "0xd040"}, 4, "-plus60kimage",
         "PLUS60K", 0xf000, {}, nullptr},
        {"+256K", {"-memoryexphack", "3"}, 3, "-plus256kimage", "PLUS256K", 0x40000,
         {{0x2000, 0x55}, {0x12000, 0x66}}, "9200"},
    };
    return list;
}

std::vector<std::string> with_program(const Expansion &e)
{
    std::vector<std::string> args = e.args;
    args.insert(args.end(), {"-debugcart", "-cart8", program(e.check)});
    return args;
}

TEST(MemoryExpansions, ProgramsSeeTheBanking)
{
    for (const Expansion &e : expansions()) {
        auto r = run(with_program(e));
        EXPECT_EQ(r.status, 0) << e.what << "\n" << r.out << r.err;
        // Without the expansion the first banking check fails.
        r = run({"-debugcart", "-cart8", program(e.check)});
        EXPECT_EQ(r.status, 3) << e.what << "\n" << r.out << r.err;
    }
}

std::vector<uint8_t> chargen()
{
    std::string rom = okra_test::read_file(okra_test::testdata("roms/C64/chargen-901225-01.bin"));
    return std::vector<uint8_t>(rom.begin(), rom.end());
}

// BASIC runs in the expansion's RAM, the VIC-II shows its screen and typed
// text is put into the keyboard buffer there.
TEST(MemoryExpansions, BasicBootsAndTypedTextArrives)
{
    for (const Expansion &e : expansions()) {
        std::string shot = okra_test::make_temp_dir("memshot") + "/screen.png";
        std::vector<std::string> args = e.args;
        args.insert(args.end(), {"-keybuf", "print 6*7\\n", "-exitscreenshot", shot});
        auto r = run(args, "5000000");
        EXPECT_EQ(r.status, 1) << e.what << "\n" << r.out << r.err;
        okra_test::Picture picture;
        okra_test::ScreenText text;
        ASSERT_TRUE(okra_test::load_png(shot, picture)) << e.what << "\n" << r.out;
        ASSERT_TRUE(okra_test::read_screen_text(picture, chargen(), text)) << e.what;
        ASSERT_GE(text.rows.size(), 9u);
        EXPECT_EQ(text.rows[5].substr(0, 6), "READY.") << e.what;
        EXPECT_EQ(text.rows[7].substr(0, 3), " 42") << e.what;
    }
}

// The text monitor shows and changes the RAM the CPU and the VIC-II use:
// "READY." at the prompt's place, and bytes it stores read back.
TEST(MemoryExpansions, TheMonitorSeesTheScreenInTheExpansion)
{
    std::string dir = okra_test::make_temp_dir("memmon");
    okra_test::write_file(dir + "/cmds", "m 04c8 04cd\n> 0400 01 02 03\nm 0400 0402\nx\n");
    for (const Expansion &e : expansions()) {
        std::vector<std::string> args = e.args;
        args.insert(args.end(), {"-initbreak", "ready", "-moncommands", dir + "/cmds"});
        auto r = run(args, "6000000");
        EXPECT_EQ(r.status, 1) << e.what << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(">C:04c8  12 05 01 04  19 2e "), std::string::npos) << e.what << "\n" << r.out;
        EXPECT_NE(r.out.find(">C:0400  01 02 03 "), std::string::npos) << e.what << "\n" << r.out;
    }
}

TEST(MemoryExpansions, ImagesAreCreatedLoadedAndWrittenBack)
{
    for (const Expansion &e : expansions()) {
        std::string dir = okra_test::make_temp_dir("memimg");
        std::string image = dir + "/x.img";
        // A missing image is created and logged (and written back at exit:
        // the KERNAL ran in the RAM of the C64 256K and the +256K).
        std::vector<std::string> args = e.args;
        args.insert(args.end(), {e.image_option, image});
        auto r = run(args, "100000");
        EXPECT_TRUE(has(r, std::string("Creating ") + e.label + " image " + image + "."))
            << e.what << "\n" << r.out;
        EXPECT_EQ(okra_test::read_file(image).size(), e.size) << e.what;
        // Loaded, changed by the program and written back at exit.
        std::string old(e.size, '\x11');
        okra_test::write_file(image, old);
        args = with_program(e);
        args.insert(args.end(), {e.image_option, image});
        r = run(args);
        EXPECT_EQ(r.status, 0) << e.what << "\n" << r.out << r.err;
        EXPECT_TRUE(has(r, std::string("Reading ") + e.label + " image " + image + "."))
            << e.what << "\n" << r.out;
        // The program's stores are in it; where the 64's RAM is kept (+60K)
        // nothing else changed.
        std::string after = okra_test::read_file(image);
        ASSERT_EQ(after.size(), e.size) << e.what;
        std::string expected = old;
        for (auto [offset, value] : e.written) {
            expected[offset] = (char)value;
            EXPECT_EQ((uint8_t)after[offset], value) << e.what << " " << offset;
        }
        if (e.check == 2 || e.check == 4) {
            EXPECT_TRUE(after == expected) << e.what;
        }
        // A file of another length is refused and left as it is.
        std::string other = dir + "/short.img";
        okra_test::write_file(other, std::string(1000, '\x22'));
        args = e.args;
        args.insert(args.end(), {e.image_option, other});
        r = run(args, "100000");
        EXPECT_EQ(okra_test::read_file(other), std::string(1000, '\x22')) << e.what;
        EXPECT_TRUE(has(r, std::string("Reading ") + e.label + " image " + other + " failed."))
            << e.what << "\n" << r.out;
    }
}

TEST(MemoryExpansions, WriteBackCutByTheSizeLimitKeepsTheOldImage)
{
    for (const Expansion &e : expansions()) {
        std::string dir = okra_test::make_temp_dir("memlimit");
        std::string image = dir + "/x.img";
        std::string old(e.size, '\x11');
        okra_test::write_file(image, old);
        std::string command = "trap '' XFSZ; ulimit -f 32; exec \"$0\" \"$@\"";
        std::vector<std::string> args{"-c", command, OKRA_BINARY};
        std::vector<std::string> rest = base_args("20000000");
        args.insert(args.end(), rest.begin(), rest.end());
        std::vector<std::string> own = with_program(e);
        args.insert(args.end(), own.begin(), own.end());
        args.insert(args.end(), {e.image_option, image});
        auto r = okra_test::run_program("/bin/bash", args);
        EXPECT_EQ(r.status, 0) << e.what << "\n" << r.out << r.err;
        EXPECT_TRUE(has(r, std::string("Writing ") + e.label + " image " + image + " failed."))
            << e.what << "\n" << r.out << r.err;
        EXPECT_TRUE(okra_test::read_file(image) == old) << e.what;
        int files = 0;
        for (const auto &entry : std::filesystem::directory_iterator(dir)) {
            (void)entry;
            files++;
        }
        EXPECT_EQ(files, 1) << e.what;
    }
}

TEST(MemoryExpansions, BasesOutsideTheListAreRefused)
{
    auto r = run({"-256kbase", "0xde40"}, "100000");
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(has(r, "Unknown 256K base DE40.")) << r.out;
    r = run({"-plus60kbase", "0xd080"}, "100000");
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(has(r, "Unknown PLUS60K base address $D080.")) << r.out;
    // A listed base moves the registers: the program finds them at $DF80
    // only with the factory base.
    auto moved = with_program(expansions()[0]);
    moved.insert(moved.begin(), {"-256kbase", "0xde00"});
    EXPECT_EQ(run(moved).status, 3);
}

// A snapshot taken by the monitor at the program's checkpoint, read into a
// fresh okra, runs on to the same verdict; the monitor's I/O dump shows the
// banking.
TEST(MemoryExpansions, SnapshotsCarryTheExpansion)
{
    struct Dump {
        const char *io;
        const char *line;
    };
    const Dump dumps[] = {{"df80", "$C000-$FFFF segment: 3\n"},
                          {"d100", "$1000-$FFFF bank: 1\n"},
                          {nullptr, nullptr},
                          {"d100", "$1000-$FFFF bank: 1\n"}};
    for (size_t i = 0; i < expansions().size(); i++) {
        const Expansion &e = expansions()[i];
        if (e.checkpoint == nullptr) {
            continue;
        }
        std::string dir = okra_test::make_temp_dir("memsnap");
        std::string snap = dir + "/s.vsf";
        std::string cmds = dir + "/cmds";
        okra_test::write_file(cmds, std::string("bk ") + e.checkpoint + "\ng\nio " + dumps[i].io
                                        + "\ndump \"" + snap + "\"\nq\n");
        std::vector<std::string> args = with_program(e);
        args.insert(args.end(), {"-moncommands", cmds});
        auto r = run(args);
        ASSERT_TRUE(okra_test::file_exists(snap)) << e.what << "\n" << r.out << r.err;
        EXPECT_TRUE(has(r, dumps[i].line)) << e.what << "\n" << r.out;
        okra_test::write_file(cmds, "undump \"" + snap + "\"\ng\n");
        r = run({"-debugcart", "-moncommands", cmds});
        EXPECT_EQ(r.status, 0) << e.what << "\n" << r.out << r.err;
    }
}

// The autostart reads the screen and the KERNAL's pointers where the
// expansion holds them: it finds "READY." and starts the program.
TEST(MemoryExpansions, AutostartFindsReadyInTheExpansion)
{
    std::string dir = okra_test::make_temp_dir("memauto");
    // 10 PRINT"HI"
    okra_test::write_file(dir + "/p.prg", std::string("\x01\x08\x0b\x08\x0a\x00\x99\x22\x48\x49\x22\x00\x00\x00", 14));
    for (const char *hack : {"1", "2", "3"}) {
        auto r = run({"-memoryexphack", hack, "-autostartprgmode", "1", dir + "/p.prg"}, "30000000");
        EXPECT_TRUE(has(r, "Injecting program data at $0801")) << hack << "\n" << r.out;
        EXPECT_TRUE(has(r, "Starting program.")) << hack << "\n" << r.out;
        EXPECT_FALSE(has(r, "NO Ready")) << hack;
    }
}

// Switching from one expansion to another writes the old one's image, loads
// or creates the new one's and resets the machine; a switch whose image does
// not load leaves no expansion selected.
TEST(MemoryExpansions, SwitchingWritesTheOldImageAndResets)
{
    std::string dir = okra_test::make_temp_dir("memswitch");
    std::string old_image = dir + "/256k.img";
    std::string new_image = dir + "/plus256k.img";
    std::string cmds = dir + "/cmds";
    // Switched once BASIC waits for keys, so the reset shows as a second one.
    okra_test::write_file(cmds, "bk e5cd\ng\ndel\nresourceset \"MemoryHack\" \"3\"\nx\n");
    auto r = run({"-memoryexphack", "1", "-256kimage", old_image, "-plus256kimage", new_image,
                  "-moncommands", cmds},
                 "3000000");
    EXPECT_TRUE(has(r, "Writing 256K image " + old_image + ".")) << r.out;
    EXPECT_TRUE(has(r, "Creating PLUS256K image " + new_image + ".")) << r.out;
    EXPECT_TRUE(has(r, "MemoryHack=3")) << r.out;
    EXPECT_EQ(okra_test::read_file(new_image).size(), 0x40000u);
    size_t resets = 0;
    for (size_t at = r.out.find("Main CPU: RESET."); at != std::string::npos;
         at = r.out.find("Main CPU: RESET.", at + 1)) {
        resets++;
    }
    EXPECT_GE(resets, 2u) << r.out;

    std::string bad = dir + "/bad.img";
    okra_test::write_file(bad, std::string(100, '\x33'));
    r = run({"-memoryexphack", "1", "-plus256kimage", bad, "-moncommands", cmds}, "3000000");
    EXPECT_FALSE(has(r, "MemoryHack=")) << r.out;
    EXPECT_EQ(okra_test::read_file(bad), std::string(100, '\x33'));
}

}  // namespace
